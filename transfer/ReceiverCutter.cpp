/*
 * Turns the bytes buffered from a connection into whole messages, one per call of next(). It
 * passes over extension fields, reads the four-byte code, checks it against the caller's phase and
 * lets announcement() or chunk() find where the message ends. An incomplete message stays in the
 * input, so the next call starts again at its code. The chunk length, stated in a field or learnt
 * from the first chunk, is kept until reset() and sizes the chunks after it. cancelAhead() walks
 * the same bytes by the same rules, on copies of that state, and takes nothing.
 */
#include "transfer/ReceiverCutter.h"

#include <algorithm>
#include <string_view>

#include "transfer/Transfer.h"

namespace skiffline {
namespace {

using protocol::kCodeMessageSize;
using protocol::kSeparator;

// The largest size_t serves twice: as a result no position can equal, and as a default limit that
// bounds nothing.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Position of the first separator in bytes at or after from, looking at no more than limit
// bytes from the start; kNone when there is none.
std::size_t findSeparator(std::span<const std::uint8_t> bytes, std::size_t from,
                          std::size_t limit = kNone) {
    // The limit counts from the start of bytes, so callers add their own offset to it; from must
    // not lie past the resulting end.
    const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), limit));
    const auto it = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(from), end, kSeparator);
    return it == end ? kNone : static_cast<std::size_t>(it - bytes.begin());
}

}  // namespace

platform::Error sizeMismatch(std::u16string description) {
    return platform::Error(platform::kObjectErrorBase, std::move(description),
                           std::u16string(kErrorSource));
}

void ReceiverCutter::reset() {
    input_.clear();
    // A length learnt from one sender would cut the next sender's chunks in the wrong places.
    chunkLength_ = 0;
    fieldPossible_ = false;
    extended_ = false;
    waitingForQuiet_ = false;
    quiet_ = false;
    chunksTaken_ = 0;
}

// Takes the extension fields at the front; false while one is incomplete.
bool ReceiverCutter::takeFields() {
    while (fieldPossible_ && !input_.bytes().empty() && protocol::beginsField(input_.bytes()[0])) {
        const auto bytes = input_.bytes();
        // The extra byte leaves room for the separator: 1024 field bytes with the separator at
        // index 1024 pass, 1025 bytes without one fail.
        const std::size_t end = findSeparator(bytes, 0, protocol::kMaxFieldBytes + 1);
        if (end == kNone) {
            if (bytes.size() > protocol::kMaxFieldBytes)
                throw protocol::protocolFailure(
                    u"Protocol failure: an extension field is too long");
            return false;
        }
        if (const auto e = protocol::parseField(bytes.first(end))) {
            extended_ = true;
            if (e->chunk != 0) chunkLength_ = e->chunk;
        }
        // Taken after parsing, so a malformed field that throws is still at the front.
        input_.take(end + 1);
    }
    return true;
}

std::optional<ReceiverCutter::Message> ReceiverCutter::announcement() {
    const auto bytes = input_.bytes();
    const std::size_t nameEnd =
        findSeparator(bytes, kCodeMessageSize, kCodeMessageSize + protocol::kMaxNameBytes + 1);
    if (nameEnd == kNone) {
        if (bytes.size() > kCodeMessageSize + protocol::kMaxNameBytes) {
            throw protocol::protocolFailure(u"Protocol failure: the announced name is too long");
        }
        return std::nullopt;
    }
    // For a five-byte name nameEnd is 9 and the limit 31: up to 20 digits at 10 to 29, then the
    // separator at 30 at the latest.
    const std::size_t sizeLimit = nameEnd + 1 + protocol::kMaxSizeDigits + 1;
    const std::size_t sizeEnd = findSeparator(bytes, nameEnd + 1, sizeLimit);
    if (sizeEnd == kNone) {
        if (bytes.size() >= sizeLimit) {
            throw protocol::protocolFailure(u"Protocol failure: the announced size is too long");
        }
        return std::nullopt;
    }
    const auto whole = input_.take(sizeEnd + 1);
    // Set before takeFields(), which does nothing without it. Its result can be ignored: a field
    // still incomplete stays in the input, and next() takes it before the following code.
    fieldPossible_ = true;
    // The extension field comes in the same send as the announcement: taken now when it is here,
    // so that the announcement is handled knowing whom it came from.
    takeFields();
    return Message{Kind::Announcement, whole.subspan(kCodeMessageSize, nameEnd - kCodeMessageSize),
                   whole.subspan(nameEnd + 1, sizeEnd - nameEnd - 1)};
}

