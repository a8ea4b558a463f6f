#pragma once

// The exit statuses of both commands, which scripts and other programs test. Each name says
// what the status tells the caller; where the two commands give one number two meanings, both
// names are here, side by side.
namespace tools {

inline constexpr int kExitSucceeded = 0;
// A command line that cannot be carried out as given: both commands.
inline constexpr int kExitUsage = 2;

// ravelin: the class's operation failed (its error on standard error), or any file of a batch.
inline constexpr int kExitOperationFailed = 1;

// skiffline: the transfer was cancelled, or the receiver refused it by its own rules.
inline constexpr int kExitCancelledOrRefused = 1;
// skiffline: a socket error, a time limit that ran out, or any other failure of the transfer;
// the status of a usage error too.
inline constexpr int kExitTransferFailed = 2;

}  // namespace tools
