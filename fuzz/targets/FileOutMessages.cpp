// FileOUT fed arbitrary bytes by the receiver's end of a loopback connection, in arbitrary
// pieces. Every message to the sender is four bytes, so what it must send back follows from
// the codes alone, however the bytes were cut: the announcement after the greeting, one chunk
// after the data request and after each acknowledgement (never a second one unacknowledged),
// the end of file after the last, the cancel when the bytes are no message. The target keeps a
// model of that and holds FileOUT's bytes and events to it exactly.
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz/Loopback.h"
#include "transfer/FileOUT.h"
#include "transfer/Protocol.h"

namespace {

using fuzz::Bytes;
namespace protocol = skiffline::protocol;

const Bytes kCancel{'0', '4', '0', protocol::kSeparator};

// What FileOUT must send and raise for the codes it receives.
struct Model {
    enum class Phase { Connecting, Announced, Waiting, Complete, Stopped };
    Phase phase = Phase::Connecting;
    Bytes file;
    std::size_t chunkLength = 0;
    std::size_t sent = 0;
    bool last = false;
    Bytes output;
    std::vector<std::string> events;
    bool abandoned = false;

    void sendChunk() {
        const std::size_t n = std::min(chunkLength, file.size() - sent);
        last = file.size() - sent <= chunkLength;
        output.insert(output.end(), {'0', '2', '0', protocol::kSeparator});
        output.insert(output.end(), file.begin() + static_cast<std::ptrdiff_t>(sent),
                      file.begin() + static_cast<std::ptrdiff_t>(sent + n));
        sent += n;
        phase = Phase::Waiting;
        events.push_back("Transfered");
    }

    // One four-byte group; false once FileOUT has given up on the connection.
    bool take(const std::uint8_t* g) {
        const auto code = protocol::codeOf(std::span<const std::uint8_t, 4>(g, 4));
        if (!code) {
            // Bytes that are no message end a transfer under way with a cancel to the peer and
            // the connection closed; after the transfer they are passed over, and what follows
            // them waits for the next bytes to arrive, so the model ends here.
            if (phase == Phase::Complete || phase == Phase::Stopped) return false;
            output.insert(output.end(), kCancel.begin(), kCancel.end());
            events.push_back("SockError");
            abandoned = true;
            return false;
        }
        if (*code == protocol::kGreetingOrAnnouncement && phase == Phase::Connecting) {
            events.push_back("Connected");
            const auto a = protocol::announcement(u"received.bin", file.size(),
                                                  static_cast<std::uint32_t>(chunkLength));
            output.insert(output.end(), a.begin(), a.end());
            phase = Phase::Announced;
        } else if (*code == protocol::kDataRequestOrData && phase == Phase::Announced) {
            sent = 0;
            sendChunk();
        } else if (*code == protocol::kAcknowledgement && phase == Phase::Waiting) {
            if (!last) {
                sendChunk();
            } else {
                output.insert(output.end(), {'0', '3', '0', protocol::kSeparator});
                events.push_back("FileComplete");
                phase = Phase::Complete;
            }
        } else if (*code == protocol::kCancel) {
            events.push_back("Canceled");
            phase = Phase::Stopped;
        }
        return true;
    }
};

struct Setup {
    fuzz::Folder folder;
    std::filesystem::path file;
    Setup() {
        fuzz::ensureApplication();
        fuzz::reports();
        file = folder.path() / "sent.bin";
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static Setup setup;
    fuzz::Input input(bytes, size);
    Model model;
    model.chunkLength = 1 + input.byte() % 64;
    model.file = input.shortPiece();
    {
        std::ofstream out(setup.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(model.file.data()),
                  static_cast<std::streamsize>(model.file.size()));
    }

    fuzz::RawPeer peer;
    const int port = peer.listen();
    std::vector<std::string> events;
    {
        skiffline::FileOUT out;
        out.Connected.connect([&] { events.push_back("Connected"); });
        out.FileComplete.connect([&] { events.push_back("FileComplete"); });
        out.SockError.connect([&](std::u16string&) { events.push_back("SockError"); });
        out.Transfered.connect(
            [&](std::int32_t&, std::u16string&) { events.push_back("Transfered"); });
        out.Canceled.connect([&] { events.push_back("Canceled"); });
        out.setLocalFile(fuzz::u16(setup.file));
        out.setRemoteFile(u"received.bin");
        out.setRemoteIP(u"127.0.0.1");
        out.setRemotePort(port);
        out.setPacketSize(static_cast<std::int16_t>(model.chunkLength + 4));
        out.Connect();
        FUZZ_CHECK(fuzz::pumpUntil([&] { return peer.accepted(); }, 5000));

        // The receiver's bytes in pieces; the model sees the same stream in four-byte groups.
        Bytes stream;
        std::size_t modelled = 0;
        bool going = true;
        while (!input.empty() && going) {
            const Bytes piece = input.piece(1 + input.byte() % 16);
            stream.insert(stream.end(), piece.begin(), piece.end());
            while (going && stream.size() - modelled >= 4) {
                going = model.take(stream.data() + modelled);
                modelled += 4;
            }
            if (!peer.send(piece)) break;
            // FileOUT has answered everything so far once its bytes match the model's.
            fuzz::pumpUntil([&] { return peer.received().size() >= model.output.size(); }, 2000);
        }
        fuzz::pumpUntil([&] { return peer.received().size() >= model.output.size(); }, 2000);
        fuzz::settle();
        FUZZ_CHECK(peer.received() == model.output);
        if (events != model.events) {
            for (const auto& e : events) std::fprintf(stderr, "raised: %s\n", e.c_str());
            for (const auto& e : model.events) std::fprintf(stderr, "model:  %s\n", e.c_str());
        }
        FUZZ_CHECK(events == model.events);
        // Given up on: the connection is closed.
        if (model.abandoned) {
            FUZZ_CHECK(fuzz::pumpUntil([&] { return peer.closedByOther(); }, 2000));
        }
        out.Disconnect();
    }
    fuzz::settle();
    fuzz::reports().reports.clear();
    fuzz::reports().pending.clear();
    return 0;
}
