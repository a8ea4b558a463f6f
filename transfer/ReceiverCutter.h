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
// more until its first chunk is acknowledged, except its cancel: that chunk ends where what
// follows can only be the cancel (at the announced size, at the longest chunk a packet holds, or
// before a trailing 040§ that the chunk cannot hold), and otherwise once the connection has
// settled (fallen quiet for a while, or closed by the sender). Its length is then learnt.
//
// Every byte is looked at a bounded number of times: next() cuts from the front, cancelAhead()
// steps over whole messages from where it stopped the time before.
class ReceiverCutter final {
public:
    // Announced: the announcement is taken and the data request not yet sent (for the look-ahead).
    enum class Phase { AwaitingAnnouncement, Announced, Receiving, Finished };
    // Start: the sender's answer to an offer to resume, where its data starts. Switch: the
    // sender's 050§ with its field, after which every byte is TLS (only once the greeting offered
    // it, and before the announcement).
    enum class Kind { Announcement, Chunk, EndOfFile, Cancel, Switch, Ignored, Start };
    struct Message {
        Kind kind;
        std::span<const std::uint8_t> first;   // announcement: the name; chunk: its bytes
        std::span<const std::uint8_t> second;  // announcement: the size digits
        std::optional<Sha256Digest> digest;    // end of file: the sender's, when it digests
        std::uint64_t start = 0;               // start: the offset of the data's first byte
    };

    ByteQueue& input() { return input_; }

    // The next whole message for the phase, or nothing while it is incomplete. remaining is the
    // count of announced bytes not yet received. The message's bytes stay valid until more input
    // is prepared. Bytes that fit no message fail with a protocol failure, a chunk past the
    // announced size with a size mismatch. A data message that the sender's cancel cut short
    // (the connection settled with 040§ as its last bytes) is taken whole as the cancel.
    std::optional<Message> next(Phase phase, std::uint64_t remaining);

    // Whether a cancel follows, in what has arrived, after messages whose ends are known: the
    // messages before it need not be acted on. remaining as for next().
    bool cancelAhead(Phase phase, std::uint64_t remaining);

    // A message is unfinished that the connection settling would end: a first chunk of unknown
    // length, or a chunk whose bytes so far end in 040§.
    bool waitingForQuiet() const { return waitingForQuiet_; }
    // The connection has been quiet, or the sender has closed it: what has arrived is all there
    // is for now, and the unfinished message is ended by the next call.
    void quietElapsed() { settled_ = true; }
    // The last cancel was read from the end of bytes that may also have been a chunk's own (a
    // first chunk of unknown length whose last bytes are 040§, on a connection that settled).
    bool cancelWasAmbiguous() const { return ambiguousCancel_; }

    // Whether the greeting offered the switch to TLS: a 050 before the announcement is then the
    // switch, cut at its field's separator, and what follows it is left in input() for the
    // channel. Without the offer a 050 is a code to pass over.
    void setSwitchOffered(bool offered) { switchOffered_ = offered; }

    std::uint32_t chunkLength() const { return chunkLength_; }
    // The announcement carried our extension field.
    bool senderSpeaksExtension() const { return extended_; }
    // Where the announced file stands in its sender's batch, as its field said; {0, 0}: none.
    protocol::BatchPosition batch() const { return batch_; }
    // Its field said digest=sha256: the end of file carries the sender's digest, and is whole
    // only with it.
    bool senderDigests() const { return digests_; }
    // The chunks that sender keeps unacknowledged, as its field states; 0 when it states none.
    std::uint32_t senderWindow() const { return senderWindow_; }
    // Its field said resume=1: it takes an offer to resume.
    bool senderTakesOffers() const { return takesOffers_; }
    // An offer of the first `offered` bytes went to the sender: before any data message comes its
    // answer (a Start message of offset 0 or `offered`), or its cancel; anything else fails.
    void awaitStart(std::uint64_t offered);
    void reset();

private:
    // What the protocol state is at one place of the stream.
    struct Position {
        std::uint64_t offset = 0;      // from the start of the stream
        std::uint64_t chunkBytes = 0;  // chunk bytes before it
        std::uint64_t chunks = 0;      // chunks before it
        std::uint32_t chunkLength = 0;
        bool fieldPossible = false;
    };
    // Where a data message whose code stands at `at` ends.
    struct DataCut {
        enum class Ends { NotYet, AfterChunk, InCancel } ends = Ends::NotYet;
        std::size_t length = 0;  // the chunk's bytes
        bool ambiguous = false;  // a cancel is read from bytes that may be the chunk's own
        bool holdsForQuiet = false;
    };

    bool takeFields();
    std::optional<Message> announcement();
    std::optional<Message> chunk(std::uint64_t remaining);
    std::optional<Message> endOfFile();
    std::optional<Message> start();
    std::optional<Message> switchToTls();
    DataCut cutData(std::size_t at, std::uint64_t remaining, std::uint32_t chunkLength,
                    std::uint64_t chunks) const;
    bool endsWithCancel(std::size_t from) const;
    std::span<const std::uint8_t> take(std::size_t n);

    ByteQueue input_;
    std::uint32_t chunkLength_ = 0;  // 0 while unknown
    bool fieldPossible_ = false;     // between the announcement and the next message
    bool extended_ = false;
    protocol::BatchPosition batch_;
    bool digests_ = false;
    std::uint32_t senderWindow_ = 0;
    bool takesOffers_ = false;
    std::optional<std::uint64_t> offered_;  // while the answer to an offer is awaited
    bool switchOffered_ = false;
    bool waitingForQuiet_ = false;
    bool settled_ = false;
    bool ambiguousCancel_ = false;
    std::uint64_t chunksTaken_ = 0;
    std::uint64_t chunkBytesTaken_ = 0;
    std::uint64_t offset_ = 0;  // of the front of input_ in the stream
    Position ahead_;            // where the look-ahead stopped
};

// The library's own failure for bytes that do not add up to the announced size.
platform::Error sizeMismatch(std::u16string description);

}  // namespace skiffline