std::optional<ReceiverCutter::Message> ReceiverCutter::chunk(std::uint64_t remaining) {
    // An empty file may still come as one data message without bytes, so with nothing remaining
    // the first chunk is let through to the length checks.
    if (remaining == 0 && chunksTaken_ > 0) {
        throw sizeMismatch(u"The sender sent more bytes than it announced");
    }
    const std::size_t buffered = input_.size() - kCodeMessageSize;
    std::uint64_t length = 0;
    if (chunkLength_ != 0) {
        // The last chunk may be shorter: with a chunk length of 32763 and 40000 bytes announced,
        // the chunks are 32763 and 7237 bytes.
        length = std::min<std::uint64_t>(chunkLength_, remaining);
        if (buffered < length) return std::nullopt;
    } else if (buffered >= remaining) {
        // Without a stated length the first chunk cannot be longer than the file, and the
        // sender sends nothing more before it is acknowledged.
        if (buffered > remaining)
            throw sizeMismatch(u"The sender sent more bytes than it announced");
        length = remaining;
    } else if (buffered > protocol::kMaxChunkLength) {
        throw protocol::protocolFailure(u"Protocol failure: a chunk is longer than any packet");
    } else if (quiet_ && buffered > 0) {
        // What is buffered when the connection falls quiet is taken as the sender's chunk length.
        // With 100000 bytes announced and 8188 buffered, twelve chunks of 8188 follow from it and
        // a last one of 1744.
        length = buffered;
        chunkLength_ = static_cast<std::uint32_t>(buffered);
    } else {
        // Clearing quiet_ means that a quiet spell reported while only the code had arrived does
        // not vouch for bytes that come later.
        waitingForQuiet_ = true;
        quiet_ = false;
        return std::nullopt;
    }
    waitingForQuiet_ = false;
    quiet_ = false;
    ++chunksTaken_;
    const auto whole = input_.take(kCodeMessageSize + static_cast<std::size_t>(length));
    return Message{Kind::Chunk, whole.subspan(kCodeMessageSize), {}};
}

std::optional<ReceiverCutter::Message> ReceiverCutter::next(Phase phase, std::uint64_t remaining) {
    if (!takeFields()) return std::nullopt;
    const auto bytes = input_.bytes();
    if (bytes.size() < kCodeMessageSize) return std::nullopt;
    const auto code = protocol::codeOf(bytes.first<kCodeMessageSize>());
    if (!code) throw protocol::protocolFailure(u"Protocol failure: bytes that are no message");
    // A field may follow an announcement directly, not a later message; announcement() sets this
    // again once it is whole.
    fieldPossible_ = false;

    const auto unexpected = [&](std::u16string_view what) {
        return protocol::protocolFailure(u"Protocol failure: " + std::u16string(what) +
                                         u" out of turn");
    };
    if (*code == protocol::kGreetingOrAnnouncement) {
        if (phase != Phase::AwaitingAnnouncement) throw unexpected(u"an announcement");
        return announcement();
    }
    if (*code == protocol::kDataRequestOrData) {
        if (phase != Phase::Receiving) throw unexpected(u"a data message");
        return chunk(remaining);
    }
    if (*code == protocol::kEndOfFile) {
        if (phase != Phase::Receiving) throw unexpected(u"an end of file");
        input_.take(kCodeMessageSize);
        return Message{Kind::EndOfFile, {}, {}};
    }
    // Any other code is four bytes long in every phase, so a cancel gets through even when the
    // transfer is finished.
    input_.take(kCodeMessageSize);
    return Message{*code == protocol::kCancel ? Kind::Cancel : Kind::Ignored, {}, {}};
}

bool ReceiverCutter::cancelAhead(Phase phase, std::uint64_t remaining) const {
    if (phase != Phase::Receiving) return false;
    const auto bytes = input_.bytes();
    std::size_t at = 0;
    bool fieldPossible = fieldPossible_;
    std::uint64_t chunks = chunksTaken_;
    std::uint32_t chunkLength = chunkLength_;
    // The subtraction cannot wrap: at moves past a separator that was found, or by a length
    // checked against what is left.
    while (bytes.size() - at >= kCodeMessageSize) {
        if (fieldPossible && protocol::beginsField(bytes[at])) {
            const std::size_t end = findSeparator(bytes, at, at + protocol::kMaxFieldBytes + 1);
            if (end == kNone) return false;
            // The chunk length it states, as next() will take it.
            try {
                const auto e = protocol::parseField(bytes.subspan(at, end - at));
                if (e && e->chunk != 0) chunkLength = e->chunk;
            } catch (const platform::Error&) {
                // The malformed field is left for next() to report when it reaches it.
                return false;
            }
            at = end + 1;
            continue;
        }
        const auto code = protocol::codeOf(bytes.subspan(at).first<kCodeMessageSize>());
        if (!code) return false;
        if (*code == protocol::kCancel) return true;
        // What ends the transfer otherwise (an announcement out of turn, the end of file, a chunk
        // too many) is taken as it comes.
        if (*code == protocol::kGreetingOrAnnouncement || *code == protocol::kEndOfFile)
            return false;
        fieldPossible = false;
        at += kCodeMessageSize;
        if (*code == protocol::kDataRequestOrData) {
            // Only chunks of a known length are stepped over.
            if (chunkLength == 0 || (remaining == 0 && chunks > 0)) return false;
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(chunkLength, remaining));
            // The chunk is still arriving, so nothing after it can be seen yet.
            if (bytes.size() - at < n) return false;
            at += n;
            remaining -= n;
            ++chunks;
        }
    }
    return false;
}

}  // namespace skiffline
