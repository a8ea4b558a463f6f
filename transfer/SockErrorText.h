#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The texts that SockError carries: a number in decimal, " : ", a description.
namespace skiffline {

// What SockError carries for a failure: the number in decimal, " : ", the description.
std::u16string errorStats(std::int32_t number, std::u16string_view description);

// What SockError carries when the peer closes the connection in the middle of a transfer.
std::u16string closedByPeerStats();

// The number SockError carries when a control's time limit runs out: the socket layer's number
// for a connection that timed out.
inline constexpr std::int32_t kTimeLimitError = 10060;

// What SockError carries then: "10060 : The time limit of 5 s ran out: no byte came from the
// receiver while waiting for its greeting", or, when bytes came that moved nothing on,
// "... ran out: nothing from the sender moved the transfer on while waiting for its next chunk".
std::u16string timeLimitStats(std::int32_t ms, std::u16string_view peer,
                              std::u16string_view awaited, bool bytesCame = false);

}  // namespace skiffline
