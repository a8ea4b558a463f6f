#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "transfer/ByteQueue.h"
#include "transfer/Protocol.h"

namespace skiffline {

// Cuts the byte stream that reaches FileIN into messages. TCP keeps no message boundaries, so
// where a message ends follows from what the protocol state expects: a code message is four
// bytes, the announcement ends at its third separator, an extension field at its own, and a chunk
// is as long as the sender's chunk length, or what remains of the announced size when that is
// less. A sender that speaks only the base protocol states no chunk length, but it sends nothing
// more until its first chunk is acknowledged, so that chunk is whole once the connection has
// been quiet for a while; its length is then learnt.
class ReceiverCutter final {
public:
    enum class Phase { AwaitingAnnouncement, Receiving, Finished };
    enum class Kind { Announcement, Chunk, EndOfFile, Cancel, Ignored };
    struct Message {
        Kind kind;
        std::span<const std::uint8_t> first;   // announcement: the name; chunk: its bytes
        std::span<const std::uint8_t> second;  // announcement: the size digits
    };

    ByteQueue& input() { return input_; }

    // The next whole message for the phase, or nothing while it is incomplete. remaining is the
    // count of announced bytes not yet received. The message's bytes stay valid until more input
    // is prepared. Bytes that fit no message fail with a protocol failure, a chunk past the
    // announced size with a size mismatch.
    std::optional<Message> next(Phase phase, std::uint64_t remaining);

    // Whether a cancel follows, in what has arrived, after messages whose ends are known: the
    // messages before it need not be acted on.
    bool cancelAhead(Phase phase, std::uint64_t remaining) const;

    // A first chunk of unknown length is waiting for the connection to fall quiet.
    bool waitingForQuiet() const { return waitingForQuiet_; }
    // The connection has been quiet: the waiting chunk is taken as whole by the next call.
    void quietElapsed() { quiet_ = true; }

    std::uint32_t chunkLength() const { return chunkLength_; }
    // The announcement carried our extension field.
    bool senderSpeaksExtension() const { return extended_; }
    void reset();

private:
    bool takeFields();
    std::optional<Message> announcement();
    std::optional<Message> chunk(std::uint64_t remaining);

    ByteQueue input_;
    std::uint32_t chunkLength_ = 0;  // 0 while unknown
    bool fieldPossible_ = false;     // between the announcement and the next message
    bool extended_ = false;
    bool waitingForQuiet_ = false;
    bool quiet_ = false;
    std::uint64_t chunksTaken_ = 0;
};

// The library's own failure for bytes that do not add up to the announced size.
platform::Error sizeMismatch(std::u16string description);

}  // namespace skiffline
