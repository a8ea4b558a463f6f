#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/component/Error.h"

// The controls report a failure to their host as SockError's text, "NUMBER : DESCRIPTION". The
// command prints it as ravelin prints errors, error NUMBER "DESCRIPTION", and under it one line
// of its own that says in words what went wrong and with what.
namespace skiffline::cli {

// The error that a SockError text carries, or nothing when it has no number ("Invalid File!").
std::optional<platform::Error> errorOfStats(std::u16string_view stats);

// The error numbers whose line of ours says more than their description.
inline constexpr std::int32_t kConnectionRefused = 10061;
inline constexpr std::int32_t kClosedByPeer = 10053;
inline constexpr std::int32_t kHostNotFound = 11001;
// The number of a time limit that ran out (the controls' TimeLimit, the socket layer's number
// for a connection that timed out).
inline constexpr std::int32_t kTimeLimitError = 10060;
// The number of an encryption that failed: the handshake or a record broke, or a key file cannot
// be used.
inline constexpr std::int32_t kEncryptionFailed = 40210;
// The number of a peer refused: its key is not the one trusted, or it cannot encrypt where
// encryption is required.
inline constexpr std::int32_t kPeerRefused = 40211;

// The source that the controls' own failures carry.
inline constexpr std::u16string_view kErrorSource = u"Skiffline";

// What an error number means for the transfer, in a few words ("nothing is listening there",
// "the disk is full"), or nothing for a number that needs its description.
std::optional<std::string> inWords(std::int32_t number);

}  // namespace skiffline::cli
