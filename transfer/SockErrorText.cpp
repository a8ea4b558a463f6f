/*
 * Builds the error texts, with errorStats() setting the common form that the other two fill with
 * their own number and wording.
 */
#include "transfer/SockErrorText.h"

#include "transfer/DecimalText.h"

namespace skiffline {

std::u16string errorStats(std::int32_t number, std::u16string_view description) {
    const bool negative = number < 0;
    // Widened before the sign is dropped, because the lowest 32-bit value has no positive
    // counterpart in its own type: -2147483648 gives 2147483648 here.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(number))
                 : static_cast<std::uint64_t>(number);
    return (negative ? u"-" : u"") + decimalText(magnitude) + u" : " + std::u16string(description);
}

std::u16string closedByPeerStats() {
    // 10053 is the socket layer's number for a connection the remote host closed.
    return errorStats(10053,
                      u"The remote host closed the connection before the transfer was complete");
}

std::u16string timeLimitStats(std::int32_t ms, std::u16string_view peer,
                              std::u16string_view awaited, bool bytesCame) {
    // Whole seconds are shown as seconds and the rest in milliseconds, so nothing is rounded: 5000
    // gives "5 s", 1500 gives "1500 ms".
    const std::u16string limit = ms % 1000 == 0
                                     ? decimalText(static_cast<std::uint64_t>(ms / 1000)) + u" s"
                                     : decimalText(static_cast<std::uint64_t>(ms)) + u" ms";
    const std::u16string what =
        bytesCame ? u"nothing from " + std::u16string(peer) + u" moved the transfer on"
                  : u"no byte came from " + std::u16string(peer);
    return errorStats(kTimeLimitError, u"The time limit of " + limit + u" ran out: " + what +
                                           u" while waiting for " + std::u16string(awaited));
}

}  // namespace skiffline
