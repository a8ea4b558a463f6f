/*
 * Turns a control's failure text back into a numbered error and gives some numbers a plain
 * explanation. The receiver passes SockError's text to errorOfStats, then looks the number up with
 * inWords. Where either finds nothing, it falls back on the raw text or the error's description.
 */
#include "tools/skiffline/Failure.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "platform/text/Unicode.h"

namespace skiffline::cli {
namespace {

namespace errc = platform::errc;

struct Words {
    std::int32_t number;
    const char* words;
};

// The socket layer's numbers and the file errors, as the controls report them.
constexpr Words kWords[] = {
    {kConnectionRefused, "nothing is listening there"},
    {kHostNotFound, "no such host"},
    {kClosedByPeer, "the peer closed the connection"},
    {10054, "the peer reset the connection"},
    {10048, "the address is already in use"},
    {10049, "the address is not one of this machine's"},
    {10013, "no permission to use that address or port"},
    {10050, "the network is down"},
    {errc::kDiskFull, "the disk is full"},
    {errc::kPermissionDenied, "no permission to write there"},
    {errc::kBadFileName, "the name is too long for the file system"},
    {errc::kFileNotFound, "a folder of the path is missing"},
    {errc::kPathNotFound, "a part of the path is a file, not a folder"},
    {errc::kDeviceIo, "the disk reported an input/output error"},
    {errc::kPathFileAccess, "the file system refused it"},
};

}  // namespace

std::optional<platform::Error> errorOfStats(std::u16string_view stats) {
    const std::string text = platform::text::toUtf8(stats);
    constexpr std::string_view kBetween = " : ";
    const std::size_t at = text.find(kBetween);
    if (at == std::string::npos || at == 0) return std::nullopt;
    std::int32_t number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + at, number);
    // The number must fill everything before the separator: "12x : text" stops early and an
    // overflowing number sets ec, so both give nothing.
    if (ec != std::errc() || end != text.data() + at) return std::nullopt;
    // The offset was found in the UTF-8 copy but also fits the UTF-16 text, because the check
    // above leaves only ASCII before it. For "10061 : refused", at is 5 and the description starts
    // at 8.
    return platform::Error(number, std::u16string(stats.substr(at + kBetween.size())),
                           std::u16string(kErrorSource));
}

std::optional<std::string> inWords(std::int32_t number) {
    const auto found = std::ranges::find(kWords, number, &Words::number);
    // kTimeLimitError, for one, has no entry, so callers must handle an empty result.
    if (found == std::end(kWords)) return std::nullopt;
    return found->words;
}

}  // namespace skiffline::cli
