// The receiver's message cutter fed a byte stream in arbitrary pieces, driven through the
// phases the way FileIN drives it. On arbitrary bytes it hands out only messages that are
// really in the stream (each chunk's bytes are the very bytes that followed its code, never
// more than the announced size), keeps what it buffers bounded, and fails only with the
// library's own protocol and size errors. On a well-formed transfer cut into arbitrary pieces
// it gives back exactly the announcement, the chunks and the end of file that were sent. A
// sender that takes offers to resume is offered the first bytes of its file (half of it on a
// well-formed transfer, up to 16 bytes on arbitrary ones): its answer comes first, and names no
// other start than 0 or the offer's.
#include <algorithm>
#include <optional>
#include <string_view>

#include "fuzz/FuzzInput.h"
#include "platform/component/Error.h"
#include "transfer/ReceiverCutter.h"

namespace {

using skiffline::ReceiverCutter;
using Kind = ReceiverCutter::Kind;
using Phase = ReceiverCutter::Phase;
using Bytes = std::vector<std::uint8_t>;
namespace protocol = skiffline::protocol;

constexpr std::size_t kBufferBound =
    protocol::kCodeMessageSize + protocol::kMaxPacketSize + protocol::kMaxNameBytes + 64;

// What FileIN does with the cutter's messages, and what it has received.
struct Receiver {
    ReceiverCutter cutter;
    Phase phase = Phase::AwaitingAnnouncement;
    std::uint64_t size = 0, received = 0;
    Bytes name, data;
    std::size_t chunks = 0;
    bool firstAfterAnnouncement = false;
    bool complete = false, cancelled = false, failed = false;
    bool switched = false;  // to TLS: what follows is no longer the cutter's
    std::optional<skiffline::Sha256Digest> digest;  // the sender's, with its end of file
    std::uint64_t offered = 0;                      // bytes offered to a sender that takes offers
    std::uint64_t (*offer)(std::uint64_t size) = [](std::uint64_t size) {
        return std::min<std::uint64_t>(size, 16);
    };
    std::optional<std::uint64_t> start;  // where its answer said the data starts

    // The stream as fed so far, and how much of it the cutter has taken.
    Bytes stream;
    std::size_t taken = 0;

    void feed(const Bytes& piece) {
        cutter.input().append(piece.data(), piece.size());
        stream.insert(stream.end(), piece.begin(), piece.end());
        // A cancel said to be ahead is reached, without a failure or a wait on the way.
        if (!failed && !cancelled && cutter.cancelAhead(phase, size - received)) {
            take();
            FUZZ_CHECK(cancelled && !failed);
        }
    }

    // Takes messages until the cutter needs more; false once the transfer has ended.
    bool take() {
        while (!failed && !cancelled && !switched) {
            std::optional<ReceiverCutter::Message> m;
            const std::size_t before = cutter.input().size();
            try {
                m = cutter.next(phase, size - received);
            } catch (const platform::Error& e) {
                FUZZ_CHECK(e.number() == platform::kObjectErrorBase);
                FUZZ_CHECK(e.description().starts_with(u"Protocol failure: ") ||
                           e.description() == u"The sender sent more bytes than it announced");
                failed = true;
                break;
            }
            const std::size_t consumed = before - cutter.input().size();
            if (!m) {
                FUZZ_CHECK(cutter.input().size() <= kBufferBound);
                taken += consumed;  // a chunk length field may have been taken alone
                break;
            }
            check(*m, consumed);
            taken += consumed;
        }
        return !failed && !cancelled && !complete && !switched;
    }

    // The stream from `at` to `end` is the cancel, or a data message cut short by it.
    void expectCancel(std::size_t at, std::size_t end) const {
        const auto cancel = protocol::codeMessage(protocol::kCancel);
        const auto data = protocol::codeMessage(protocol::kDataRequestOrData);
        FUZZ_CHECK(end - at >= cancel.size());
        FUZZ_CHECK(std::equal(cancel.begin(), cancel.end(),
                              stream.begin() + static_cast<std::ptrdiff_t>(end - cancel.size())));
        FUZZ_CHECK(
            end - at == cancel.size() ||
            std::equal(data.begin(), data.end(), stream.begin() + static_cast<std::ptrdiff_t>(at)));
    }

