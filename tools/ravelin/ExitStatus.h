#pragma once

#include <stdexcept>

namespace ravelin::cli {

// The exit statuses other programs rely on.
inline constexpr int kSucceeded = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

// A command line that cannot be carried out as given; its message goes to standard error and
// the command exits with kUsage.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace ravelin::cli
