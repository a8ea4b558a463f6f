#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/testing/RaisesError.h"
#include "platform/text/Unicode.h"
#include "transfer/Protocol.h"
#include "transfer/ReceiverCutter.h"
#include "transfer/SenderCutter.h"

namespace skiffline {
namespace {

using Bytes = protocol::Bytes;
using Kind = ReceiverCutter::Kind;
using Phase = ReceiverCutter::Phase;

// One byte per character, so lengths can be counted straight from the text: "020$ab" is six bytes.
// A literal dollar sign cannot be written this way.
Bytes wire(std::string_view text) {
    // '$' stands for the separator byte 0xA7 in these tables.
    Bytes out;
    for (const char c : text)
        out.push_back(c == '$' ? protocol::kSeparator : static_cast<std::uint8_t>(c));
    return out;
}

// The reverse of wire(), so that expected values and failure messages stay readable.
std::string shown(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (const auto b : bytes)
        out.push_back(b == protocol::kSeparator ? '$' : static_cast<char>(b));
    return out;
}

// The SHA-256 of "abc", from its standard.
constexpr const char* kAbcDigest =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The exact bytes of every message, in the base protocol and with the extension.
TEST(Messages, ExactBytes) {
    EXPECT_EQ(protocol::greeting(false), (Bytes{'0', '1', '0', 0xA7}));
    EXPECT_EQ(shown(protocol::greeting(true)),
              "010$Skiffline/1 window=512 bytes=33554432 confirm=1$");
    EXPECT_EQ(shown(protocol::greeting(true, true)),
              "010$Skiffline/1 window=512 bytes=33554432 confirm=1 digest=sha256$");
    EXPECT_EQ(shown(protocol::greeting(true, true, true)),
              "010$Skiffline/1 window=512 bytes=33554432 confirm=1 digest=sha256 tls=1$");
    EXPECT_EQ(shown(protocol::switchToTls()), "050$Skiffline/1 tls=1$");
    EXPECT_EQ(shown(protocol::codeMessage(protocol::kDataRequestOrData)), "020$");
    EXPECT_EQ(shown(protocol::codeMessage(protocol::kEndOfFile)), "030$");
    EXPECT_EQ(shown(protocol::cancel()), "040$");
    EXPECT_EQ(shown(protocol::codeMessage(protocol::kAcknowledgement)), "999$");
    EXPECT_EQ(shown(protocol::announcement(u"a.txt", 1500)), "010$a.txt$1500$");
    EXPECT_EQ(shown(protocol::announcement(u"a.txt", 1500, 1024, 256)),
              "010$a.txt$1500$Skiffline/1 chunk=1024 window=256$");
    EXPECT_EQ(shown(protocol::announcement(u"a.txt", 1500, 1024, 256, {3, 12})),
              "010$a.txt$1500$Skiffline/1 chunk=1024 window=256 batch=3/12$");
    EXPECT_EQ(shown(protocol::announcement(u"a.txt", 1500, 1024, 256, {}, true)),
              "010$a.txt$1500$Skiffline/1 chunk=1024 window=256 digest=sha256$");
    EXPECT_EQ(shown(protocol::announcement(u"a.txt", 1500, 1024, 256, {}, true, true)),
              "010$a.txt$1500$Skiffline/1 chunk=1024 window=256 digest=sha256 resume=1$");
    EXPECT_EQ(shown(protocol::resumeOffer(1024, *digestOfHex(kAbcDigest))),
              std::string("Skiffline/1 offset=1024 sha256=") + kAbcDigest + "$020$");
    EXPECT_EQ(shown(protocol::resumeAnswer(1024)), "Skiffline/1 from=1024$");
    EXPECT_EQ(shown(protocol::resumeAnswer(0)), "Skiffline/1 from=0$");
    EXPECT_EQ(shown(protocol::announcement(u"e", 0)), "010$e$0$");
    EXPECT_EQ(shown(protocol::endOfFile()), "030$");
    // The SHA-256 of "abc".
    EXPECT_EQ(shown(protocol::endOfFile(digestOfHex(kAbcDigest))),
              std::string("030$Skiffline/1 sha256=") + kAbcDigest + "$");
    EXPECT_EQ(shown(protocol::cancel("refused", u"it already exists")),
              "040$Skiffline/1 reason=refused text=it already exists$");
    // The text cannot end the field early.
    EXPECT_EQ(shown(protocol::cancel("failed", u"a\u00A7b")),
              "040$Skiffline/1 reason=failed text=a?b$");
    // Names travel in the code page: one byte per character.
    EXPECT_EQ(protocol::announcement(u"\u00E9\u20AC", 1),
              (Bytes{'0', '1', '0', 0xA7, 0xE9, 0x80, 0xA7, '1', 0xA7}));
}

TEST(Messages, ExtensionFields) {
    struct Case {
        const char* field;
        std::optional<protocol::Extension> says;
    };
    protocol::Extension greeting, ours, announced, refused, batched;
    greeting.window = 256;
    ours.window = 512;
    ours.bytes = 33554432;
    ours.confirm = true;
    announced.chunk = 1024;
    announced.window = 16;
    batched = announced;
    batched.batch = {1, 1000000};
    refused.reason = "refused";
    refused.text = u"it is  hidden";
    protocol::Extension offers = ours, ended, resumes = announced, offer, fromStart, fromFar;
    offers.digest = true;
    ended.sha256 = digestOfHex(kAbcDigest);
    resumes.resume = true;
    offer.offset = 1024;
    offer.sha256 = ended.sha256;
    fromStart.from = 0;
    fromFar.from = 9223372036854775807u;
    const Case cases[] = {
        {"Skiffline/1 window=256", greeting},
        {"Skiffline/1 window=512 bytes=33554432 confirm=1", ours},
        {"Skiffline/1 window=512 confirm=7 bytes=33554432", ours},  // any number says yes
        {"Skiffline/1 chunk=1024 window=16", announced},
        {"Skiffline/1 chunk=1024 window=16 batch=1/1000000", batched},
        {"Skiffline/1 reason=refused text=it is  hidden", refused},
        {"Skiffline/1 window=512 bytes=33554432 confirm=1 digest=sha256", offers},
        {"Skiffline/1 window=512 bytes=33554432 confirm=1 digest=md4", ours},  // one we lack
        {"Skiffline/1 sha256=BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD",
         ended},
        {"Skiffline/1 chunk=1024 window=16 resume=1", resumes},
        {"Skiffline/1 offset=1024 "
         "sha256=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         offer},
        {"Skiffline/1 from=0", fromStart},
        {"Skiffline/1 from=9223372036854775807", fromFar},
        {"Skiffline/1", protocol::Extension{}},
        {"Skiffline/1 later=item window=256", greeting},  // what a later version adds
        {"Skiffline/2 window=256", std::nullopt},         // another version: not ours
        {"Other/1 window=256", std::nullopt},
        {"Skiffline/10", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(protocol::parseField(wire(c.field)), c.says);
        if (!c.says) continue;
        Bytes formatted = protocol::formatField(*c.says);
        ASSERT_EQ(formatted.back(), protocol::kSeparator);
        formatted.pop_back();
        EXPECT_EQ(protocol::parseField(formatted), c.says);
    }
    for (const char* malformed :
         {"Skiffline/1 window=0", "Skiffline/1 window=x", "Skiffline/1 chunk=32764",
          "Skiffline/1  window=1", "Skiffline/1 reason=r2", "Skiffline/1 reason=",
          "Skiffline/1 bytes=0", "Skiffline/1 bytes=1073741825", "Skiffline/1 confirm=0",
          "Skiffline/1 confirm=yes", "Skiffline/1 sha256=", "Skiffline/1 sha256=ba7816bf",
          "Skiffline/1 sha256=xa7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
          // A batch position from 1, within its count, the count within the bound.
          "Skiffline/1 batch=0/3", "Skiffline/1 batch=4/3", "Skiffline/1 batch=1/0",
          "Skiffline/1 batch=1/1000001", "Skiffline/1 batch=3", "Skiffline/1 batch=/3",
          "Skiffline/1 batch=1/", "Skiffline/1 batch=1/3/3", "Skiffline/1 batch=-1/3",
          // An offer of at least one byte, within the largest file; an answer from 0.
          "Skiffline/1 offset=0", "Skiffline/1 offset=9223372036854775808",
          "Skiffline/1 offset=", "Skiffline/1 offset=1e3", "Skiffline/1 from=-1",
          "Skiffline/1 from=", "Skiffline/1 from=99999999999999999999", "Skiffline/1 resume=0"}) {
        EXPECT_THROW(protocol::parseField(wire(malformed)), platform::Error) << malformed;
    }
}

// Everything the cutter gives for a stream fed in pieces of the given length, as text.
struct Feed {
    ReceiverCutter cutter;
    // The cutter does not keep the phase itself: drain() moves it on and passes it to each next()
    // call.
    Phase phase = Phase::AwaitingAnnouncement;
    std::uint64_t size = 0;
    std::uint64_t received = 0;
    std::vector<std::string> messages;

    void run(const Bytes& stream, std::size_t piece) {
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            const std::size_t n = std::min(piece, stream.size() - at);
            cutter.input().append(stream.data() + at, n);
            drain();
        }
    }
    void drain() {
        while (auto m = cutter.next(phase, size - received)) {
            switch (m->kind) {
                case Kind::Announcement:
                    messages.push_back("announce " + shown(m->first) + " " + shown(m->second));
                    size = std::stoull(shown(m->second));
                    phase = Phase::Receiving;
                    break;
                case Kind::Chunk:
                    messages.push_back("chunk " + shown(m->first));
                    received += m->first.size();
                    break;
                case Kind::EndOfFile:
                    messages.push_back(m->digest ? "eof " + hexOf(*m->digest) : "eof");
                    phase = Phase::Finished;
                    break;
                case Kind::Cancel:
                    messages.push_back("cancel");
                    break;
                case Kind::Switch:
                    messages.push_back("switch");
                    break;
                case Kind::Ignored:
                    messages.push_back("ignored");
                    break;
                case Kind::Start:
                    messages.push_back("start " + std::to_string(m->start));
                    received = m->start;
                    break;
            }
        }
    }
};

TEST(ReceiverCutter, CutsTheSameMessagesWhateverThePieces) {
    // Chunks hold separators and code-like bytes; an unknown code is skipped whole.
    const Bytes stream = wire(
        "777$010$dir/a.txt$10$Skiffline/1 chunk=4 window=8 batch=2/5$020$ab$c020$030$020$xy777$030$"
        "040$");
    const std::vector<std::string> expected = {"ignored",    "announce dir/a.txt 10",
                                               "chunk ab$c", "chunk 030$",
                                               "chunk xy",   "ignored",
                                               "eof",        "cancel"};
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
        Feed f;
        f.run(stream, piece);
        EXPECT_EQ(f.messages, expected) << "pieces of " << piece;
        EXPECT_EQ(f.cutter.chunkLength(), 4u);
        EXPECT_TRUE(f.cutter.senderSpeaksExtension());
        EXPECT_EQ(f.cutter.batch(), (protocol::BatchPosition{2, 5}));
    }
}

// A sender that said digest=sha256 ends with its digest: the end of file is whole only with it,
// wherever TCP cuts, and one without it is a fault.
TEST(ReceiverCutter, TheEndOfFileCarriesTheDigestItWasPromised) {
    const Bytes stream = wire(std::string("010$a$2$Skiffline/1 chunk=4 digest=sha256$020$ab030$"
                                          "Skiffline/1 sha256=") +
                              kAbcDigest + "$");
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
        Feed f;
        f.run(stream, piece);
        EXPECT_EQ(f.messages, (std::vector<std::string>{"announce a 2", "chunk ab",
                                                        std::string("eof ") + kAbcDigest}))
            << "pieces of " << piece;
        EXPECT_TRUE(f.cutter.senderDigests());
    }
    for (const char* wrong : {"030$777$", "030$Skiffline/1 window=3$", "030$Other/1 sha256=1$"}) {
        Feed f;
        f.run(wire("010$a$2$Skiffline/1 chunk=4 digest=sha256$020$ab"), 64);
        const Bytes end = wire(wrong);
        f.cutter.input().append(end.data(), end.size());
        EXPECT_THROW(f.drain(), platform::Error) << wrong;
    }
    // Without the promise a field after the end is no part of it.
    Feed f;
    f.run(wire("010$a$2$Skiffline/1 chunk=4$020$ab030$"), 64);
    EXPECT_EQ(f.messages.back(), "eof");
}

// After an offer of its first bytes the sender answers where its data starts, before any data
// message, wherever TCP cuts; the chunks after it are cut from there.
TEST(ReceiverCutter, TheAnswerToAnOfferComesFirst) {
    struct Case {
        const char* afterOffer;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"Skiffline/1 from=4$020$efgh020$ij030$",
         {"announce a 10", "start 4", "chunk efgh", "chunk ij", "eof"}},
        {"Skiffline/1 from=0$020$abcd020$efgh020$ij030$",
         {"announce a 10", "start 0", "chunk abcd", "chunk efgh", "chunk ij", "eof"}},
        {"040$", {"announce a 10", "cancel"}},
    };
    const Bytes announced = wire("010$a$10$Skiffline/1 chunk=4 resume=1$");
    for (const auto& c : cases) {
        const Bytes rest = wire(c.afterOffer);
        for (std::size_t piece = 1; piece <= rest.size(); ++piece) {
            Feed f;
            f.run(announced, announced.size());
            EXPECT_TRUE(f.cutter.senderTakesOffers());
            f.cutter.awaitStart(4);
            f.run(rest, piece);
            EXPECT_EQ(f.messages, c.messages) << c.afterOffer << " in pieces of " << piece;
        }
    }
    // Data before the answer, an answer of another offset, or no answer at all: a fault.
    for (const char* wrong : {"020$efgh", "Skiffline/1 from=5$", "Skiffline/1 window=3$",
                              "Skiffline/1$", "Other/1 from=4$", "777$"}) {
        Feed f;
        f.run(announced, announced.size());
        f.cutter.awaitStart(4);
        EXPECT_THROW(f.run(wire(wrong), 64), platform::Error) << wrong;
    }
    Feed plain;
    plain.run(wire("010$a$10$Skiffline/1 chunk=4$"), 64);
    EXPECT_FALSE(plain.cutter.senderTakesOffers());
}