    void check(const ReceiverCutter::Message& m, std::size_t consumed) {
        // Every message starts with three digits and the separator where the cutter stood; only
        // the first one after the announcement may come after extension fields (each a letter,
        // at most kMaxFieldBytes more and a separator), which the cutter takes with it.
        const std::size_t payload = m.kind == Kind::Chunk ? m.first.size() : 0;
        FUZZ_CHECK(consumed >= protocol::kCodeMessageSize + payload);
        FUZZ_CHECK(taken + consumed <= stream.size());
        const std::size_t field = consumed - protocol::kCodeMessageSize - payload;
        if (m.kind == Kind::Start) {
            // The answer is a field of its own, the first thing after the offer.
            FUZZ_CHECK(protocol::beginsField(stream[taken]));
            FUZZ_CHECK(stream[taken + consumed - 1] == protocol::kSeparator);
        } else if (m.kind == Kind::Switch) {
            // 050§ and its field, before any announcement, and only once.
            FUZZ_CHECK(phase == Phase::AwaitingAnnouncement && name.empty());
            FUZZ_CHECK(stream[taken] == '0' && stream[taken + 1] == '5' &&
                       stream[taken + 2] == '0');
            FUZZ_CHECK(field > 1 &&
                       protocol::beginsField(stream[taken + protocol::kCodeMessageSize]));
            FUZZ_CHECK(stream[taken + consumed - 1] == protocol::kSeparator);
        } else if (m.kind == Kind::EndOfFile && m.digest) {
            // The digest a sender promised comes in the field that ends its end of file.
            FUZZ_CHECK(cutter.senderDigests());
            FUZZ_CHECK(field > 1 && stream[taken + consumed - 1] == protocol::kSeparator);
        } else if (m.kind == Kind::Cancel && firstAfterAnnouncement) {
            // Past the fields after the announcement: the cancel, or a data message that the
            // sender's cancel cut short, taken whole as the cancel.
            std::size_t at = taken;
            while (protocol::beginsField(stream[at])) {
                at = static_cast<std::size_t>(
                    std::find(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.end(),
                              protocol::kSeparator) -
                    stream.begin());
                FUZZ_CHECK(at < taken + consumed);
                ++at;
            }
            expectCancel(at, taken + consumed);
        } else if (m.kind == Kind::Cancel) {
            expectCancel(taken, taken + consumed);
        } else if (m.kind != Kind::Announcement) {
            FUZZ_CHECK(field == 0 || firstAfterAnnouncement);
            if (field > 0) {
                FUZZ_CHECK(protocol::beginsField(stream[taken]));
                FUZZ_CHECK(stream[taken + field - 1] == protocol::kSeparator);
            }
        }
        firstAfterAnnouncement = m.kind == Kind::Announcement;
        const std::size_t end = taken + consumed;
        switch (m.kind) {
            case Kind::Announcement: {
                FUZZ_CHECK(phase == Phase::AwaitingAnnouncement);
                // The name may be empty (FileIN refuses it); it holds no separator.
                FUZZ_CHECK(m.first.size() <= protocol::kMaxNameBytes);
                FUZZ_CHECK(std::find(m.first.begin(), m.first.end(), protocol::kSeparator) ==
                           m.first.end());
                const std::string_view digits(reinterpret_cast<const char*>(m.second.data()),
                                              m.second.size());
                name.assign(m.first.begin(), m.first.end());
                const auto count = protocol::parseCount(digits);
                if (!count) {
                    failed = true;  // FileIN reports a size field that is no number
                    return;
                }
                size = *count;
                phase = Phase::Receiving;
                // FileIN offers what it holds only to a sender that takes offers.
                if (cutter.senderTakesOffers() && size > 0 && offered == 0) {
                    offered = offer(size);
                    cutter.awaitStart(offered);
                }
                break;
            }
            case Kind::Chunk: {
                FUZZ_CHECK(phase == Phase::Receiving);
                FUZZ_CHECK(m.first.size() <= size - received);
                FUZZ_CHECK(m.first.size() <= protocol::kMaxChunkLength);
                ++chunks;
                // The chunk is the bytes that followed its code in the stream, unchanged.
                FUZZ_CHECK(
                    std::equal(m.first.begin(), m.first.end(),
                               stream.begin() + static_cast<std::ptrdiff_t>(end - m.first.size())));
                data.insert(data.end(), m.first.begin(), m.first.end());
                received += m.first.size();
                break;
            }
            case Kind::EndOfFile:
                FUZZ_CHECK(phase == Phase::Receiving);
                FUZZ_CHECK(m.digest.has_value() == cutter.senderDigests());
                digest = m.digest;
                if (received != size) {
                    failed = true;  // FileIN reports the size mismatch
                    return;
                }
                complete = true;
                phase = Phase::Finished;
                break;
            case Kind::Cancel:
                cancelled = true;
                break;
            case Kind::Switch:
                switched = true;
                break;
            case Kind::Ignored:
                break;
            case Kind::Start:
                FUZZ_CHECK(phase == Phase::Receiving && offered != 0 && !start && chunks == 0);
                FUZZ_CHECK(m.start == 0 || m.start == offered);
                start = m.start;
                received = m.start;
                break;
        }
    }
};

// Arbitrary bytes in arbitrary pieces; the connection falls quiet where the input says.
void arbitrary(fuzz::Input& input) {
    Receiver r;
    r.cutter.setSwitchOffered(true);  // as FileIN's greeting offers it
    while (!input.empty()) {
        const std::uint8_t cut = input.byte();
        r.feed(input.piece(cut & 0x7F));
        if (cut & 0x80 && r.cutter.waitingForQuiet()) r.cutter.quietElapsed();
        if (!r.take()) break;
    }
}

// A well-formed transfer: the announcement (with our extension field, or as the base protocol
// has it, then perhaps an unknown code), the chunks in stop-and-wait (the next only once the
// previous was taken), the end of file.
void wellFormed(fuzz::Input& input) {
    // Made once at its final length: growing the vector of a piece makes GCC warn wrongly.
    const Bytes piece = input.shortPiece();
    Bytes name = piece.empty() ? Bytes{'f'}
                               : Bytes(piece.begin(),
                                       piece.begin() + std::min<std::ptrdiff_t>(
                                                           piece.size(), protocol::kMaxNameBytes));
    std::replace(name.begin(), name.end(), protocol::kSeparator, std::uint8_t{'_'});
    const std::size_t size = input.word() % 20000;
    const std::uint32_t chunkLength = 1 + input.word() % protocol::kMaxChunkLength;
    const std::uint8_t flags = input.byte();
    const bool statesLength = (flags & 1) != 0;
    // A sender of ours that promises its digest; the cutter only carries it, so any will do.
    const bool digests = statesLength && (flags & 2) != 0;
    // One that takes offers: the receiver offers half the file, and the sender goes on from there
    // or starts again.
    const bool takesOffers = statesLength && (flags & 4) != 0 && size > 0;
    const auto half = [](std::uint64_t n) { return std::max<std::uint64_t>(n / 2, 1); };
    const std::size_t offered = takesOffers ? half(size) : 0;
    const std::size_t from = takesOffers && (flags & 8) != 0 ? offered : 0;
    skiffline::Sha256Digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<std::uint8_t>(flags + i);
    const Bytes pattern = input.shortPiece();
    Bytes file(size);
    for (std::size_t i = 0; i < size; ++i)
        file[i] = pattern.empty() ? std::uint8_t(i) : pattern[i % pattern.size()];

    std::vector<Bytes> messages;
    Bytes head{'0', '1', '0', protocol::kSeparator};
    head.insert(head.end(), name.begin(), name.end());
    head.push_back(protocol::kSeparator);
    for (const char c : std::to_string(size)) head.push_back(static_cast<std::uint8_t>(c));
    head.push_back(protocol::kSeparator);
    if (statesLength) {
        const auto field =
            protocol::announcement(u"", 0, chunkLength, 1 + input.byte(), {}, digests, takesOffers);
        head.insert(head.end(), field.begin() + 7, field.end());  // past 010§§0§
    } else if (input.byte() & 1) {
        head.insert(head.end(), {'7', '7', '7', protocol::kSeparator});  // an unknown code
    }
    messages.push_back(head);
    // What follows the announcement: the answer when the receiver offered (only once the field
    // that asks came with the announcement), then the chunks from where the data starts.
    std::size_t start = 0;
    const auto afterAnnouncement = [&](bool offered) {
        start = offered ? from : 0;
        if (offered) messages.push_back(protocol::resumeAnswer(start));
        for (std::size_t sent = start; sent < size || (sent == 0 && start == 0);) {
            const std::size_t n = std::min<std::size_t>(chunkLength, size - sent);
            Bytes chunk{'0', '2', '0', protocol::kSeparator};
            chunk.insert(chunk.end(), file.begin() + static_cast<std::ptrdiff_t>(sent),
                         file.begin() + static_cast<std::ptrdiff_t>(sent + n));
            messages.push_back(chunk);
            sent += n;
            if (size == 0) break;  // an empty file is one empty chunk
        }
        messages.push_back(protocol::endOfFile(digests ? std::optional(digest) : std::nullopt));
    };

    Receiver r;
    r.offer = half;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const Bytes message = messages[i];
        const std::size_t chunksBefore = r.chunks, bytesBefore = r.data.size();
        const bool isChunk = message[1] == '2';
        for (std::size_t at = 0; at < message.size();) {
            // Pieces of the input's choosing; once it is used up, the rest of each message whole.
            const std::size_t left = message.size() - at;
            const std::size_t n =
                input.empty()
                    ? left
                    : std::min<std::size_t>(left, 1 + input.byte() % 64 * (1 + input.byte()));
            r.feed(Bytes(message.begin() + static_cast<std::ptrdiff_t>(at),
                         message.begin() + static_cast<std::ptrdiff_t>(at + n)));
            at += n;
            r.take();
            FUZZ_CHECK(!r.failed && !r.cancelled);
        }
        // The sender waits for the acknowledgement: the connection falls quiet.
        if (isChunk && r.chunks == chunksBefore) {
            FUZZ_CHECK(r.cutter.waitingForQuiet());
            r.cutter.quietElapsed();
            r.take();
            // A first chunk of unknown length whose own bytes end in a cancel is taken as the
            // chunk before it and the cancel: the transfer ends there, as the receiver documents.
            const auto cancel = protocol::codeMessage(protocol::kCancel);
            if (!statesLength && chunksBefore == 0 && message.size() >= 8 &&
                std::equal(cancel.begin(), cancel.end(), message.end() - 4)) {
                FUZZ_CHECK(r.cancelled && r.cutter.cancelWasAmbiguous());
                FUZZ_CHECK(r.data.size() == message.size() - 8);
                return;
            }
        }
        if (isChunk) {
            FUZZ_CHECK(r.chunks == chunksBefore + 1);
            FUZZ_CHECK(r.data.size() == bytesBefore + message.size() - 4);
        }
        if (i == 0) {
            FUZZ_CHECK(r.offered == 0 || takesOffers);
            afterAnnouncement(r.offered != 0);
        }
    }
    FUZZ_CHECK(r.complete && !r.failed);
    FUZZ_CHECK(r.name == name && r.size == size);
    FUZZ_CHECK(r.data == Bytes(file.begin() + static_cast<std::ptrdiff_t>(start), file.end()));
    FUZZ_CHECK(r.start == (r.offered != 0 ? std::optional<std::uint64_t>(start) : std::nullopt));
    FUZZ_CHECK(r.cutter.senderSpeaksExtension() == statesLength);
    FUZZ_CHECK(r.digest == (digests ? std::optional(digest) : std::nullopt));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    fuzz::Input input(bytes, size);
    if (input.byte() & 1) {
        wellFormed(input);
    } else {
        arbitrary(input);
    }
    return 0;
}
