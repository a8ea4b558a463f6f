#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/component/ErrorReporter.h"
#include "platform/text/ControlEscape.h"

// The code module both controls share: the field splitter, the size formatter, the file queries
// and the error-report object of the library.
namespace skiffline {

// The source that the library's own failures carry.
inline constexpr std::u16string_view kErrorSource = u"Skiffline";

// The n-th non-empty field of text (counted from 1); empty when there is none or n <= 0.
std::u16string Word(std::u16string_view text, std::int32_t n, std::u16string_view separator);

// A byte count for people: "512 b", "1.5 kb", "1.50 mb" (binary thresholds, the decimal mark of
// the user's locale). Counts of a gigabyte and more stay in megabytes.
std::u16string FormatBytes(std::int64_t n);

// True when a file (not a folder) exists at the path; never fails.
bool isValidFile(const std::u16string& path);
// The file's length; a missing or unreadable file is a failure.
std::int64_t GetFileSize(const std::u16string& path);

// The library's error-report object: one per thread, shared by every control of that thread and
// never released while the library is loaded.
platform::ErrorReporter& errorReport();
// Prepares the error-report object; every step's failure is ignored and the next step runs.
void SetupErrorReporting() noexcept;

// The decimal mark of the user's locale, as FormatBytes shows it.
char16_t decimalMark();

// Cancel, the socket error handlers and the set-up go on past a failing step.
template <class Step>
void ignoringFailure(Step&& step) noexcept {
    try {
        step();
    } catch (...) {
    }
}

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
// A TimeLimit a host may set: milliseconds, 0 for none; a negative one is refused (error 5).
std::int32_t checkedTimeLimit(std::int32_t ms);
// done / total x 100, rounded to the nearest integer with halves to even.
std::int32_t percentOf(std::uint64_t done, std::uint64_t total);
// "1.0 kb / 2.0 kb"
std::u16string progressText(std::uint64_t done, std::uint64_t total);
// BPS: the counter's value, at most the largest 32-bit count, and the counter starts again.
std::int32_t takeCount(std::uint64_t& counter);
// C0 and C1 control characters and DEL; the text with them shown as \xHH, for messages that
// carry names from the peer.
using platform::text::isControlCharacter;
using platform::text::withControlsEscaped;
// A count in decimal.
std::u16string decimalText(std::uint64_t n);

}  // namespace skiffline