// The switch ends at its field's separator, in whatever pieces it comes; what follows it is the
// handshake's, left in the queue for TLS.
TEST(ReceiverCutter, TheSwitchToTlsIsCutAtItsFieldOnlyWhereItWasOffered) {
    const Bytes handshake{0x16, 0x03, 0x01, 0x00, 0xA7, '0', '1', '0'};
    Bytes stream = wire("050$Skiffline/1 tls=1$");
    stream.insert(stream.end(), handshake.begin(), handshake.end());
    for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, stream.size()}) {
        SCOPED_TRACE(piece);
        ReceiverCutter cutter;
        cutter.setSwitchOffered(true);
        std::optional<ReceiverCutter::Message> m;
        std::size_t at = 0;
        while (!m && at < stream.size()) {
            const std::size_t n = std::min(piece, stream.size() - at);
            cutter.input().append(stream.data() + at, n);
            at += n;
            m = cutter.next(Phase::AwaitingAnnouncement, 0);
        }
        ASSERT_TRUE(m);
        EXPECT_EQ(m->kind, Kind::Switch);
        cutter.input().append(stream.data() + at, stream.size() - at);
        const auto left = cutter.input().bytes();
        EXPECT_EQ(Bytes(left.begin(), left.end()), handshake);
    }
    Feed notOffered;
    notOffered.run(wire("050$010$a$1$"), 3);
    EXPECT_EQ(notOffered.messages, (std::vector<std::string>{"ignored", "announce a 1"}));
    for (const char* broken : {"050$Skiffline/1 window=4$", "050$999$", "050$Other/1 tls=1$"}) {
        ReceiverCutter cutter;
        cutter.setSwitchOffered(true);
        const Bytes bytes = wire(broken);
        cutter.input().append(bytes.data(), bytes.size());
        EXPECT_THROW(cutter.next(Phase::AwaitingAnnouncement, 0), platform::Error) << broken;
    }
}

