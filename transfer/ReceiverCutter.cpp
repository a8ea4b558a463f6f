#include "transfer/ReceiverCutter.h"

#include <algorithm>
#include <string_view>

#include "transfer/ErrorReporting.h"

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

// A field that begins at `at` and ends at its separator, cut out of bytes.
struct CutField {
    std::optional<protocol::Extension> field;  // nothing when it is no field of ours
    std::size_t end;                           // the bytes up to and with its separator
};

// The field at `at`, once its separator has come; nothing while it may still be coming. One
// longer than any field may be is a protocol failure, whatever it would have said.
std::optional<CutField> fieldAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    const std::size_t end = findSeparator(bytes, at, at + protocol::kMaxFieldBytes + 1);
    if (end == kNone) {
        if (bytes.size() > at + protocol::kMaxFieldBytes)
            throw protocol::protocolFailure(u"Protocol failure: an extension field is too long");
        return std::nullopt;
    }
    return CutField{protocol::parseField(bytes.subspan(at, end - at)), end + 1};
}

}  // namespace

platform::Error sizeMismatch(std::u16string description) {
    return platform::Error(platform::kObjectErrorBase, std::move(description),
                           std::u16string(kErrorSource));
}

void ReceiverCutter::reset() {
    input_.clear();
    chunkLength_ = 0;
    fieldPossible_ = false;
    extended_ = false;
    batch_ = {};
    digests_ = false;
    senderWindow_ = 0;
    takesOffers_ = false;
    offered_.reset();
    switchOffered_ = false;
    waitingForQuiet_ = false;
    settled_ = false;
    ambiguousCancel_ = false;
    chunksTaken_ = 0;
    chunkBytesTaken_ = 0;
    offset_ = 0;
    ahead_ = Position{};
}

std::span<const std::uint8_t> ReceiverCutter::take(std::size_t n) {
    offset_ += n;
    return input_.take(n);
}

// Whether the bytes from `from` on end in a whole cancel.
bool ReceiverCutter::endsWithCancel(std::size_t from) const {
    const auto bytes = input_.bytes();
    if (bytes.size() - from < kCodeMessageSize) return false;
    const auto code = protocol::codeOf(bytes.last<kCodeMessageSize>());
    return code && *code == protocol::kCancel;
}

