#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "platform/component/Error.h"
#include "tools/ravelin/CipherOperation.h"

namespace ravelin::cli {

// What was asked when an operation failed.
struct FailedOperation {
    Direction direction = Direction::Encrypt;
    std::string source, dest;  // "-" for the standard streams
    bool overwrite = false;
    std::size_t keyLength = 0;  // in characters, 0 without a key
    // The source's length and the longest the class's format holds, when both are known.
    std::optional<std::uint64_t> sourceSize{}, largestSource{};
    // Standard input went on past the largest source and was not read to its end.
    bool sourceCutOff = false;
};

// The likely cause of a failure in words, and the path it concerns: "PATH: cause". `error` is
// the class's error, or nothing when a Boolean file operation returned False. Nothing when no
// cause can be named with some confidence.
std::optional<std::string> likelyCause(const std::optional<platform::Error>& error,
                                       const FailedOperation& operation);

// The lines that report a failed operation: the class's error in its literal form
// (error NUMBER "DESCRIPTION"), or a line of ours for a False result or a failure of the host,
// then the likely cause when one can be named. `lead` starts the first line: nothing, or
// "ravelin: SOURCE: " in a batch. Rethrows what is no failure of the operation.
std::string failureReport(std::exception_ptr failure, const FailedOperation& operation,
                          std::string_view lead = {});

// How messages name a path: "-" is a standard stream; control characters are escaped.
std::string shownPath(const std::string& path, bool isSource);

}  // namespace ravelin::cli