// Size 0 still takes one data message, which has no bytes after its code, hence "chunk " with
// nothing behind it. With nothing left to receive, the chunk's end is known even when no length
// was stated.
TEST(ReceiverCutter, EmptyFileIsOneEmptyChunk) {
    for (const char* stream : {"010$e$0$Skiffline/1 chunk=1$020$030$", "010$e$0$020$030$"}) {
        Feed f;
        f.run(wire(stream), 1);
        EXPECT_EQ(f.messages, (std::vector<std::string>{"announce e 0", "chunk ", "eof"}));
    }
}

// A sender of the base protocol: an unknown code after its announcement is passed over, not
// taken for a chunk length; a field of another tag too.
TEST(ReceiverCutter, ABaseSenderStatesNoLength) {
    Feed f;
    f.run(wire("010$a.bin$1500$Other/2 x=1$777$"), 1);
    // The foreign field gives no message of its own; "ignored" stands for the 777 code.
    EXPECT_EQ(f.messages, (std::vector<std::string>{"announce a.bin 1500", "ignored"}));
    EXPECT_FALSE(f.cutter.senderSpeaksExtension());
    // Zero means that no chunk length is known yet.
    EXPECT_EQ(f.cutter.chunkLength(), 0u);
}

TEST(ReceiverCutter, ACancelAheadIsFoundPastWholeChunks) {
    Feed f;
    f.run(wire("010$a$12$Skiffline/1 chunk=4$"), 64);
    f.cutter.input().append(wire("020$ab$c040$").data(), 12);
    EXPECT_TRUE(f.cutter.cancelAhead(Phase::Receiving, 12));
    Feed g;
    g.run(wire("010$a$12$Skiffline/1 chunk=4$"), 64);
    g.cutter.input().append(wire("020$040$").data(), 8);
    EXPECT_FALSE(g.cutter.cancelAhead(Phase::Receiving, 12)) << "040 as a chunk's bytes";
}