// Takes the extension fields at the front; false while one is incomplete.
bool ReceiverCutter::takeFields() {
    while (fieldPossible_ && !input_.bytes().empty() && protocol::beginsField(input_.bytes()[0])) {
        const auto cut = fieldAt(input_.bytes(), 0);
        if (!cut) return false;
        if (const auto& e = cut->field) {
            extended_ = true;
            if (e->chunk != 0) chunkLength_ = e->chunk;
            if (e->batch.count != 0) batch_ = e->batch;
            if (e->digest) digests_ = true;
            if (e->window != 0) senderWindow_ = e->window;
            if (e->resume) takesOffers_ = true;
        }
        take(cut->end);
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
    const std::size_t sizeLimit = nameEnd + 1 + protocol::kMaxSizeDigits + 1;
    const std::size_t sizeEnd = findSeparator(bytes, nameEnd + 1, sizeLimit);
    if (sizeEnd == kNone) {
        if (bytes.size() >= sizeLimit) {
            throw protocol::protocolFailure(u"Protocol failure: the announced size is too long");
        }
        return std::nullopt;
    }
    const auto whole = take(sizeEnd + 1);
    fieldPossible_ = true;
    // The extension field comes in the same send as the announcement: taken now when it is here,
    // so that the announcement is handled knowing whom it came from.
    takeFields();
    return Message{Kind::Announcement, whole.subspan(kCodeMessageSize, nameEnd - kCodeMessageSize),
                   whole.subspan(nameEnd + 1, sizeEnd - nameEnd - 1), std::nullopt};
}

// Where the data message whose code stands at `at` ends, for the protocol state there. Only the
// first chunk of a base sender has no known length; after it the sender sends nothing before
// its acknowledgement but its cancel, so the chunk ends where only that cancel can follow.
ReceiverCutter::DataCut ReceiverCutter::cutData(std::size_t at, std::uint64_t remaining,
                                                std::uint32_t chunkLength,
                                                std::uint64_t chunks) const {
    using Ends = DataCut::Ends;
    if (remaining == 0 && chunks > 0) {
        throw sizeMismatch(u"The sender sent more bytes than it announced");
    }
    const auto bytes = input_.bytes();
    const std::size_t start = at + kCodeMessageSize;
    const std::size_t have = bytes.size() - start;
    const bool cancelAtEnd = endsWithCancel(start);
    const auto chunkOf = [](std::uint64_t length, bool ambiguous = false) {
        return DataCut{Ends::AfterChunk, static_cast<std::size_t>(length), ambiguous, false};
    };

    if (chunkLength != 0) {
        const std::uint64_t length = std::min<std::uint64_t>(chunkLength, remaining);
        if (have >= length) return chunkOf(length);
        // A chunk that stops at a cancel and stays so was cut short by it.
        if (cancelAtEnd && settled_) return DataCut{Ends::InCancel, 0, true, false};
        return DataCut{Ends::NotYet, 0, false, cancelAtEnd};
    }

    const std::uint64_t longest = std::min<std::uint64_t>(remaining, protocol::kMaxChunkLength);
    if (have >= longest + kCodeMessageSize) {
        // Past the longest chunk there is a whole message: it must be the next one.
        if (longest < remaining &&
            !protocol::codeOf(bytes.subspan(start + longest).first<kCodeMessageSize>())) {
            throw protocol::protocolFailure(u"Protocol failure: a chunk is longer than any packet");
        }
        return chunkOf(longest);
    }
    if (have > longest) {
        // Not all of it can be the chunk: what follows the chunk is (the start of) its cancel.
        if (cancelAtEnd) return chunkOf(have - kCodeMessageSize);
        const auto cancelStartsAt = [&](std::size_t p) {
            const auto after = bytes.subspan(start + p);
            const auto cancel = protocol::codeMessage(protocol::kCancel);
            return std::equal(after.begin(), after.end(), cancel.begin());
        };
        const auto most = static_cast<std::size_t>(longest);
        if (cancelStartsAt(most)) return chunkOf(longest);
        for (std::size_t p = have - std::min(have, kCodeMessageSize - 1); p < most; ++p) {
            if (cancelStartsAt(p)) return DataCut{};  // the rest of that cancel is on its way
        }
        if (longest == remaining)
            throw sizeMismatch(u"The sender sent more bytes than it announced");
        throw protocol::protocolFailure(u"Protocol failure: a chunk is longer than any packet");
    }
    if (have == longest && !cancelAtEnd) return chunkOf(longest);
    // Shorter than it may be: whole once the connection settles. Bytes that end in a cancel are
    // then the chunk before it and the cancel, whether or not they were meant as the chunk's own.
    if (!settled_) return DataCut{Ends::NotYet, 0, false, have > 0};
    if (cancelAtEnd) return chunkOf(have - kCodeMessageSize, true);
    if (have == 0) return DataCut{};  // nothing came to take
    return chunkOf(have);
}

std::optional<ReceiverCutter::Message> ReceiverCutter::chunk(std::uint64_t remaining) {
    using Ends = DataCut::Ends;
    const DataCut cut = cutData(0, remaining, chunkLength_, chunksTaken_);
    settled_ = false;
    waitingForQuiet_ = cut.holdsForQuiet;
    if (cut.ends == Ends::NotYet) return std::nullopt;
    if (cut.ambiguous) ambiguousCancel_ = true;
    if (cut.ends == Ends::InCancel) {
        take(input_.size());
        return Message{Kind::Cancel, {}, {}, std::nullopt};
    }
    if (chunkLength_ == 0 && cut.length > 0) chunkLength_ = static_cast<std::uint32_t>(cut.length);
    ++chunksTaken_;
    chunkBytesTaken_ += cut.length;
    const auto whole = take(kCodeMessageSize + cut.length);
    return Message{Kind::Chunk, whole.subspan(kCodeMessageSize), {}, std::nullopt};
}

// A sender that digests sends its digest in the field that ends its end of file.
std::optional<ReceiverCutter::Message> ReceiverCutter::endOfFile() {
    if (!digests_) {
        take(kCodeMessageSize);
        return Message{Kind::EndOfFile, {}, {}, std::nullopt};
    }
    const auto bytes = input_.bytes();
    const auto noDigest = [] {
        return protocol::protocolFailure(
            u"Protocol failure: the end of file came without the "
            u"sender's digest");
    };
    if (bytes.size() == kCodeMessageSize) return std::nullopt;
    if (!protocol::beginsField(bytes[kCodeMessageSize])) throw noDigest();
    const auto cut = fieldAt(bytes, kCodeMessageSize);
    if (!cut) return std::nullopt;
    if (!cut->field || !cut->field->sha256) throw noDigest();
    take(cut->end);
    return Message{Kind::EndOfFile, {}, {}, cut->field->sha256};
}

void ReceiverCutter::awaitStart(std::uint64_t offered) {
    offered_ = offered;
}

// The sender's answer to the offer, a field of its own, or its cancel.
std::optional<ReceiverCutter::Message> ReceiverCutter::start() {
    const auto bytes = input_.bytes();
    if (bytes.empty()) return std::nullopt;
    const auto noAnswer = [] {
        return protocol::protocolFailure(
            u"Protocol failure: the sender did not answer the offer to resume");
    };
    if (!protocol::beginsField(bytes[0])) {
        if (bytes.size() < kCodeMessageSize) return std::nullopt;
        const auto code = protocol::codeOf(bytes.first<kCodeMessageSize>());
        if (!code || *code != protocol::kCancel) throw noAnswer();
        take(kCodeMessageSize);
        return Message{Kind::Cancel, {}, {}, std::nullopt};
    }
    const auto cut = fieldAt(bytes, 0);
    if (!cut) return std::nullopt;
    const auto& field = cut->field;
    if (!field || !field->from || (*field->from != 0 && *field->from != *offered_))
        throw noAnswer();
    take(cut->end);
    offered_.reset();
    return Message{Kind::Start, {}, {}, std::nullopt, *field->from};
}

// 050§ and its field, which must say tls=1: a sender that offers something else cannot be
// answered in plain, since its next bytes may already be the handshake's.
std::optional<ReceiverCutter::Message> ReceiverCutter::switchToTls() {
    const auto bytes = input_.bytes();
    const auto refused = [] {
        return protocol::protocolFailure(u"Protocol failure: a switch to TLS without tls=1");
    };
    if (bytes.size() == kCodeMessageSize) return std::nullopt;
    if (!protocol::beginsField(bytes[kCodeMessageSize])) throw refused();
    const auto cut = fieldAt(bytes, kCodeMessageSize);
    if (!cut) return std::nullopt;
    if (!cut->field || !cut->field->tls) throw refused();
    take(cut->end);
    switchOffered_ = false;  // once
    return Message{Kind::Switch, {}, {}, std::nullopt};
}

std::optional<ReceiverCutter::Message> ReceiverCutter::next(Phase phase, std::uint64_t remaining) {
    // The answer comes before anything else; the announcement's field was taken before the
    // offer went.
    if (offered_ && phase == Phase::Receiving) return start();
    if (!takeFields()) return std::nullopt;
    const auto bytes = input_.bytes();
    if (bytes.size() < kCodeMessageSize) return std::nullopt;
    const auto code = protocol::codeOf(bytes.first<kCodeMessageSize>());
    if (!code) throw protocol::protocolFailure(u"Protocol failure: bytes that are no message");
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
        return endOfFile();
    }
    if (*code == protocol::kSwitchToTls && switchOffered_ && phase == Phase::AwaitingAnnouncement)
        return switchToTls();
    take(kCodeMessageSize);
    return Message{*code == protocol::kCancel ? Kind::Cancel : Kind::Ignored, {}, {}, std::nullopt};
}

