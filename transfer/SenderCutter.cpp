/*
 * Turns the sender's buffered input into one message per call of next(), which takes bytes only
 * when it can decide what they are. Fields at the front go first, and one that holds an offer is
 * kept in offer_ until a code is taken. The code then decides whether a field behind it belongs to
 * the message. An incomplete message leaves its bytes in input_, so the caller asks again when
 * more arrive; cancelAhead() walks the same bytes without taking them.
 */
#include "transfer/SenderCutter.h"

#include <algorithm>
#include <utility>

namespace skiffline {
namespace {

using protocol::kCodeMessageSize;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

}  // namespace

// The settings for digests and offers go back to false along with the buffered bytes, so they must
// be set again after a reset.
void SenderCutter::reset() {
    input_.clear();
    waitingForField_ = false;
    fieldWaitOver_ = false;
    storedCarriesDigest_ = false;
    takesOffers_ = false;
    offer_.reset();
}

std::size_t SenderCutter::fieldEnd(std::size_t at, bool tooLongFails) const {
    const auto bytes = input_.bytes();
    // The search covers one byte more than the longest field, leaving room for its separator. A
    // field of exactly kMaxFieldBytes therefore passes, and one byte more without a separator
    // fails.
    const std::size_t limit = std::min(bytes.size(), at + protocol::kMaxFieldBytes + 1);
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(at);
    const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(limit);
    const auto it = std::find(begin, end, protocol::kSeparator);
    if (it != end) return static_cast<std::size_t>(it - bytes.begin());
    if (tooLongFails && limit - at > protocol::kMaxFieldBytes)
        throw protocol::protocolFailure(u"Protocol failure: an extension field is too long");
    return kNone;
}

// Takes the field at offset at (complete, as fieldEnd found) with all before it.
std::optional<protocol::Extension> SenderCutter::takeFieldAt(std::size_t at, bool tolerant) {
    const std::size_t end = fieldEnd(at);
    const auto field = input_.bytes().subspan(at, end - at);
    std::optional<protocol::Extension> e;
    try {
        // Parsed before the take, because the span refers to the queue's own bytes. A tolerated
        // parse failure still takes the field, so the stream moves on.
        e = protocol::parseField(field);
    } catch (const platform::Error&) {
        if (!tolerant) throw;
    }
    input_.take(end + 1);
    return e;
}

std::optional<SenderCutter::Message> SenderCutter::next(bool awaitingGreeting) {
    // Fields of no message of ours (another tag, or what came late) are passed over, but for
    // an offer to resume, which belongs to the data request after it.
    while (!input_.bytes().empty() && protocol::beginsField(input_.bytes()[0])) {
        if (fieldEnd(0) == kNone) return std::nullopt;
        auto field = takeFieldAt(0, !takesOffers_);
        // A field with offset 0 and no digest offers nothing and is dropped; a later offer
        // replaces an earlier one.
        if (field && (field->offset != 0 || field->sha256)) offer_ = std::move(field);
    }
    const auto bytes = input_.bytes();
    if (bytes.size() < kCodeMessageSize) return std::nullopt;
    const auto code = protocol::codeOf(bytes.first<kCodeMessageSize>());
    if (!code) throw protocol::protocolFailure(u"Protocol failure: bytes that are no message");

    const bool fieldFollows =
        bytes.size() > kCodeMessageSize && protocol::beginsField(bytes[kCodeMessageSize]);
    if (*code == protocol::kGreetingOrAnnouncement && awaitingGreeting) {
        // Only the bare four bytes wait. A fifth byte settles the question, whether it begins a
        // field or the next code.
        if (bytes.size() == kCodeMessageSize && !fieldWaitOver_) {
            waitingForField_ = true;
            return std::nullopt;
        }
        waitingForField_ = false;
        if (!fieldFollows) {
            input_.take(kCodeMessageSize);
            return Message{Kind::Greeting, std::nullopt};
        }
        if (fieldEnd(kCodeMessageSize) == kNone) return std::nullopt;
        return Message{Kind::Greeting, takeFieldAt(kCodeMessageSize, false)};
    }
    if (*code == protocol::kCancel) {
        // Acted on at once, whatever follows: the receiver closes the connection after it.
        if (fieldFollows && fieldEnd(kCodeMessageSize, false) != kNone)
            return Message{Kind::Cancel, takeFieldAt(kCodeMessageSize, true)};
        input_.take(kCodeMessageSize);
        return Message{Kind::Cancel, std::nullopt};
    }
    if (*code == protocol::kEndOfFile && storedCarriesDigest_) {
        // Unlike the greeting, this has no time limit here: the digest must follow, so the code
        // stays buffered until it does.
        if (bytes.size() == kCodeMessageSize) return std::nullopt;
        if (!fieldFollows)
            throw protocol::protocolFailure(
                u"Protocol failure: the receiver's word that the file is stored came without its "
                u"digest");
        if (fieldEnd(kCodeMessageSize) == kNone) return std::nullopt;
        return Message{Kind::Stored, takeFieldAt(kCodeMessageSize, false)};
    }
    input_.take(kCodeMessageSize);
    // Emptied for whichever code gets here, so an offer followed by an acknowledgement is not
    // carried on to a later data request.
    auto offer = std::exchange(offer_, std::nullopt);
    if (*code == protocol::kDataRequestOrData) return Message{Kind::DataRequest, std::move(offer)};
    if (*code == protocol::kAcknowledgement) return Message{Kind::Acknowledgement, std::nullopt};
    if (*code == protocol::kEndOfFile) return Message{Kind::Stored, std::nullopt};
    return Message{Kind::Ignored, std::nullopt};
}

bool SenderCutter::cancelAhead() const {
    const auto bytes = input_.bytes();
    std::size_t at = 0;
    // The subtraction cannot wrap, since at never passes the end: a field's separator lies inside
    // the buffer, and a code is stepped over only when whole.
    while (bytes.size() - at >= kCodeMessageSize) {
        if (protocol::beginsField(bytes[at])) {
            const std::size_t end = fieldEnd(at, false);
            if (end == kNone) return false;
            at = end + 1;
            continue;
        }
        const auto code = protocol::codeOf(bytes.subspan(at).first<kCodeMessageSize>());
        if (!code) return false;
        if (*code == protocol::kCancel) return true;
        at += kCodeMessageSize;
    }
    return false;
}

}  // namespace skiffline