// A sender of the base protocol sends nothing after its first chunk but its cancel: where only
// the cancel can follow, the chunk ends there; where the chunk's own bytes may end in 040, the
// connection settling (quiet, or closed by the sender) makes them the cancel.
TEST(ReceiverCutter, ACancelBehindAFirstChunkOfUnknownLength) {
    struct Case {
        const char* announcement;
        std::size_t chunk;
        bool needsSettling;
    };
    const Case cases[] = {
        {"010$a$12$", 12, false},         // the whole file and the cancel
        {"010$a$100000$", 32763, false},  // the longest chunk a packet holds and the cancel
        {"010$a$12$", 8, true},           // a shorter chunk
        {"010$a$12$", 0, true},           // an empty one
        {"010$a$14$", 12, false},         // not all of it fits the file: 12 and the cancel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.announcement) + " " + std::to_string(c.chunk));
        Feed f;
        f.run(wire(c.announcement), 64);
        Bytes bytes = wire("020$");
        bytes.insert(bytes.end(), c.chunk, 'x');
        const Bytes cancel = wire("040$");
        bytes.insert(bytes.end(), cancel.begin(), cancel.end());
        f.cutter.input().append(bytes.data(), bytes.size());
        EXPECT_EQ(f.cutter.cancelAhead(Phase::Receiving, f.size), !c.needsSettling);
        if (c.needsSettling) {
            EXPECT_FALSE(f.cutter.next(Phase::Receiving, f.size)) << "held, not taken";
            EXPECT_TRUE(f.cutter.waitingForQuiet());
            f.cutter.quietElapsed();
            EXPECT_TRUE(f.cutter.cancelAhead(Phase::Receiving, f.size));
        }
        EXPECT_EQ(f.cutter.cancelWasAmbiguous(), c.needsSettling);
        // Cut the same way without the look-ahead: the chunk, then the cancel.
        f.drain();
        EXPECT_EQ(f.messages,
                  (std::vector<std::string>{"announce a " + std::to_string(f.size),
                                            "chunk " + std::string(c.chunk, 'x'), "cancel"}));
    }
}

