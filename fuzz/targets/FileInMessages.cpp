// FileIN fed arbitrary bytes by the sender's end of a loopback connection, in arbitrary pieces.
// Beside it runs a model: the same bytes through the protocol's message cutter, driven the way
// the receiver must drive it. FileIN's answers are held to the model (the greeting, the data
// request after an announcement it took, one acknowledgement per chunk, nothing for chunks that a
// cancel behind them makes moot, the word that the file is stored to a sender of ours, the
// cancel when it gives up; the extension fields of the
// greeting and of a cancel are FileIN's to word, and checked only to be fields), what it stores
// to the chunks the model cut (the ".part" file holds exactly the bytes acknowledged, the
// finished file exactly the bytes announced), and nothing may appear outside its receive folder.
// A partial file of its own for "held.bin" stands in the folder, as a broken transfer left it: a
// sender that takes offers and announces that name is offered it (a field before the data
// request), and the model follows the answer; the held file changes only when it is gone on
// with.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

#include "fuzz/Loopback.h"
#include "platform/text/CodePage.h"
#include "platform/text/Unicode.h"
#include "transfer/Destination.h"
#include "transfer/FileIN.h"
#include "transfer/Protocol.h"
#include "transfer/ReceiverCutter.h"

namespace {

namespace fs = std::filesystem;
namespace protocol = skiffline::protocol;
using fuzz::Bytes;
using skiffline::ReceiverCutter;

const Bytes kGreeting{'0', '1', '0', protocol::kSeparator};
const Bytes kRequest{'0', '2', '0', protocol::kSeparator};
const Bytes kAck{'9', '9', '9', protocol::kSeparator};
const Bytes kCancel{'0', '4', '0', protocol::kSeparator};
const Bytes kStored{'0', '3', '0', protocol::kSeparator};
// What the partial file of our own for "held.bin" holds before each run.
const Bytes kHeld{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
// Its SHA-256.
constexpr std::string_view kHeldDigest =
    "9f9f5111f7b27a781f1f1ddde5ebc2dd2b796bfc7365c9c28b548e564176929f";

// What FileIN must answer for the stream so far. Whether it takes an announced name is its own
// rule (the name is checked against the receive folder); the model learns it from the answer.
struct Model {
    enum class Phase { Greeted, Deciding, Receiving, Complete, Over };
    ReceiverCutter cutter;
    Phase phase = Phase::Greeted;
    std::uint64_t size = 0, received = 0;
    Bytes name, data;
    Bytes output = kGreeting;
    bool uncertain = false;  // a first chunk waits for the connection to fall quiet
    bool completed = false;
    bool resumed = false;  // the sender went on from the held partial file
    bool switched = false;  // to TLS: FileIN's answers from here on are TLS records

    Model() { cutter.setSwitchOffered(true); }

    void feed(const Bytes& piece) { cutter.input().append(piece.data(), piece.size()); }

    void fail() {
        output.insert(output.end(), kCancel.begin(), kCancel.end());
        phase = Phase::Over;
    }

    void take() {
        while (phase == Phase::Greeted || phase == Phase::Receiving || phase == Phase::Complete) {
            const auto cutterPhase = phase == Phase::Greeted
                                         ? ReceiverCutter::Phase::AwaitingAnnouncement
                                     : phase == Phase::Receiving ? ReceiverCutter::Phase::Receiving
                                                                 : ReceiverCutter::Phase::Finished;
            // FileIN looks ahead in what arrived for a cancel behind whole chunks, and writes
            // and acknowledges none of them.
            if (phase == Phase::Receiving &&
                cutter.cancelAhead(ReceiverCutter::Phase::Receiving, size - received)) {
                phase = Phase::Over;
                return;
            }
            std::optional<ReceiverCutter::Message> m;
            try {
                m = cutter.next(cutterPhase, size - received);
            } catch (const platform::Error&) {
                if (phase == Phase::Complete)
                    phase = Phase::Over;
                else
                    fail();
                return;
            }
            if (!m) {
                if (phase == Phase::Receiving && cutter.waitingForQuiet()) uncertain = true;
                return;
            }
            switch (m->kind) {
                case ReceiverCutter::Kind::Announcement: {
                    name.assign(m->first.begin(), m->first.end());
                    const auto count = protocol::parseCount(std::string_view(
                        reinterpret_cast<const char*>(m->second.data()), m->second.size()));
                    if (!count || *count > static_cast<std::uint64_t>(INT64_MAX)) return fail();
                    size = *count;
                    phase = Phase::Deciding;
                    return;
                }
                case ReceiverCutter::Kind::Chunk:
                    data.insert(data.end(), m->first.begin(), m->first.end());
                    received += m->first.size();
                    output.insert(output.end(), kAck.begin(), kAck.end());
                    break;
                case ReceiverCutter::Kind::EndOfFile:
                    if (received != size) return fail();
                    phase = Phase::Complete;
                    completed = true;
                    // A sender of ours hears that the file is stored.
                    if (cutter.senderSpeaksExtension())
                        output.insert(output.end(), kStored.begin(), kStored.end());
                    break;
                case ReceiverCutter::Kind::Cancel:
                    phase = Phase::Over;
                    return;
                case ReceiverCutter::Kind::Switch:
                    // What follows is a handshake for TLS to judge, not the model; the
                    // channel's own tests hold it to TLS.
                    switched = true;
                    phase = Phase::Over;
                    return;
                case ReceiverCutter::Kind::Ignored:
                    break;
                case ReceiverCutter::Kind::Start:
                    if (m->start != 0) {
                        data = kHeld;
                        received = m->start;
                        resumed = true;
                    }
                    break;
            }
        }
    }

    // FileIN's answer to the announcement: the data request (after an offer of the held partial
    // file, when it made one), or the cancel of a refused name.
    void decided(const Bytes& answered, std::size_t offers) {
        if (phase != Phase::Deciding || answered.size() < output.size() + 4) return;
        const Bytes answer(answered.begin() + static_cast<std::ptrdiff_t>(output.size()),
                           answered.begin() + static_cast<std::ptrdiff_t>(output.size() + 4));
        if (answer == kRequest) {
            if (offers > 0) cutter.awaitStart(kHeld.size());
            output.insert(output.end(), kRequest.begin(), kRequest.end());
            phase = Phase::Receiving;
            take();
        } else {
            fail();
        }
    }
};

// FileIN's answers without the extension fields after its greeting and cancels, and its offers
// of the held partial file (counted); false when a field is malformed or stands elsewhere, or an
// offer is not that of the held file.
bool withoutFields(const Bytes& answered, Bytes& codes, std::size_t& offers) {
    codes.clear();
    offers = 0;
    for (std::size_t i = 0; i < answered.size();) {
        if (protocol::beginsField(answered[i])) {
            const auto end = std::find(answered.begin() + static_cast<std::ptrdiff_t>(i),
                                       answered.end(), protocol::kSeparator);
            if (end == answered.end()) return true;  // the rest is on its way
            const auto field = protocol::parseField(std::span<const std::uint8_t>(answered).subspan(
                i, static_cast<std::size_t>(end - answered.begin()) - i));
            if (!field || field->offset != kHeld.size() ||
                field->sha256 != skiffline::digestOfHex(kHeldDigest))
                return false;
            ++offers;
            i = static_cast<std::size_t>(end - answered.begin()) + 1;
            continue;
        }
        if (answered.size() - i < 4) {
            codes.insert(codes.end(), answered.begin() + static_cast<std::ptrdiff_t>(i),
                         answered.end());
            return true;
        }
        codes.insert(codes.end(), answered.begin() + static_cast<std::ptrdiff_t>(i),
                     answered.begin() + static_cast<std::ptrdiff_t>(i + 4));
        const bool mayCarry =
            answered[i] == '0' && (answered[i + 1] == '1' || answered[i + 1] == '4');
        i += 4;
        if (mayCarry && i < answered.size() && protocol::beginsField(answered[i])) {
            const auto end = std::find(answered.begin() + static_cast<std::ptrdiff_t>(i),
                                       answered.end(), protocol::kSeparator);
            if (end == answered.end()) return true;  // the rest is on its way
            const auto field = std::span<const std::uint8_t>(answered).subspan(
                i, static_cast<std::size_t>(end - answered.begin()) - i);
            if (!protocol::parseField(field)) return false;
            i = static_cast<std::size_t>(end - answered.begin()) + 1;
        }
    }
    return true;
}

bool onlyCodes(const Bytes& b) {
    if (b.size() % 4 != 0) return false;
    for (std::size_t i = 0; i < b.size(); i += 4) {
        const Bytes code(b.begin() + static_cast<std::ptrdiff_t>(i),
                         b.begin() + static_cast<std::ptrdiff_t>(i + 4));
        if (code != kGreeting && code != kRequest && code != kAck && code != kCancel &&
            code != kStored)
            return false;
    }
    return true;
}

Bytes readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

struct Setup {
    fuzz::Folder root;
    fuzz::Folder keys;  // the receiver's key, made once and kept across inputs
    fs::path inbox;
    Setup() {
        fuzz::ensureApplication();
        fuzz::reports();
        inbox = root.path() / "inbox";
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static Setup setup;
    setup.root.empty();
    fs::create_directory(setup.inbox);
    {
        skiffline::Destination held = skiffline::Destination::beneath(setup.inbox, u"held.bin");
        held.write(kHeld);
        held.abandon();
    }
    const fs::path heldPath = setup.inbox / "held.bin.part";
    fuzz::Input input(bytes, size);

    Model model;
    std::vector<std::string> events;
    // An announced absolute path that did not exist when it was announced, and its partial file.
    std::vector<fs::path> outside;
    {
        skiffline::FileIN in;
        in.Connected.connect([&] {
            events.push_back("Connected");
            const std::string name = platform::text::toUtf8(in.LocalFile().toText());
            if (name.empty() || name.find('\0') != std::string::npos) return;
            for (const fs::path& p : {fs::path(name), fs::path(name + ".part")}) {
                std::error_code ec;
                if (p.is_absolute() && !fs::exists(p, ec) && !ec) outside.push_back(p);
            }
        });
        in.FileComplete.connect([&] { events.push_back("FileComplete"); });
        in.Canceled.connect([&] { events.push_back("Canceled"); });
        in.setLocalFolder(setup.inbox.u16string());
        in.setIdentityFile((setup.keys.path() / "identity.key").u16string());
        in.setLocalIP(u"127.0.0.1");
        in.setLocalPort(0);
        in.Listen();

        fuzz::RawPeer peer = fuzz::RawPeer::connectTo(in.LocalPort());
        Bytes codes;
        std::size_t offers = 0;
        const auto answeredCodes = [&]() -> const Bytes& {
            FUZZ_CHECK(withoutFields(fuzz::received(peer), codes, offers));
            FUZZ_CHECK(offers <= 1);
            return codes;
        };
        // The greeting advertises the extension.
        const Bytes greeting = protocol::greeting(true, true, true);
        FUZZ_CHECK(fuzz::pumpUntil([&] { return peer.arrived().size() >= greeting.size(); }, 5000));
        FUZZ_CHECK(fuzz::received(peer).size() >= greeting.size() &&
                   std::equal(greeting.begin(), greeting.end(), fuzz::received(peer).begin()));

        while (!input.empty() && model.phase != Model::Phase::Over) {
            const Bytes piece = input.piece(1 + input.byte() % 96);
            model.feed(piece);
            model.take();
            if (!fuzz::send(peer, piece) || model.switched) break;
            // Answered once FileIN's bytes reach the model's (or the announcement's answer).
            const auto answered = [&] {
                const std::size_t want =
                    model.output.size() + (model.phase == Model::Phase::Deciding ? 4 : 0);
                return answeredCodes().size() >= want;
            };
            fuzz::pumpUntil(answered, model.uncertain ? 20 : 1000);
            model.decided(answeredCodes(), offers);
        }
        fuzz::pumpUntil([&] { return answeredCodes().size() >= model.output.size(); }, 200);
        fuzz::settle();

        if (model.switched) {
            // Up to the switch the answers are the model's; nothing was announced, so nothing
            // is stored below, and the held partial file stays as it was.
            in.Disconnect();
            fuzz::settle();
            for (const auto& e : fs::recursive_directory_iterator(setup.inbox))
                FUZZ_CHECK(e.path() == heldPath);
            FUZZ_CHECK(readFile(heldPath) == kHeld);
            fuzz::reports().reports.clear();
            fuzz::reports().pending.clear();
            return 0;
        }
        const Bytes& answered = answeredCodes();
        FUZZ_CHECK(onlyCodes(answered));
        if (!model.uncertain) {
            // An announcement is always answered, with the data request or a cancel.
            FUZZ_CHECK(model.phase != Model::Phase::Deciding);
            FUZZ_CHECK(answered == model.output);
            FUZZ_CHECK(std::count(events.begin(), events.end(), "FileComplete") ==
                       (model.completed ? 1 : 0));
        } else {
            FUZZ_CHECK(std::equal(answered.begin(),
                                  answered.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                         answered.size(), model.output.size())),
                                  model.output.begin()));
        }
        in.Disconnect();
        peer.reset();
    }
    fuzz::settle();

    // Nothing beside the receive folder, and in it the finished file or the partial one only.
    std::set<std::string> rootNames;
    for (const auto& e : fs::directory_iterator(setup.root.path()))
        rootNames.insert(e.path().filename());
    FUZZ_CHECK(rootNames == std::set<std::string>{"inbox"});
    for (const auto& p : outside) FUZZ_CHECK(!fs::exists(p));
    std::vector<fs::path> stored;
    for (const auto& e : fs::recursive_directory_iterator(setup.inbox)) {
        // The held partial file stays as it was unless it was gone on with.
        if (e.path() == heldPath && !model.resumed) {
            FUZZ_CHECK(readFile(heldPath) == kHeld);
            continue;
        }
        if (e.is_regular_file()) stored.push_back(e.path());
    }
    FUZZ_CHECK(stored.size() <= 1);
    if (!stored.empty() && !model.uncertain) {
        if (model.completed) {
            // Both slashes separate folders, which the receiver makes beneath its folder.
            std::string name = platform::text::toUtf8(platform::text::fromAnsi(model.name));
            std::replace(name.begin(), name.end(), '\\', '/');
            FUZZ_CHECK(stored[0] == setup.inbox / name);
        } else {
            FUZZ_CHECK(stored[0].filename().string().ends_with(".part"));
        }
        FUZZ_CHECK(readFile(stored[0]) == model.data);
    }
    fuzz::reports().reports.clear();
    fuzz::reports().pending.clear();
    return 0;
}
