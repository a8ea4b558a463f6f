#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component/Error.h"

// The wire protocol between FileIN (R) and FileOUT (S). Every message is a three-digit code and
// the section sign 0xA7; what follows depends on the code:
//   R->S 010§ greeting   020§ data request   999§ chunk acknowledgement
//   S->R 010§name§size§[chunk§] announcement   020§<chunk bytes> data   030§ end of file
//   either 040§ cancel
// The chunk length after the announcement is our own addition: older receivers read only the
// name and size fields, and FileIN recognises it by its place (a length never begins with 0,
// every message does).
namespace skiffline::protocol {

inline constexpr std::uint8_t kSeparator = 0xA7;
inline constexpr std::size_t kCodeMessageSize = 4;  // three digits and the separator

using Code = std::array<char, 3>;
inline constexpr Code kGreetingOrAnnouncement{'0', '1', '0'};
inline constexpr Code kDataRequestOrData{'0', '2', '0'};
inline constexpr Code kEndOfFile{'0', '3', '0'};
inline constexpr Code kCancel{'0', '4', '0'};
inline constexpr Code kAcknowledgement{'9', '9', '9'};

// PacketSize bounds: a data message must carry at least one file byte and its length fits the
// 16-bit property.
inline constexpr std::int32_t kMinPacketSize = 5;
inline constexpr std::int32_t kMaxPacketSize = 32767;
inline constexpr std::uint32_t kMaxChunkLength = kMaxPacketSize - kCodeMessageSize;
// Limits on what the receiver buffers while it waits for the end of an announcement.
inline constexpr std::size_t kMaxNameBytes = 4096;
inline constexpr std::size_t kMaxSizeDigits = 20;

using Bytes = std::vector<std::uint8_t>;

std::array<std::uint8_t, kCodeMessageSize> codeMessage(const Code& code);
// 010§name§size§chunk§: the name in the code page, the size and the chunk length in decimal.
Bytes announcement(std::u16string_view name, std::uint64_t size, std::uint32_t chunkLength);

// The code of a four-byte message, or nothing when the bytes are not three digits and the
// separator.
std::optional<Code> codeOf(std::span<const std::uint8_t, kCodeMessageSize> message);

// What does not fit the protocol (the library's own error number).
platform::Error protocolFailure(std::u16string description);

// A decimal count of at most 19 digits, or nothing.
std::optional<std::uint64_t> parseCount(std::string_view digits);

}  // namespace skiffline::protocol