// A chunk of known length that stops at 040 and stays so was cut short by the sender's cancel.
TEST(ReceiverCutter, AChunkCutShortByACancel) {
    Feed f;
    f.run(wire("010$a$12$Skiffline/1 chunk=8$020$abc040$"), 64);
    EXPECT_EQ(f.messages.size(), 1u);
    EXPECT_FALSE(f.cutter.cancelAhead(Phase::Receiving, 12)) << "its bytes may go on";
    EXPECT_TRUE(f.cutter.waitingForQuiet());
    f.cutter.quietElapsed();
    EXPECT_TRUE(f.cutter.cancelAhead(Phase::Receiving, 12));
    f.drain();
    EXPECT_EQ(f.messages.back(), "cancel");
}

// The look-ahead goes on from where it stopped: a flood of codes costs each byte once, and a
// cancel behind it is still found.
TEST(ReceiverCutter, AFloodOfCodesIsCutOnce) {
    Feed f;
    f.run(wire("010$a$12$Skiffline/1 chunk=4$"), 64);
    Bytes flood;
    for (int i = 0; i < 160000; ++i) {
        const Bytes code = wire("777$");
        flood.insert(flood.end(), code.begin(), code.end());
    }
    // All of it arrived at once, and is taken the way FileIN takes it.
    f.cutter.input().append(flood.data(), flood.size());
    std::size_t ignored = 0;
    while (!f.cutter.cancelAhead(Phase::Receiving, 12)) {
        const auto m = f.cutter.next(Phase::Receiving, 12);
        if (!m) break;
        ASSERT_EQ(m->kind, Kind::Ignored);
        ++ignored;
    }
    f.cutter.input().append(flood.data(), flood.size());
    f.cutter.input().append(wire("040$").data(), 4);
    EXPECT_TRUE(f.cutter.cancelAhead(Phase::Receiving, 12));
    while (f.cutter.next(Phase::Receiving, 12)->kind == Kind::Ignored) ++ignored;
    EXPECT_EQ(ignored, 2 * 160000u);
}

