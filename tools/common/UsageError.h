#pragma once

#include <stdexcept>

namespace tools {

// A command line that cannot be carried out as given: its message goes to standard error and
// the command exits with kExitUsage.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tools
