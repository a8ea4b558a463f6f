// Transfers between two controls of this library inside TLS, and what each side does with a peer
// it does not trust or that cannot encrypt (TLS.md, PROTOCOL.md's switch).
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <optional>

#include "transfer/tests/ControlsFixture.h"
#include "transfer/tests/KnownFingerprints.h"

namespace skiffline {
namespace {

constexpr std::int32_t kEncryptionFailed = 40210;
constexpr std::int32_t kPeerRefused = 40211;

std::string sockError(std::int32_t number) {
    return "SockError " + std::to_string(number) + " : ";
}

// Between the two controls: passes every byte on as it comes and keeps what went each way. With
// breakAt, the byte at that offset of what the receiver sends has its lowest bit changed.
class CapturingRelay {
public:
    explicit CapturingRelay(quint16 target, std::optional<qsizetype> breakAt = {})
        : target_(target), breakAt_(breakAt) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] { relay(); });
    }
    quint16 port() const { return server_.serverPort(); }

    std::string fromSender, fromReceiver;

private:
    void relay() {
        sender_.reset(server_.nextPendingConnection());
        sender_->setParent(nullptr);
        receiver_ = std::make_unique<QTcpSocket>();
        QObject::connect(sender_.get(), &QIODevice::readyRead, [this] {
            const QByteArray bytes = sender_->readAll();
            fromSender.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            receiver_->write(bytes);  // held until connected
        });
        QObject::connect(receiver_.get(), &QIODevice::readyRead, [this] {
            QByteArray bytes = receiver_->readAll();
            const auto at = static_cast<qsizetype>(fromReceiver.size());
            fromReceiver.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            if (breakAt_ && *breakAt_ >= at && *breakAt_ < at + bytes.size())
                bytes[*breakAt_ - at] = static_cast<char>(bytes[*breakAt_ - at] ^ 1);
            sender_->write(bytes);
        });
        QObject::connect(sender_.get(), &QAbstractSocket::disconnected,
                         [this] { receiver_->disconnectFromHost(); });
        QObject::connect(receiver_.get(), &QAbstractSocket::disconnected,
                         [this] { sender_->disconnectFromHost(); });
        receiver_->connectToHost(QHostAddress::LocalHost, target_);
    }

    QTcpServer server_;
    quint16 target_;
    std::optional<qsizetype> breakAt_;
    std::unique_ptr<QTcpSocket> sender_, receiver_;
};

