/*
 * Builds the protocol's messages as bytes and reads back codes and extension fields. The message
 * builders put a code and its separator first, fill an Extension with what they want to say and
 * leave its text form to formatField; the two resume messages start with the field instead.
 * parseField is the counterpart: it takes a field already cut at its separator, returns nothing
 * for a foreign tag and throws on a bad item of our own. The functions share no state, so which
 * message may follow which is up to the caller.
 */
#include "transfer/Protocol.h"

#include <algorithm>
#include <charconv>

#include "platform/text/CodePage.h"
#include "transfer/ErrorReporting.h"

namespace skiffline::protocol {
namespace {

// Each key includes its equals sign, so a longer word such as "windows=" does not match, and no
// key is the start of another. That is why parseField may test them in any order.
constexpr std::string_view kWindowKey = "window=";
constexpr std::string_view kBytesKey = "bytes=";
constexpr std::string_view kConfirmKey = "confirm=";
constexpr std::string_view kChunkKey = "chunk=";
constexpr std::string_view kBatchKey = "batch=";  // index/count
constexpr std::string_view kDigestKey = "digest=";
constexpr std::string_view kTlsKey = "tls=";
constexpr std::string_view kDigestName = "sha256";  // the one digest the extension names
constexpr std::string_view kResumeKey = "resume=";
constexpr std::string_view kOffsetKey = "offset=";
constexpr std::string_view kFromKey = "from=";
constexpr std::string_view kSha256Key = "sha256=";
constexpr std::string_view kReasonKey = "reason=";
constexpr std::string_view kTextKey = "text=";  // takes the rest of the field
// A window of bytes beyond what any socket buffers (1 GiB) is no promise a receiver can keep.
constexpr std::uint32_t kMaxWindowBytes = 1u << 30;
constexpr std::size_t kMaxReasonLetters = 32;

void appendDecimal(Bytes& out, std::uint64_t v) {
    // The largest 64-bit value has 20 digits, so to_chars cannot run out of room and its error
    // needs no check.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    out.insert(out.end(), digits, end);
}

void appendText(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

void appendCode(Bytes& out, const Code& code) {
    const auto message = codeMessage(code);
    out.insert(out.end(), message.begin(), message.end());
}

[[noreturn]] void malformed() {
    throw protocolFailure(u"Protocol failure: an extension field is malformed");
}

// Takes 1 to max. Zero is refused because the fields of Extension use 0 for an item that was not
// stated.
std::uint32_t numberItem(std::string_view digits, std::uint32_t max) {
    const auto n = parseCount(digits);
    if (!n || *n == 0 || *n > max) malformed();
    return static_cast<std::uint32_t>(*n);
}

// An offset within a file: from `least` to kMaxOffset.
std::uint64_t offsetItem(std::string_view digits, std::uint64_t least) {
    const auto n = parseCount(digits);
    // The upper bound matters although parseCount limits the digits: 19 nines are more than
    // kMaxOffset.
    if (!n || *n < least || *n > kMaxOffset) malformed();
    return *n;
}

// index/count, each from 1, the index within the count.
BatchPosition batchItem(std::string_view value) {
    const std::size_t slash = value.find('/');
    if (slash == std::string_view::npos) malformed();
    // The count is read first because it is the limit for the index: "3/5" gives {3, 5}, while
    // "6/5" and "0/5" are malformed. A second slash stays in the count's text and fails there as
    // no digit.
    const std::uint32_t count = numberItem(value.substr(slash + 1), kMaxBatchFiles);
    return {numberItem(value.substr(0, slash), count), count};
}

}  // namespace

std::array<std::uint8_t, kCodeMessageSize> codeMessage(const Code& code) {
    return {static_cast<std::uint8_t>(code[0]), static_cast<std::uint8_t>(code[1]),
            static_cast<std::uint8_t>(code[2]), kSeparator};
}

// With advertise off the two offers are ignored, as there is no field to carry them. With
// advertise and offerDigest the result is 010§Skiffline/1 window=512 bytes=33554432 confirm=1
// digest=sha256§.
Bytes greeting(bool advertise, bool offerDigest, bool offerTls) {
    Bytes out;
    appendCode(out, kGreetingOrAnnouncement);
    if (advertise) {
        Extension e;
        e.window = kReceiverWindow;
        e.bytes = kReceiverWindowBytes;
        e.confirm = true;
        e.digest = offerDigest;
        e.tls = offerTls;
        const auto field = formatField(e);
        out.insert(out.end(), field.begin(), field.end());
    }
    return out;
}

Bytes switchToTls() {
    Bytes out;
    appendCode(out, kSwitchToTls);
    Extension e;
    e.tls = true;
    const auto field = formatField(e);
    out.insert(out.end(), field.begin(), field.end());
    return out;
}

// A name a.txt of 1000 bytes with chunk 8192 and window 16 gives 010§a.txt§1000§Skiffline/1
// chunk=8192 window=16§.
Bytes announcement(std::u16string_view name, std::uint64_t size, std::uint32_t chunk,
                   std::uint32_t window, BatchPosition batch, bool digest, bool resume) {
    Bytes out;
    appendCode(out, kGreetingOrAnnouncement);
    const auto nameBytes = platform::text::toAnsi(name);
    out.insert(out.end(), nameBytes.begin(), nameBytes.end());
    out.push_back(kSeparator);
    appendDecimal(out, size);
    out.push_back(kSeparator);
    // A chunk of 0 means the plain announcement, and window, batch, digest and resume are then
    // dropped without a word.
    if (chunk != 0) {
        Extension e;
        e.window = window;
        e.chunk = chunk;
        e.batch = batch;
        e.digest = digest;
        e.resume = resume;
        const auto field = formatField(e);
        out.insert(out.end(), field.begin(), field.end());
    }
    return out;
}

Bytes resumeOffer(std::uint64_t length, const Sha256Digest& digest) {
    Extension e;
    // The length must be at least 1: formatField leaves out an offset of 0, and the offer would go
    // out without it.
    e.offset = length;
    e.sha256 = digest;
    // The field comes before the code here, unlike in the other messages, so that the receiver's
    // offer is known by the time its data request is read.
    Bytes out = formatField(e);
    appendCode(out, kDataRequestOrData);
    return out;
}

Bytes resumeAnswer(std::uint64_t from) {
    Extension e;
    // Setting the optional is what gets the item written, so an answer of 0 still goes out as
    // from=0.
    e.from = from;
    return formatField(e);
}

Bytes endOfFile(const std::optional<Sha256Digest>& digest) {
    Bytes out;
    appendCode(out, kEndOfFile);
    if (digest) {
        Extension e;
        e.sha256 = digest;
        const auto field = formatField(e);
        out.insert(out.end(), field.begin(), field.end());
    }
    return out;
}

Bytes cancel(std::string_view reason, std::u16string_view text) {
    Bytes out;
    appendCode(out, kCancel);
    // A text without a reason is not sent, since the reason decides whether there is a field at
    // all.
    if (!reason.empty()) {
        Extension e;
        e.reason = std::string(reason);
        e.text = std::u16string(text);
        const auto field = formatField(e);
        out.insert(out.end(), field.begin(), field.end());
    }
    return out;
}

// Checks the form only: any three digits are returned, also a code this protocol does not define,
// and the caller decides what to do with it.
std::optional<Code> codeOf(std::span<const std::uint8_t, kCodeMessageSize> message) {
    if (message[3] != kSeparator) return std::nullopt;
    Code code{};
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (message[i] < '0' || message[i] > '9') return std::nullopt;
        code[i] = static_cast<char>(message[i]);
    }
    return code;
}

// Writes the items that are set, each after a space, and closes the field with the separator. An
// Extension with nothing set gives the bare tag, which parseField accepts as an empty field of
// ours.
Bytes formatField(const Extension& e) {
    Bytes out;
    appendText(out, kExtensionTag);
    const auto item = [&](std::string_view key) {
        out.push_back(' ');
        appendText(out, key);
    };
    if (e.chunk != 0) {
        item(kChunkKey);
        appendDecimal(out, e.chunk);
    }
    if (e.window != 0) {
        item(kWindowKey);
        appendDecimal(out, e.window);
    }
    if (e.batch.count != 0) {
        item(kBatchKey);
        appendDecimal(out, e.batch.index);
        out.push_back('/');
        appendDecimal(out, e.batch.count);
    }
    if (e.bytes != 0) {
        item(kBytesKey);
        appendDecimal(out, e.bytes);
    }
    if (e.confirm) {
        item(kConfirmKey);
        out.push_back('1');
    }
    if (e.digest) {
        item(kDigestKey);
        appendText(out, kDigestName);
    }
    if (e.resume) {
        item(kResumeKey);
        out.push_back('1');
    }
    if (e.offset != 0) {
        item(kOffsetKey);
        appendDecimal(out, e.offset);
    }
    // Tested for presence and not for 0, because from=0 has a meaning of its own: the whole file
    // again.
    if (e.from) {
        item(kFromKey);
        appendDecimal(out, *e.from);
    }
    if (e.tls) {
        item(kTlsKey);
        out.push_back('1');
    }
    if (e.sha256) {
        item(kSha256Key);
        appendText(out, hexOf(*e.sha256));
    }
    if (!e.reason.empty()) {
        item(kReasonKey);
        appendText(out, e.reason);
    }
    // The text has to stay last. It may contain spaces, and the parser takes everything after its
    // key as text, so an item written behind it would be lost in it.
    if (!e.text.empty()) {
        item(kTextKey);
        auto text = platform::text::toAnsi(e.text);
        // The separator would end the field early.
        std::replace(text.begin(), text.end(), kSeparator, std::uint8_t{'?'});
        // At most 896 bytes of text remain. The 128 kept back hold what a cancel puts before it:
        // the tag, the keys and a reason of up to 32 letters come to 57 bytes, so the field stays
        // within kMaxFieldBytes.
        text.resize(std::min(text.size(), kMaxFieldBytes - 128));
        out.insert(out.end(), text.begin(), text.end());
    }
    out.push_back(kSeparator);
    return out;
}

// Reads the items from left to right, whatever their order; when one is repeated, the later value
// stands. The result is returned only once the whole field has been read, so a malformed item
// yields no partial Extension.
std::optional<Extension> parseField(std::span<const std::uint8_t> field) {
    const std::string_view all(reinterpret_cast<const char*>(field.data()), field.size());
    if (!all.starts_with(kExtensionTag)) return std::nullopt;
    std::string_view rest = all.substr(kExtensionTag.size());
    // The tag must end here or be followed by a space. "Skiffline/12" also starts with our tag,
    // but leaves "2" and is therefore passed over, not malformed.
    if (!rest.empty() && rest.front() != ' ') return std::nullopt;  // another tag or version
    Extension e;
    while (!rest.empty()) {
        if (rest.front() != ' ') malformed();
        rest.remove_prefix(1);
        // Tested before the item is cut at the next space, as the text may hold spaces itself.
        if (rest.starts_with(kTextKey)) {
            const auto text = rest.substr(kTextKey.size());
            e.text = platform::text::fromAnsi(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
            break;
        }
        // The last item has no space after it: find then returns npos, and min turns that into the
        // rest's length.
        const std::size_t end = std::min(rest.find(' '), rest.size());
        const std::string_view item = rest.substr(0, end);
        rest.remove_prefix(end);
        // numberItem refuses 0 for the yes-or-no items too, so "confirm=0" is malformed and not a
        // no. A side says no by leaving the item out.
        if (item.starts_with(kWindowKey)) {
            e.window = numberItem(item.substr(kWindowKey.size()), kMaxWindow);
        } else if (item.starts_with(kBytesKey)) {
            e.bytes = numberItem(item.substr(kBytesKey.size()), kMaxWindowBytes);
        } else if (item.starts_with(kConfirmKey)) {
            // Any number from 1 says yes; a later version may give the others a meaning.
            e.confirm = numberItem(item.substr(kConfirmKey.size()), kMaxWindow) != 0;
        } else if (item.starts_with(kDigestKey)) {
            // A digest of another name is one this version does not take.
            e.digest = item.substr(kDigestKey.size()) == kDigestName;
        } else if (item.starts_with(kResumeKey)) {
            // Any number from 1 says yes, as confirm= does.
            e.resume = numberItem(item.substr(kResumeKey.size()), kMaxWindow) != 0;
        } else if (item.starts_with(kOffsetKey)) {
            e.offset = offsetItem(item.substr(kOffsetKey.size()), 1);
        } else if (item.starts_with(kFromKey)) {
            e.from = offsetItem(item.substr(kFromKey.size()), 0);
        } else if (item.starts_with(kTlsKey)) {
            // As confirm=: any number from 1 says yes.
            e.tls = numberItem(item.substr(kTlsKey.size()), kMaxWindow) != 0;
        } else if (item.starts_with(kSha256Key)) {
            // An undecodable digest ends in a failure, so that it is not mistaken for a peer that
            // sent none.
            e.sha256 = digestOfHex(item.substr(kSha256Key.size()));
            if (!e.sha256) malformed();
        } else if (item.starts_with(kChunkKey)) {
            e.chunk = numberItem(item.substr(kChunkKey.size()), kMaxChunkLength);
        } else if (item.starts_with(kBatchKey)) {
            e.batch = batchItem(item.substr(kBatchKey.size()));
        } else if (item.starts_with(kReasonKey)) {
            const auto word = item.substr(kReasonKey.size());
            // Only 1 to 32 ASCII letters pass, so digits, signs and bytes of the code page never
            // reach a caller as a reason.
            if (word.empty() || word.size() > kMaxReasonLetters ||
                !std::all_of(word.begin(), word.end(),
                             [](char c) { return beginsField(static_cast<std::uint8_t>(c)); }))
                malformed();
            e.reason = std::string(word);
        } else if (item.empty()) {
            // Two spaces in a row or a space at the end leave an empty item. It is refused, while
            // an unknown word is let through.
            malformed();
        }
        // Items a later version adds are passed over.
    }
    return e;
}

platform::Error protocolFailure(std::u16string description) {
    return platform::Error(platform::kObjectErrorBase, std::move(description),
                           std::u16string(kErrorSource));
}

std::optional<std::uint64_t> parseCount(std::string_view digits) {
    // The largest value of 19 digits is below 2^64, so the conversion cannot overflow. Leading
    // zeros count as digits.
    if (digits.empty() || digits.size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // The conversion stops at the first byte that is no digit, so the end must be reached: "12x"
    // would otherwise pass as 12. A sign or a leading space fails as well.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return v;
}

}  // namespace skiffline::protocol