TEST(ReceiverCutter, WithoutALengthTheFirstChunkWaitsForQuiet) {
    Feed f;
    f.run(wire("010$a$10$020$abc"), 2);
    // The one message is the announcement. "abc" is held back, since ten bytes are due and nothing
    // tells whether the chunk ends there.
    EXPECT_EQ(f.messages.size(), 1u);
    EXPECT_TRUE(f.cutter.waitingForQuiet());
    f.cutter.input().append(wire("d").data(), 1);
    f.drain();
    EXPECT_EQ(f.messages.size(), 1u) << "more bytes restart the wait";
    // The silence marks the chunk's end: all four bytes held so far become the first chunk, and 4
    // becomes the length for those that follow.
    f.cutter.quietElapsed();
    f.drain();
    EXPECT_EQ(f.messages.back(), "chunk abcd");
    EXPECT_EQ(f.cutter.chunkLength(), 4u);
    // Later chunks are cut by the learnt length, the last by what remains.
    f.run(wire("020$efgh020$ij030$"), 1);
    EXPECT_EQ(f.messages, (std::vector<std::string>{"announce a 10", "chunk abcd", "chunk efgh",
                                                    "chunk ij", "eof"}));
}

// The three bytes after the code are all that the file lacks, so the chunk's end is certain
// without a pause.
TEST(ReceiverCutter, WithoutALengthAWholeFileInOneChunkNeedsNoWait) {
    Feed f;
    f.run(wire("010$a$3$020$xyz"), 1);
    EXPECT_EQ(f.messages.back(), "chunk xyz");
    EXPECT_FALSE(f.cutter.waitingForQuiet());
}

struct Broken {
    const char* stream;
    const char* why;
    bool mismatch;  // a size mismatch rather than a protocol failure
    // One byte at a time unless a case depends on bytes arriving together. "xyzw" does: fed
    // singly, "xyz" would already complete the three-byte file before "w" came.
    std::size_t piece = 1;
};

TEST(ReceiverCutter, BytesThatFitNoMessageFail) {
    // In the first mismatch case the chunks "xy" and "z" fill the three announced bytes, so the
    // third data code is one too many. An empty file has used up its single chunk in the same way.
    const Broken cases[] = {
        {"01x$", "no separator after three code bytes", false},
        {"0a$b", "separator too early", false},
        {"020$", "data before any announcement", false},
        {"030$", "end of file before any announcement", false},
        {"010$a$3$Skiffline/1 chunk=1$020$xyz010$", "second announcement", false},
        {"010$a$3$1$020$xyz", "the old chunk length field is no message", false},
        {"010$a$3$Skiffline/1 chunk=0$", "chunk length 0", false},
        {"010$a$3$Skiffline/1 chunk=40000$", "chunk length out of range", false},
        {"010$a$3$Skiffline/1 chunk=2$020$xy020$z020$", "a chunk past the announced size", true},
        {"010$a$0$Skiffline/1 chunk=5$020$020$", "a second chunk of an empty file", true},
        {"010$a$3$020$xyzw", "an unsized first chunk longer than the file", true, 64},
        {"010$a$3$Skiffline/1 chunk=2$020$xyQQQQ", "garbage after a chunk", false},
        {"010$a$3$Skiffline/1 chunk=2$020$xySkiffline/1$", "a field after a chunk", false},
    };
    for (const auto& c : cases) {
        Feed f;
        const auto e = platform::testing::errorOf([&] { f.run(wire(c.stream), c.piece); });
        ASSERT_TRUE(e) << c.why << ": accepted";
        EXPECT_EQ(e->number(), platform::kObjectErrorBase) << c.why;
        // Both kinds of failure carry the same error number, so the description is what tells them
        // apart.
        const bool isMismatch = e->description().find(u"Protocol failure") == std::u16string::npos;
        EXPECT_EQ(isMismatch, c.mismatch) << c.why;
    }
}

