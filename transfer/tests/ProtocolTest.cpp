#include <gtest/gtest.h>

#include <string>

#include "transfer/Protocol.h"
#include "transfer/ReceiverCutter.h"

namespace skiffline {
namespace {

using Bytes = protocol::Bytes;
using Kind = ReceiverCutter::Kind;
using Phase = ReceiverCutter::Phase;

Bytes wire(std::string_view text) {
    // '$' stands for the separator byte 0xA7 in these tables.
    Bytes out;
    for (const char c : text)
        out.push_back(c == '$' ? protocol::kSeparator : static_cast<std::uint8_t>(c));
    return out;
}

std::string shown(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (const auto b : bytes)
        out.push_back(b == protocol::kSeparator ? '$' : static_cast<char>(b));
    return out;
}

TEST(Messages, ExactBytes) {
    const auto greeting = protocol::codeMessage(protocol::kGreetingOrAnnouncement);
    EXPECT_EQ(Bytes(greeting.begin(), greeting.end()), (Bytes{'0', '1', '0', 0xA7}));
    EXPECT_EQ(shown(protocol::codeMessage(protocol::kDataRequestOrData)), "020$");
    EXPECT_EQ(shown(protocol::codeMessage(protocol::kEndOfFile)), "030$");
    EXPECT_EQ(shown(protocol::codeMessage(protocol::kCancel)), "040$");
    EXPECT_EQ(shown(protocol::codeMessage(protocol::kAcknowledgement)), "999$");
    EXPECT_EQ(shown(protocol::announcement(u"a.txt", 1500, 1024)), "010$a.txt$1500$1024$");
    EXPECT_EQ(shown(protocol::announcement(u"e", 0, 1)), "010$e$0$1$");
    // Names travel in the code page: one byte per character.
    EXPECT_EQ(protocol::announcement(u"\u00E9\u20AC", 1, 1),
              (Bytes{'0', '1', '0', 0xA7, 0xE9, 0x80, 0xA7, '1', 0xA7, '1', 0xA7}));
}

// Everything the cutter gives for a stream fed in pieces of the given length, as text.
struct Feed {
    ReceiverCutter cutter;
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
                    messages.push_back("eof");
                    phase = Phase::Finished;
                    break;
                case Kind::Cancel:
                    messages.push_back("cancel");
                    break;
                case Kind::Ignored:
                    messages.push_back("ignored");
                    break;
            }
        }
    }
};

TEST(ReceiverCutter, CutsTheSameMessagesWhateverThePieces) {
    // Chunks hold separators and code-like bytes; an unknown code is skipped whole.
    const Bytes stream = wire("777$010$dir/a.txt$10$4$020$ab$c020$030$020$xy777$030$040$");
    const std::vector<std::string> expected = {"ignored",    "announce dir/a.txt 10",
                                               "chunk ab$c", "chunk 030$",
                                               "chunk xy",   "ignored",
                                               "eof",        "cancel"};
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
        Feed f;
        f.run(stream, piece);
        EXPECT_EQ(f.messages, expected) << "pieces of " << piece;
        EXPECT_EQ(f.cutter.chunkLength(), 4u);
    }
}

TEST(ReceiverCutter, EmptyFileIsOneEmptyChunk) {
    Feed f;
    f.run(wire("010$e$0$1$020$030$"), 1);
    EXPECT_EQ(f.messages, (std::vector<std::string>{"announce e 0", "chunk ", "eof"}));
}

TEST(ReceiverCutter, WithoutALengthTheFirstChunkWaitsForQuiet) {
    Feed f;
    f.run(wire("010$a$10$020$abc"), 2);
    EXPECT_EQ(f.messages.size(), 1u);
    EXPECT_TRUE(f.cutter.waitingForQuiet());
    f.cutter.input().append(wire("d").data(), 1);
    f.drain();
    EXPECT_EQ(f.messages.size(), 1u) << "more bytes restart the wait";
    f.cutter.quietElapsed();
    f.drain();
    EXPECT_EQ(f.messages.back(), "chunk abcd");
    EXPECT_EQ(f.cutter.chunkLength(), 4u);
    // Later chunks are cut by the learnt length, the last by what remains.
    f.run(wire("020$efgh020$ij030$"), 1);
    EXPECT_EQ(f.messages, (std::vector<std::string>{"announce a 10", "chunk abcd", "chunk efgh",
                                                    "chunk ij", "eof"}));
}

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
    std::size_t piece = 1;
};

TEST(ReceiverCutter, BytesThatFitNoMessageFail) {
    const Broken cases[] = {
        {"01x$", "no separator after three code bytes", false},
        {"0a$b", "separator too early", false},
        {"020$", "data before any announcement", false},
        {"030$", "end of file before any announcement", false},
        {"010$a$3$1$020$xyz010$", "second announcement", false},
        {"010$a$3$0$xx", "chunk length 0 reads as the start of a message", false},
        {"010$a$3$123456$", "chunk length too long", false},
        {"010$a$3$40000$", "chunk length out of range", false},
        {"010$a$3$2$020$xy020$z020$", "a chunk past the announced size", true},
        {"010$a$0$5$020$020$", "a second chunk of an empty file", true},
        {"010$a$3$020$xyzw", "an unsized first chunk longer than the file", true, 64},
        {"010$a$3$2$020$xyQQQQ", "garbage after a chunk", false},
    };
    for (const auto& c : cases) {
        Feed f;
        try {
            f.run(wire(c.stream), c.piece);
            ADD_FAILURE() << c.why << ": accepted";
        } catch (const platform::Error& e) {
            EXPECT_EQ(e.number(), platform::kObjectErrorBase) << c.why;
            const bool isMismatch =
                e.description().find(u"Protocol failure") == std::u16string::npos;
            EXPECT_EQ(isMismatch, c.mismatch) << c.why;
        }
    }
}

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

}  // namespace
}  // namespace skiffline
