// FileOUT fed arbitrary bytes by the receiver's end of a loopback connection, in arbitrary
// pieces. What it must send back follows from the messages alone, however the bytes were cut: the
// announcement after the greeting (with our extension field when the greeting carried ours), one
// chunk after the data request, or as many as the receiver's window allows, and one more for
// each acknowledgement (never more unacknowledged, and none for the acknowledgements in front of
// a cancel that came with them), the end of file after the last, FileComplete then or, from a
// receiver that offered to confirm, on its word, the cancel when the bytes are no message. An
// offer to resume (a field before the data request) is answered with where the data starts: at
// the offer's length when its digest is that of the file's first bytes, else at 0; an offer
// beyond the file or without its digest is a fault. The
// target keeps a model of that, on the protocol's own cutter for the sender, and holds FileOUT's
// bytes and events to it exactly.
#include <QCryptographicHash>
#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "fuzz/Loopback.h"
#include "transfer/FileOUT.h"
#include "transfer/Protocol.h"
#include "transfer/SenderCutter.h"

namespace {

using fuzz::Bytes;
namespace protocol = skiffline::protocol;
using skiffline::SenderCutter;
using skiffline::Sha256Digest;

const Bytes kCancel{'0', '4', '0', protocol::kSeparator};

// What FileOUT must send and raise for the bytes it receives.
struct Model {
    enum class Phase { Connecting, Announced, Sending, Committing, Complete, Stopped };
    SenderCutter cutter;
    Phase phase = Phase::Connecting;
    Bytes file;
    std::size_t chunkLength = 0;
    std::size_t chunks = 0, sentChunks = 0, acknowledged = 0;
    std::size_t start = 0;  // where the data starts, after an offer to resume
    std::uint32_t window = 1;
    bool confirms = false;
    bool digests = false;  // the receiver offered to check the copy
    bool cancelAhead = false;
    Bytes output;
    std::vector<std::string> events;
    bool abandoned = false, over = false;
    bool takesOffers = false;            // the announcement said resume=1
    bool acknowledgementsTaken = false;  // in the read being taken
    bool switched = false;  // to TLS: FileOUT's bytes from here on are TLS records

    void sendChunk() {
        const std::size_t at = start + sentChunks * chunkLength;
        const std::size_t n = std::min(chunkLength, file.size() - at);
        output.insert(output.end(), {'0', '2', '0', protocol::kSeparator});
        output.insert(output.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                      file.begin() + static_cast<std::ptrdiff_t>(at + n));
        ++sentChunks;
        events.push_back("Transfered");
    }
    // The file's SHA-256, by Qt's own implementation rather than the library's.
    Sha256Digest fileDigest(std::size_t length = SIZE_MAX) const {
        const QByteArray hash = QCryptographicHash::hash(
            QByteArrayView(reinterpret_cast<const char*>(file.data()),
                           static_cast<qsizetype>(std::min(length, file.size()))),
            QCryptographicHash::Sha256);
        Sha256Digest d{};
        std::copy(hash.begin(), hash.end(), d.begin());
        return d;
    }
    void sendWhileTheWindowAllows() {
        while (sentChunks < chunks && sentChunks - acknowledged < window) sendChunk();
    }
    void endOfFile() {
        const auto end = protocol::endOfFile(digests ? std::optional(fileDigest()) : std::nullopt);
        output.insert(output.end(), end.begin(), end.end());
        if (confirms) {
            phase = Phase::Committing;
        } else {
            events.push_back("FileComplete");
            phase = Phase::Complete;
        }
    }
    // Bytes that do not add up end a transfer under way with a cancel and the connection closed.
    void fail() {
        over = true;
        if (phase == Phase::Complete || phase == Phase::Stopped) return;
        output.insert(output.end(), kCancel.begin(), kCancel.end());
        events.push_back("SockError");
        abandoned = true;
    }
    // The answer to an offer to resume, or false for an offer that is a fault.
    bool answer(const protocol::Extension& offer) {
        if (offer.offset == 0 || !offer.sha256 || offer.offset > file.size()) return false;
        start = fileDigest(offer.offset) == *offer.sha256 ? offer.offset : 0;
        const auto a = protocol::resumeAnswer(start);
        output.insert(output.end(), a.begin(), a.end());
        return true;
    }