// Neither name is closed by a separator. One byte over the limit must fail at once, without
// waiting for an end that may never come; at exactly the limit the separator can still be the next
// byte, so the cutter waits.
TEST(ReceiverCutter, AnnouncementLimits) {
    Feed f;
    Bytes longName = wire("010$");
    longName.insert(longName.end(), protocol::kMaxNameBytes + 1, 'n');
    EXPECT_THROW(f.run(longName, 4096), platform::Error);
    Feed g;
    Bytes fits = wire("010$");
    fits.insert(fits.end(), protocol::kMaxNameBytes, 'n');
    g.run(fits, 4096);
    EXPECT_TRUE(g.messages.empty()) << "a name of the limit's length may still end";
}

namespace sender {

using Kind = SenderCutter::Kind;

// What the sender's cutter gives for a stream fed in pieces, as text.
std::vector<std::string> cut(const Bytes& stream, std::size_t piece, bool waitOver = false,
                             bool takesOffers = false) {
    SenderCutter cutter;
    cutter.setTakesOffers(takesOffers);
    std::vector<std::string> out;
    bool greeted = false;
    const auto drain = [&] {
        while (auto m = cutter.next(!greeted)) {
            std::string line = m->kind == Kind::Greeting          ? "greeting"
                               : m->kind == Kind::DataRequest     ? "request"
                               : m->kind == Kind::Acknowledgement ? "ack"
                               : m->kind == Kind::Stored          ? "stored"
                               : m->kind == Kind::Cancel          ? "cancel"
                                                                  : "ignored";
            if (m->extension && m->extension->offset != 0) {
                line += " offer " + std::to_string(m->extension->offset) + " " +
                        (m->extension->sha256 ? hexOf(*m->extension->sha256) : "-");
            } else if (m->extension) {
                line += " window=" + std::to_string(m->extension->window);
                if (!m->extension->reason.empty())
                    line += " " + m->extension->reason + ":" +
                            platform::text::toUtf8(m->extension->text);
            }
            if (m->kind == Kind::Greeting) greeted = true;
            out.push_back(line);
        }
    };
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        cutter.input().append(stream.data() + at, std::min(piece, stream.size() - at));
        drain();
    }
    if (waitOver && cutter.waitingForField()) {
        cutter.fieldWaitElapsed();
        drain();
    }
    return out;
}

TEST(SenderCutter, GreetingsWithAndWithoutTheirField) {
    using Lines = std::vector<std::string>;
    const Bytes ours = wire("010$Skiffline/1 window=256$020$999$999$030$");
    for (std::size_t piece = 1; piece <= ours.size(); ++piece) {
        EXPECT_EQ(cut(ours, piece),
                  (Lines{"greeting window=256", "request", "ack", "ack", "stored"}))
            << "pieces of " << piece;
    }
    // A bare greeting: what follows it tells, or the wait for its field ends.
    EXPECT_EQ(cut(wire("010$020$"), 8), (Lines{"greeting", "request"}));
    EXPECT_EQ(cut(wire("010$"), 4), Lines{}) << "waits for what follows";
    EXPECT_EQ(cut(wire("010$"), 4, true), Lines{"greeting"});
    EXPECT_EQ(cut(wire("010$Other/3 x$"), 64), Lines{"greeting"}) << "a field that is not ours";
    // A 010 after the greeting is no greeting; fields elsewhere are passed over.
    EXPECT_EQ(cut(wire("010$Skiffline/1$010$Skiffline/1 window=3$777$"), 1),
              (Lines{"greeting window=0", "ignored", "ignored"}));
}

