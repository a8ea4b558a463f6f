#pragma once

#include <optional>

#include "transfer/ByteQueue.h"
#include "transfer/Protocol.h"

namespace skiffline {

// Cuts the byte stream that reaches FileOUT into messages: four-byte codes, the extension field
// that our receiver's greeting and cancel may carry, and fields of other tags, passed over. A
// greeting that arrives alone may still be followed by its field (TCP may cut anywhere), so it is
// taken only once the next byte shows what follows, or once a short wait has passed: a receiver
// that speaks only the base protocol sends nothing more until the announcement. A cancel is acted
// on at once, with its field when that came with it. A receiver's offer to resume is a field of its
// own just before its data request, and comes as that request's extension.
class SenderCutter final {
public:
    // Stored: the receiver's 030§, its word that the file is synced and renamed.
    enum class Kind { Greeting, DataRequest, Acknowledgement, Stored, Cancel, Ignored };
    struct Message {
        Kind kind;
        std::optional<protocol::Extension> extension;  // ours, when it came with the message
    };

    ByteQueue& input() { return input_; }

    // The next whole message, or nothing while it is incomplete. awaitingGreeting: a 010 is
    // the greeting, whose field may still be on its way. Bytes that fit no message fail with a
    // protocol failure.
    std::optional<Message> next(bool awaitingGreeting);

    // Whether a cancel is among the whole messages that have arrived: the acknowledgements before
    // it need let no more chunks go. Linear in what is buffered.
    bool cancelAhead() const;

    // A greeting waits to see whether a field follows it.
    bool waitingForField() const { return waitingForField_; }
    // Nothing followed: the greeting is taken bare by the next call.
    void fieldWaitElapsed() { fieldWaitOver_ = true; }

    // The receiver's word that the file is stored carries its digest (the announcement said
    // digest=sha256 to a receiver that confirms): that word is whole only with its field.
    void setStoredCarriesDigest(bool carries) { storedCarriesDigest_ = carries; }
    // The announcement said resume=1: a field before the data request is an offer, and one that
    // is malformed fails rather than being passed over.
    void setTakesOffers(bool takes) { takesOffers_ = takes; }

    void reset();

private:
    // The end of the field at offset at, kNone while it is incomplete; a field longer than any
    // of ours fails when tooLongFails.
    std::size_t fieldEnd(std::size_t at, bool tooLongFails = true) const;
    std::optional<protocol::Extension> takeFieldAt(std::size_t at, bool tolerant);

    ByteQueue input_;
    bool waitingForField_ = false;
    bool fieldWaitOver_ = false;
    bool storedCarriesDigest_ = false;
    bool takesOffers_ = false;
    std::optional<protocol::Extension> offer_;  // the field just before the next message
};

}  // namespace skiffline