    void act(const SenderCutter::Message& m) {
        using Kind = SenderCutter::Kind;
        if (m.kind == Kind::Greeting && phase == Phase::Connecting && m.extension &&
            m.extension->tls) {
            // The switch, then the handshake, which is TLS's to judge: the model ends here.
            const auto switchMessage = protocol::switchToTls();
            output.insert(output.end(), switchMessage.begin(), switchMessage.end());
            switched = over = true;
        } else if (m.kind == Kind::Greeting && phase == Phase::Connecting) {
            events.push_back("Connected");
            if (m.extension) {
                const std::uint32_t inChunks =
                    m.extension->bytes != 0
                        ? m.extension->bytes / static_cast<std::uint32_t>(chunkLength + 4)
                        : m.extension->window;
                window = std::clamp<std::uint32_t>(inChunks, 1, protocol::kMaxWindow);
                confirms = m.extension->confirm;
                digests = m.extension->digest;
                cutter.setStoredCarriesDigest(digests && confirms);
                cutter.setTakesOffers(true);
                takesOffers = true;
            }
            const auto a = m.extension
                               ? protocol::announcement(u"received.bin", file.size(),
                                                        static_cast<std::uint32_t>(chunkLength),
                                                        window, {}, digests, true)
                               : protocol::announcement(u"received.bin", file.size());
            output.insert(output.end(), a.begin(), a.end());
            phase = Phase::Announced;
        } else if (m.kind == Kind::DataRequest && phase == Phase::Announced) {
            // Only a receiver that greeted with our field was asked for offers.
            if (m.extension && (!takesOffers || !answer(*m.extension))) return fail();
            const std::size_t rest = file.size() - start;
            chunks = file.empty() ? 1 : (rest + chunkLength - 1) / chunkLength;
            phase = Phase::Sending;
            if (chunks == 0) return endOfFile();  // the receiver holds it all
            sendWhileTheWindowAllows();
        } else if (m.kind == Kind::Acknowledgement && phase == Phase::Sending &&
                   acknowledged < sentChunks) {
            // Counted only: the acknowledgements of one read let their chunks go together, once
            // the read is taken.
            ++acknowledged;
            acknowledgementsTaken = true;
        } else if (m.kind == Kind::Stored && phase == Phase::Committing) {
            // A receiver that checks the copy must name the digest that was sent.
            const bool verified = !digests || (m.extension && m.extension->sha256 == fileDigest());
            events.push_back(verified ? "FileComplete" : "SockError");
            phase = verified ? Phase::Complete : Phase::Stopped;
        } else if (m.kind == Kind::Cancel) {
            const bool notStored =
                phase == Phase::Committing && !(m.extension && m.extension->reason == "cancelled");
            events.push_back(notStored ? "SockError" : "Canceled");
            phase = Phase::Stopped;
        }
    }

    // Takes what the bytes so far hold; at the end of the input a greeting that waits for its
    // field is taken bare, as FileOUT does once its short wait has passed.
    void take(bool atEnd) {
        cancelAhead = phase == Phase::Sending && cutter.cancelAhead();
        acknowledgementsTaken = false;
        while (!over) {
            std::optional<SenderCutter::Message> m;
            try {
                m = cutter.next(phase == Phase::Connecting);
                if (!m && atEnd && cutter.waitingForField()) {
                    cutter.fieldWaitElapsed();
                    m = cutter.next(phase == Phase::Connecting);
                }
            } catch (const platform::Error&) {
                // Bytes that are no message end a transfer under way with a cancel to the peer
                // and the connection closed; after the transfer they are passed over, and what
                // follows them waits for the next bytes to arrive, so the model ends here.
                return fail();
            }
            if (!m) break;
            act(*m);
        }
        if (!acknowledgementsTaken || phase != Phase::Sending || cancelAhead) return;
        if (acknowledged == chunks) return endOfFile();
        sendWhileTheWindowAllows();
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

    fuzz::RawListener listener;
    std::optional<fuzz::RawPeer> peer;
    std::vector<std::string> events;
    {
        skiffline::FileOUT out;
        out.Connected.connect([&] { events.push_back("Connected"); });
        out.FileComplete.connect([&] { events.push_back("FileComplete"); });
        out.SockError.connect([&](std::u16string&) { events.push_back("SockError"); });
        out.Transfered.connect(
            [&](std::int32_t&, std::u16string&) { events.push_back("Transfered"); });
        out.Canceled.connect([&] { events.push_back("Canceled"); });
        out.setLocalFile(setup.file.u16string());
        out.setRemoteFile(u"received.bin");
        out.setRemoteIP(u"127.0.0.1");
        out.setRemotePort(listener.port());
        out.setPacketSize(static_cast<std::int16_t>(model.chunkLength + 4));
        out.setIdentityFile((setup.folder.path() / "identity.key").u16string());
        out.Connect();
        peer = listener.accept(std::chrono::seconds(5));
        FUZZ_CHECK(peer);

        // The receiver's bytes in pieces, the same ones to the model.
        while (!input.empty() && !model.over) {
            const Bytes piece = input.piece(1 + input.byte() % 16);
            model.cutter.input().append(piece.data(), piece.size());
            model.take(false);
            if (!fuzz::send(*peer, piece)) break;
            // FileOUT has answered everything so far once its bytes match the model's.
            fuzz::pumpUntil([&] { return peer->arrived().size() >= model.output.size(); }, 2000);
        }
        model.take(true);
        fuzz::pumpUntil([&] { return peer->arrived().size() >= model.output.size(); }, 2000);
        fuzz::settle();
        if (model.switched) {
            // The switch, its ClientHello straight after it, and nothing of the file; the bytes
            // that came after the greeting are the handshake's, and may end it.
            const Bytes sent = fuzz::received(*peer);
            FUZZ_CHECK(sent.size() > model.output.size());
            FUZZ_CHECK(std::equal(model.output.begin(), model.output.end(), sent.begin()));
            FUZZ_CHECK(sent[model.output.size()] == 0x16);
            for (const auto& e : events) FUZZ_CHECK(e == "SockError");
            out.Disconnect();
            fuzz::settle();
            fuzz::reports().reports.clear();
            fuzz::reports().pending.clear();
            return 0;
        }
        FUZZ_CHECK(fuzz::received(*peer) == model.output);
        if (events != model.events) {
            for (const auto& e : events) std::fprintf(stderr, "raised: %s\n", e.c_str());
            for (const auto& e : model.events) std::fprintf(stderr, "model:  %s\n", e.c_str());
        }
        FUZZ_CHECK(events == model.events);
        // Given up on: the connection is closed.
        if (model.abandoned) {
            FUZZ_CHECK(peer->closedByPeer(std::chrono::seconds(2)));
        }
        out.Disconnect();
        peer->reset();
    }
    fuzz::settle();
    fuzz::reports().reports.clear();
    fuzz::reports().pending.clear();
    return 0;
}