// Steps over whole messages from where it stopped the last time (or from the front, when
// next() has taken more than it had stepped over), so that each byte is looked at once.
bool ReceiverCutter::cancelAhead(Phase phase, std::uint64_t remaining) {
    if (phase != Phase::Receiving && phase != Phase::Announced) return false;
    // No data message is cut before the answer says where the data starts; next() takes a cancel
    // in its place at once.
    if (offered_) return false;
    if (ahead_.offset < offset_) {
        ahead_ = Position{offset_, chunkBytesTaken_, chunksTaken_, chunkLength_, fieldPossible_};
    }
    const auto bytes = input_.bytes();
    for (;;) {
        const auto at = static_cast<std::size_t>(ahead_.offset - offset_);
        if (ahead_.fieldPossible && at < bytes.size() && protocol::beginsField(bytes[at])) {
            const std::size_t end = findSeparator(bytes, at, at + protocol::kMaxFieldBytes + 1);
            if (end == kNone) return false;
            // The chunk length it states, as next() will take it.
            try {
                const auto e = protocol::parseField(bytes.subspan(at, end - at));
                if (e && e->chunk != 0) ahead_.chunkLength = e->chunk;
            } catch (const platform::Error&) {
                return false;
            }
            ahead_.offset += end + 1 - at;
            continue;
        }
        if (bytes.size() - at < kCodeMessageSize) return false;
        const auto code = protocol::codeOf(bytes.subspan(at).first<kCodeMessageSize>());
        if (!code) return false;
        if (*code == protocol::kCancel) return true;
        // What ends the transfer otherwise (an announcement out of turn, the end of file, a chunk
        // too many, a data message before it was asked for) is taken as it comes.
        if (*code == protocol::kGreetingOrAnnouncement || *code == protocol::kEndOfFile)
            return false;
        if (*code != protocol::kDataRequestOrData) {
            ahead_.fieldPossible = false;
            ahead_.offset += kCodeMessageSize;
            continue;
        }
        if (phase != Phase::Receiving) return false;
        const std::uint64_t stepped = ahead_.chunkBytes - chunkBytesTaken_;
        if (stepped > remaining) return false;
        DataCut cut;
        try {
            cut = cutData(at, remaining - stepped, ahead_.chunkLength, ahead_.chunks);
        } catch (const platform::Error&) {
            return false;
        }
        if (cut.ends == DataCut::Ends::NotYet) return false;
        if (cut.ambiguous) ambiguousCancel_ = true;
        if (cut.ends == DataCut::Ends::InCancel) return true;
        if (ahead_.chunkLength == 0 && cut.length > 0)
            ahead_.chunkLength = static_cast<std::uint32_t>(cut.length);
        ahead_.fieldPossible = false;
        ahead_.offset += kCodeMessageSize + cut.length;
        ahead_.chunkBytes += cut.length;
        ++ahead_.chunks;
    }
}

}  // namespace skiffline