TEST(SenderCutter, ACancelIsTakenAtOnceWithTheReasonThatCameWithIt) {
    using Lines = std::vector<std::string>;
    // All bytes are present in one piece, so the reason is attached to the cancel. In the case
    // after this one, the first piece of 12 bytes ends exactly behind "040$"; the cancel goes out
    // bare, and its field, arriving later, adds no line.
    EXPECT_EQ(cut(wire("010$020$040$Skiffline/1 reason=refused text=it already exists$"), 64),
              (Lines{"greeting", "request", "cancel window=0 refused:it already exists"}));
    // In pieces, the cancel does not wait for its field.
    EXPECT_EQ(cut(wire("010$020$040$Skiffline/1 reason=refused$"), 12),
              (Lines{"greeting", "request", "cancel"}));
    EXPECT_EQ(cut(wire("010$020$040$"), 1), (Lines{"greeting", "request", "cancel"}));
    // Even when what follows it is no field of ours: the cancel first, then the failure.
    SenderCutter cutter;
    // The field is longer than allowed and has no separator, so it can be refused without waiting
    // for more.
    Bytes overlong = wire("040$");
    overlong.insert(overlong.end(), protocol::kMaxFieldBytes + 8, 'x');
    cutter.input().append(overlong.data(), overlong.size());
    const auto m = cutter.next(false);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, Kind::Cancel);
    // The failure belongs to the second call. Had the first one raised it, the peer's cancel would
    // have been lost.
    EXPECT_THROW(cutter.next(false), platform::Error);
}

// Whether a cancel stands among the whole messages that have arrived, past acknowledgements,
// codes to pass over and fields.
TEST(SenderCutter, ACancelAheadIsFoundPastWholeMessages) {
    const std::pair<const char*, bool> cases[] = {
        {"999$999$040$", true},
        {"999$777$Other/2 x$040$Skiffline/1 reason=failed$", true},
        {"999$999$", false},
        {"999$04", false},             // not whole yet
        {"999$Skiffline/1 x", false},  // a field not ended yet
        {"QQQQ040$", false},           // bytes that are no message come first
        {"", false},
    };
    for (const auto& [stream, ahead] : cases) {
        SenderCutter cutter;
        const Bytes bytes = wire(stream);
        cutter.input().append(bytes.data(), bytes.size());
        EXPECT_EQ(cutter.cancelAhead(), ahead) << stream;
    }
}

// An offer to resume is a field of its own before the data request, and comes with it, wherever
// TCP cuts; one that is malformed fails a sender that takes offers.
TEST(SenderCutter, AnOfferComesWithTheDataRequest) {
    using Lines = std::vector<std::string>;
    const Bytes stream = wire(std::string("010$Skiffline/1 window=3$Skiffline/1 offset=7 sha256=") +
                              kAbcDigest + "$020$999$");
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
        EXPECT_EQ(cut(stream, piece, false, true),
                  (Lines{"greeting window=3", std::string("request offer 7 ") + kAbcDigest, "ack"}))
            << "pieces of " << piece;
    }
    // The offer belongs to the next message only.
    EXPECT_EQ(
        cut(wire(std::string("010$020$Skiffline/1 offset=7 sha256=") + kAbcDigest + "$999$020$"),
            64, false, true),
        (Lines{"greeting", "request", "ack", "request"}));
    for (const char* malformed :
         {"Skiffline/1 offset=7 sha256=ab$020$", "Skiffline/1 offset=0$020$"}) {
        const Bytes bytes = wire(std::string("010$Skiffline/1$") + malformed);
        EXPECT_THROW(cut(bytes, 64, false, true), platform::Error) << malformed;
        EXPECT_EQ(cut(bytes, 64), (Lines{"greeting window=0", "request"}))
            << "passed over by a sender that takes none";
    }
}

TEST(SenderCutter, BytesThatFitNoMessageFail) {
    // "0101" has a digit where the separator must stand, and window=0 is refused inside a greeting
    // just as parseField refuses it alone.
    for (const char* stream : {"01x$", "0101", "010$Skiffline/1 window=0$", "999$ab"}) {
        Bytes bytes = wire(stream);
        // Compared as text, since comparing the bare pointers would compare addresses.
        if (std::string_view(stream) == "999$ab")
            bytes.insert(bytes.end(), protocol::kMaxFieldBytes + 2, 'c');  // a field with no end
        EXPECT_THROW(cut(bytes, bytes.size()), platform::Error) << stream;
    }
}

}  // namespace sender

}  // namespace
}  // namespace skiffline