std::string joined(const Strings& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

bool holds(const std::string& wire, const Bytes& part) {
    return contains(wire, bytesOf(part));
}

class Encrypted : public Controls {
protected:
    Encrypted() {
        in.setIdentityFile(u16(dir / "receiver.key"));
        out.setIdentityFile(u16(dir / "sender.key"));
    }
    // A sender of 100 bytes connected to a raw receiver of the test's: the receiver's end.
    std::optional<RawPeer> connectToRawReceiver(RawListener& listener) {
        prepareSender(testing::randomBytes(100, 1), 1028);
        out.setRemotePort(listener.port());
        out.Connect();
        return listener.accept();
    }
    // The transfer through the relay.
    void startThrough(CapturingRelay& relay, const Bytes& content, std::int16_t packetSize) {
        prepareSender(content, packetSize, u"secret-name.bin");
        out.setRemotePort(relay.port());
        out.Connect();
    }
    void startRelayed(std::unique_ptr<CapturingRelay>& relay, const Bytes& content,
                      std::optional<qsizetype> breakAt = {}) {
        listen();
        relay = std::make_unique<CapturingRelay>(static_cast<quint16>(in.LocalPort()), breakAt);
        startThrough(*relay, content, 8192);
    }
    bool nothingReceived() const { return fs::is_empty(receiveFolder()); }
    std::u16string fileOfLines(const std::string& name, const std::string& text) {
        testing::writeFile(dir / name, Bytes(text.begin(), text.end()));
        fs::permissions(dir / name, fs::perms::owner_read | fs::perms::owner_write);
        return u16(dir / name);
    }
    // The fingerprint of the receiver's key, which Listen makes.
    std::string receiverKey() {
        listen();
        in.Disconnect();
        return platform::text::toUtf8(in.fingerprint());
    }
};

TEST_F(Encrypted, OursToOursTravelsInsideTlsAndNothingOfTheFileShowsOnTheWire) {
    const Bytes content = testing::randomBytes(200 * 1024, 5);
    std::unique_ptr<CapturingRelay> relay;
    startRelayed(relay, content);
    ASSERT_TRUE(bothHave("FileComplete")) << joined(outLog.entries);
    EXPECT_EQ(testing::readFile(receiveFolder() / "secret-name.bin"), content);
    EXPECT_TRUE(in.encrypted() && out.encrypted());
    EXPECT_EQ(out.peerFingerprint(), in.fingerprint());
    EXPECT_EQ(in.peerFingerprint(), out.fingerprint());
    EXPECT_NE(in.fingerprint(), out.fingerprint());

    // In plain only the offer and the switch, each followed by TLS records.
    const std::string offer = kOurGreeting;
    const std::string switchMessage = wire("050$Skiffline/1 tls=1$");
    EXPECT_TRUE(relay->fromReceiver.starts_with(offer));
    EXPECT_EQ(relay->fromReceiver.at(offer.size()), '\x16');
    EXPECT_TRUE(relay->fromSender.starts_with(switchMessage));
    EXPECT_EQ(relay->fromSender.at(switchMessage.size()), '\x16');
    for (const std::string& way : {relay->fromSender, relay->fromReceiver}) {
        EXPECT_FALSE(contains(way, "secret-name")) << "the name on the wire";
        EXPECT_FALSE(contains(way, "204800")) << "the size on the wire";
        EXPECT_FALSE(contains(way.substr(offer.size()), wire("999$"))) << "acknowledgements";
        for (std::size_t at = 0; at + 16 <= content.size(); at += 4093) {
            const Bytes slice(content.begin() + static_cast<std::ptrdiff_t>(at),
                              content.begin() + static_cast<std::ptrdiff_t>(at + 16));
            ASSERT_FALSE(holds(way, slice)) << "file bytes from offset " << at << " on the wire";
        }
    }
}

// A peer whose key the side does not take: refused before the announcement is read, and
// nothing written. The sender refuses before it announces; a receiver's refusal reaches a
// sender that has announced already (inside TLS, to the receiver whose key it took, with its
// Finished), and that gets nothing from it past the greeting.
TEST_F(Encrypted, AKeyThatIsNotTrustedIsRefusedBeforeTheAnnouncement) {
    struct Case {
        const char* name;
        std::function<void()> trust;
        const char* sendersText;  // in the sender's SockError
        bool byReceiver = false;
    };
    const std::vector<Case> cases = {
        {"a wrong expected key", [this] { out.setExpectedReceiver(u16(testing::kBob)); },
         "is not the expected"},
        {"a changed key",
         [this] {
             out.setKnownReceivers(fileOfLines(
                 "known",
                 "127.0.0.1:" + std::to_string(in.LocalPort()) + " " + testing::kBob + "\n"));
         },
         "THE RECEIVER'S KEY HAS CHANGED"},
        {"a new receiver the host does not trust",
         [this] { out.setKnownReceivers(fileOfLines("known", "# none yet\n")); },
         "is not known, and was not trusted"},
        {"a sender not among the allowed",
         [this] {
             in.setAllowedSenders(
                 fileOfLines("allowed", std::string("# the office\n") + testing::kBob + " bob\n"));
             in.Listen();
         },
         "bad certificate", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        in.setAllowedSenders(u"");
        out.setExpectedReceiver(u"");
        out.setKnownReceivers(u"");
        inLog.entries.clear();
        outLog.entries.clear();
        listen();
        c.trust();
        prepareSender(testing::randomBytes(5000, 3), 1028);
        out.setRemotePort(in.LocalPort());
        out.Connect();
        ASSERT_TRUE(waitFor([&] { return outLog.hasPrefix("SockError"); }))
            << joined(outLog.entries);
        EXPECT_TRUE(outLog.hasPrefix(sockError(kPeerRefused))) << joined(outLog.entries);
        EXPECT_NE(joined(outLog.entries).find(c.sendersText), std::string::npos)
            << joined(outLog.entries);
        if (c.byReceiver) {
            for (const std::string& entry : outLog.entries)
                EXPECT_TRUE(entry == "Connected" || entry.starts_with("SockError"))
                    << "the sender got " << entry << " from a receiver that refused it";
        } else {
            EXPECT_FALSE(outLog.has("Connected"));
            EXPECT_FALSE(out.encrypted());
        }
        // The receiver hears the sender's cancel, or fails the handshake it refused.
        ASSERT_TRUE(waitFor([&] { return inLog.has("Canceled") || inLog.hasPrefix("SockError"); }))
            << joined(inLog.entries);
        EXPECT_FALSE(inLog.has("Connected")) << "the announcement reached the receiver";
        EXPECT_TRUE(nothingReceived());
        out.Disconnect();
        in.Disconnect();
    }
    // A receiver refused is not remembered.
    const Bytes known = testing::readFile(dir / "known");
    EXPECT_EQ(std::string(known.begin(), known.end()), "# none yet\n");
}

TEST_F(Encrypted, AReceiverTheHostTrustsIsRememberedAndKnownTheNextTime) {
    out.setKnownReceivers(fileOfLines("known", ""));
    int asked = 0;
    out.NewReceiver.connect([&](const std::u16string& key, bool& trusted) {
        ++asked;
        EXPECT_EQ(key, in.fingerprint());
        trusted = true;
    });
    listen();
    const std::int32_t port = in.LocalPort();  // the same receiver both times
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        outLog.entries.clear();
        inLog.entries.clear();
        if (round > 0) {
            in.setLocalPort(port);
            in.Listen();
        }
        prepareSender(testing::randomBytes(3000, round), 1028);
        out.setRemotePort(port);
        out.Connect();
        ASSERT_TRUE(bothHave("FileComplete")) << joined(outLog.entries);
        out.Disconnect();
    }
    EXPECT_EQ(asked, 1);
    const Bytes known = testing::readFile(dir / "known");
    const std::string line = "127.0.0.1:" + std::to_string(in.LocalPort()) + " " +
                             platform::text::toUtf8(in.fingerprint());
    EXPECT_EQ(std::string(known.begin(), known.end()).rfind(line, 0), 0u);
}

// A side that requires encryption refuses a base peer, and a base peer without that
// requirement gets its plain bytes, the transfer known as not encrypted.
TEST_F(Encrypted, ABaseReceiverIsRefusedOnlyWhenEncryptionIsRequired) {
    for (const char* greeting : {"010$", "010$Skiffline/1 window=512 confirm=1$"}) {
        for (const bool required : {true, false}) {
            SCOPED_TRACE(std::string(greeting) + (required ? ", required" : ", not required"));
            outLog.entries.clear();
            out.Disconnect();
            out.setRequireEncryption(required);
            RawListener listener;
            auto receiver = connectToRawReceiver(listener);
            ASSERT_TRUE(receiver);
            receiver->send(wire(greeting));
            if (required) {
                EXPECT_EQ(receiver->take(4), wire("040$"));
                EXPECT_TRUE(waitFor([&] { return outLog.hasPrefix(sockError(kPeerRefused)); }))
                    << joined(outLog.entries);
                EXPECT_TRUE(receiver->closedByPeer());
                EXPECT_TRUE(receiver->quietFor(50ms)) << "an announcement went";
                continue;
            }
            EXPECT_EQ(receiver->take(14), wire("010$a.bin$100$"));
            EXPECT_FALSE(out.encrypted());
        }
    }
    out.setRequireEncryption(false);
}

TEST_F(Encrypted, ABaseSenderIsRefusedOnlyWhenEncryptionIsRequired) {
    struct Case {
        const char* name;
        std::function<void(FileIN&)> require;
        const char* announcement;
        const char* answer;  // what the receiver sends on; empty: the data request
    };
    const std::string allowed = testing::kBob;
    const std::vector<Case> cases = {
        {"required, a base sender", [](FileIN& r) { r.setRequireEncryption(true); },
         "010$a.txt$100$", "040$"},
        {"required, an older sender of ours", [](FileIN& r) { r.setRequireEncryption(true); },
         "010$a.txt$100$Skiffline/1 chunk=1024 window=4$",
         "040$Skiffline/1 reason=refused text=this receiver takes encrypted transfers only$"},
        {"allowed senders named",
         [this](FileIN& r) { r.setAllowedSenders(fileOfLines("allowed", testing::kBob)); },
         "010$a.txt$100$", "040$"},
        {"not required", [](FileIN&) {}, "010$a.txt$100$", "020$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        in.setRequireEncryption(false);
        in.setAllowedSenders(u"");
        c.require(in);
        listenAfresh();
        RawPeer sender = RawPeer::connectTo(in.LocalPort());
        ASSERT_EQ(sender.take(kOurGreeting.size()), kOurGreeting);
        sender.send(wire(c.announcement));
        const std::string answer = wire(c.answer);
        EXPECT_EQ(sender.take(answer.size()), answer);
        if (answer == wire("020$")) {
            EXPECT_FALSE(in.encrypted());
            sender.send(wire("040$"));
            EXPECT_TRUE(waitFor([&] { return inLog.has("Canceled"); }));
            continue;
        }
        EXPECT_TRUE(waitFor([&] { return inLog.hasPrefix(sockError(kPeerRefused)); }))
            << joined(inLog.entries);
        EXPECT_FALSE(inLog.has("Connected"));
        EXPECT_TRUE(sender.closedByPeer());
        EXPECT_TRUE(nothingReceived());
    }
}

// A peer that offered TLS and then breaks the handshake ends the transfer as a failure; neither
// side goes on in plain.
TEST_F(Encrypted, ABrokenHandshakeIsAFailureNeverAFallBackToPlain) {
    // A byte of the receiver's ServerHello changed on the way.
    std::unique_ptr<CapturingRelay> relay;
    startRelayed(relay, testing::randomBytes(5000, 9), kOurGreeting.size() + 20);
    ASSERT_TRUE(waitFor([&] {
        return outLog.hasPrefix("SockError") && inLog.hasPrefix("SockError");
    })) << joined(outLog.entries)
        << " / " << joined(inLog.entries);
    EXPECT_TRUE(outLog.hasPrefix(sockError(kEncryptionFailed))) << joined(outLog.entries);
    EXPECT_FALSE(outLog.has("Connected"));
    EXPECT_FALSE(contains(relay->fromSender, "secret-name"));
    EXPECT_TRUE(nothingReceived());
    out.Disconnect();
    in.Disconnect();

    // A receiver that offers TLS and answers the switch with bytes that are no TLS record.
    outLog.entries.clear();
    RawListener listener;
    auto receiver = connectToRawReceiver(listener);
    ASSERT_TRUE(receiver);
    receiver->send(kOurGreeting);
    const std::string switchMessage = wire("050$Skiffline/1 tls=1$");
    ASSERT_EQ(receiver->take(switchMessage.size()), switchMessage);
    receiver->send(wire("010$020$999$"));
    EXPECT_TRUE(waitFor([&] { return outLog.hasPrefix(sockError(kEncryptionFailed)); }))
        << joined(outLog.entries);
    EXPECT_TRUE(receiver->closedByPeer());
    EXPECT_FALSE(contains(receiver->take(100000, 100ms), "a.bin"));
}

}  // namespace
}  // namespace skiffline
