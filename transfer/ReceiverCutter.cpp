#include "transfer/ReceiverCutter.h"

#include <algorithm>
#include <string_view>

#include "transfer/Transfer.h"

namespace skiffline {
namespace {

using protocol::kCodeMessageSize;
using protocol::kSeparator;

std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Position of the first separator in bytes at or after from, or npos.
std::size_t findSeparator(std::span<const std::uint8_t> bytes, std::size_t from) {
    const auto it =
        std::find(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), kSeparator);
    return it == bytes.end() ? std::u16string::npos : static_cast<std::size_t>(it - bytes.begin());
}

}  // namespace

platform::Error sizeMismatch(std::u16string description) {
    return platform::Error(platform::kObjectErrorBase, std::move(description),
                           std::u16string(kErrorSource));
}

void ReceiverCutter::reset() {
    input_.clear();
    chunkLength_ = 0;
    lengthFieldPossible_ = false;
    waitingForQuiet_ = false;
    quiet_ = false;
    chunksTaken_ = 0;
}

bool ReceiverCutter::takeChunkLengthField() {
    const auto bytes = input_.bytes();
    if (bytes.empty()) return false;
    if (bytes[0] < '1' || bytes[0] > '9') {
        lengthFieldPossible_ = false;  // a message follows directly: the sender states no length
        return true;
    }
    constexpr std::size_t kMaxDigits = 5;  // kMaxChunkLength has five
    const std::size_t end = findSeparator(bytes.first(std::min(bytes.size(), kMaxDigits + 1)), 0);
    if (end == std::u16string::npos) {
        if (bytes.size() > kMaxDigits) {
            throw protocol::protocolFailure(
                u"Protocol failure: the chunk length field is malformed");
        }
        return false;
    }
    const auto length = protocol::parseCount(asText(bytes.first(end)));
    if (!length || *length > protocol::kMaxChunkLength) {
        throw protocol::protocolFailure(
            u"Protocol failure: the chunk length field is out of range");
    }
    input_.take(end + 1);
    chunkLength_ = static_cast<std::uint32_t>(*length);
    lengthFieldPossible_ = false;
    return true;
}

std::optional<ReceiverCutter::Message> ReceiverCutter::announcement() {
    const auto bytes = input_.bytes();
    const std::size_t nameEnd = findSeparator(
        bytes.first(std::min(bytes.size(), kCodeMessageSize + protocol::kMaxNameBytes + 1)),
        kCodeMessageSize);
    if (nameEnd == std::u16string::npos) {
        if (bytes.size() > kCodeMessageSize + protocol::kMaxNameBytes) {
            throw protocol::protocolFailure(u"Protocol failure: the announced name is too long");
        }
        return std::nullopt;
    }
    const std::size_t sizeLimit = nameEnd + 1 + protocol::kMaxSizeDigits + 1;
    const std::size_t sizeEnd =
        findSeparator(bytes.first(std::min(bytes.size(), sizeLimit)), nameEnd + 1);
    if (sizeEnd == std::u16string::npos) {
        if (bytes.size() >= sizeLimit) {
            throw protocol::protocolFailure(u"Protocol failure: the announced size is too long");
        }
        return std::nullopt;
    }
    const auto whole = input_.take(sizeEnd + 1);
    lengthFieldPossible_ = true;
    return Message{Kind::Announcement, whole.subspan(kCodeMessageSize, nameEnd - kCodeMessageSize),
                   whole.subspan(nameEnd + 1, sizeEnd - nameEnd - 1)};
}

std::optional<ReceiverCutter::Message> ReceiverCutter::chunk(std::uint64_t remaining) {
    if (remaining == 0 && chunksTaken_ > 0) {
        throw sizeMismatch(u"The sender sent more bytes than it announced");
    }
    const std::size_t buffered = input_.size() - kCodeMessageSize;
    std::uint64_t length = 0;
    if (chunkLength_ != 0) {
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
        length = buffered;
        chunkLength_ = static_cast<std::uint32_t>(buffered);
    } else {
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
    if (lengthFieldPossible_ && !takeChunkLengthField()) return std::nullopt;
    const auto bytes = input_.bytes();
    if (bytes.size() < kCodeMessageSize) return std::nullopt;
    const auto code = protocol::codeOf(bytes.first<kCodeMessageSize>());
    if (!code) throw protocol::protocolFailure(u"Protocol failure: bytes that are no message");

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
    input_.take(kCodeMessageSize);
    return Message{*code == protocol::kCancel ? Kind::Cancel : Kind::Ignored, {}, {}};
}

}  // namespace skiffline
