/*
 * Tests the encrypted channel apart from the controls, mostly with a client and a server joined in
 * memory by Link. Bytes for the peer wait in toPeer() until sentToPeer() marks them as gone, and
 * what arrives goes into fromPeer(), which appends the decrypted data to a ByteQueue. The caller
 * does the carrying, so a test can cut the stream into pieces, change a byte or stop between two
 * flights. A broken handshake, a refused key or a changed record comes out as a TlsError, and the
 * tests then check that no plain bytes were handed on with it. The remaining tests set the server
 * against a bare libssl client and run a pair of channels over real sockets.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <openssl/err.h>

#include "transfer/Identity.h"
#include "transfer/TlsChannel.h"

namespace skiffline {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Role = TlsChannel::Role;

// Each char becomes one byte, so the separator \xa7 counts as one and "010\xa7" is four bytes
// long.
Bytes bytesOf(std::string_view s) {
    return Bytes(s.begin(), s.end());
}
// Copies what the queue holds and takes nothing out, so a later check sees the earlier bytes
// again.
std::string textOf(const ByteQueue& q) {
    return std::string(reinterpret_cast<const char*>(q.bytes().data()), q.size());
}

// Two keys made once for the suite: making them is the slow part of a handshake test.
const Identity& receiverKey() {
    static const Identity key = Identity::generate();
    return key;
}
const Identity& senderKey() {
    static const Identity key = Identity::generate();
    return key;
}

// A check answers nullopt to accept a key. A string refuses it and becomes the text of the
// TlsError. The fingerprint is captured by value because the channel keeps the check after this
// argument is gone.
TlsChannel::PeerCheck expecting(const Fingerprint& expected) {
    return [expected](const Fingerprint& key) -> std::optional<std::string> {
        if (key == expected) return std::nullopt;
        return "the receiver's key " + key.text() + " is not the one expected";
    };
}
TlsChannel::PeerCheck anyKey() {
    return [](const Fingerprint&) { return std::nullopt; };
}

// A sender (client) and a receiver (server) joined in memory: what one puts on the wire the
// other takes, in pieces of `piece` bytes, and every byte that went either way is kept.
struct Link {
    // senderRequired concerns the receiver alone: whether a client must show a key. The default
    // piece of 1048576 bytes is larger than anything these tests send in one go, so a flight
    // arrives whole unless a test asks for less.
    explicit Link(TlsChannel::PeerCheck senderChecks, TlsChannel::PeerCheck receiverChecks,
                  bool senderRequired = true, std::size_t piece = 1u << 20)
        : sender(Role::kClient, senderKey(), std::move(senderChecks)),
          receiver(Role::kServer, receiverKey(), std::move(receiverChecks), senderRequired),
          piece(piece) {}

    // Moves bytes both ways until none are left to move. Errors come out as they are thrown.
    void pump() {
        // A plain | evaluates both sides, so each round moves both directions, and the loop ends
        // after a round in which neither had anything waiting. With || a move by the sender would
        // leave the receiver's bytes for a later round.
        while (move(sender, receiver, toReceiver, atReceiver) |
               move(receiver, sender, toSender, atSender)) {
        }
    }
    // Carries everything waiting in one direction and returns false if there was nothing. Tests
    // that need to stop between flights call this form directly instead of pump().
    static bool move(TlsChannel& from, TlsChannel& to, Bytes& wire, ByteQueue& plain,
                     std::size_t piece) {
        const auto out = from.toPeer();
        if (out.empty()) return false;
        // Copied before sentToPeer() tells the channel that these bytes are gone, after which the
        // view from toPeer() is not to be relied on.
        const Bytes sent(out.begin(), out.end());
        from.sentToPeer();
        // Noted before delivery, so the wire record is complete even when fromPeer throws halfway
        // through the pieces.
        wire.insert(wire.end(), sent.begin(), sent.end());
        // With a piece of 7, ten bytes go as 7 and then 3; the min keeps the last subspan within
        // the buffer.
        for (std::size_t at = 0; at < sent.size(); at += piece) {
            to.fromPeer(std::span(sent).subspan(at, std::min(piece, sent.size() - at)), plain);
        }
        return true;
    }
    bool move(TlsChannel& from, TlsChannel& to, Bytes& wire, ByteQueue& plain) {
        return move(from, to, wire, plain, piece);
    }

    TlsChannel sender;
    TlsChannel receiver;
    std::size_t piece;
    Bytes toReceiver, toSender;      // what went on the wire
    ByteQueue atReceiver, atSender;  // what each was handed
};

// The text of the TlsError that call throws, or "" when it throws none.
template <class Call>
std::string tlsErrorOf(Call&& call) {
    // Catches TlsError alone. An exception of another type passes through and fails the test that
    // made the call.
    try {
        call();
    } catch (const TlsError& e) {
        return e.what();
    }
    return "";
}

// An empty needle would be found in any haystack that is not empty, so a check that something is
// absent needs a real pattern.
bool contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// The parameter is the number of bytes given to each fromPeer call, so the same conversation is
// run over differently cut streams.
class TlsPieces : public ::testing::TestWithParam<std::size_t> {};

TEST_P(TlsPieces, HandshakeAndDataBothWays) {
    Link link(expecting(receiverKey().fingerprint()), anyKey(), true, GetParam());
    EXPECT_FALSE(link.sender.toPeer().empty()) << "the client's hello waits from the start";
    link.pump();
    ASSERT_TRUE(link.sender.established());
    ASSERT_TRUE(link.receiver.established());
    EXPECT_EQ(link.sender.peerKey(), receiverKey().fingerprint());
    EXPECT_EQ(link.receiver.peerKey(), senderKey().fingerprint());
    EXPECT_EQ(link.sender.suite(), "TLS_AES_128_GCM_SHA256");

    link.receiver.send(bytesOf("010\xa7Skiffline/1 window=512\xa7"));
    link.pump();
    EXPECT_EQ(textOf(link.atSender), "010\xa7Skiffline/1 window=512\xa7");
    // The standard fixes what mt19937 yields for a seed, so the chunk is the same in each run. At
    // 100000 bytes it needs at least seven TLS records, as one carries at most 16384 bytes of
    // data.
    const Bytes chunk = [] {
        Bytes b(100000);
        std::mt19937 gen(7);
        for (auto& x : b) x = static_cast<std::uint8_t>(gen());
        return b;
    }();
    link.sender.send(chunk);
    link.sender.send(bytesOf("030\xa7"));
    link.pump();
    // The four extra bytes are "030\xa7", sent separately after the chunk. The queue keeps no
    // boundary between the two sends, and the chunk has to come first.
    ASSERT_EQ(link.atReceiver.size(), chunk.size() + 4);
    EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), link.atReceiver.bytes().begin()));

    // Closing works one way: the receiver sees its peer close, while the sender, whose peer has
    // not closed, must not report the same.
    link.sender.close();
    link.pump();
    EXPECT_TRUE(link.receiver.closedByPeer());
    EXPECT_FALSE(link.sender.closedByPeer());
}
// One byte at a time cuts through each record header, 7 ends just past the five header bytes, 1000
// splits the larger records, and the last value delivers each flight whole.
INSTANTIATE_TEST_SUITE_P(WirePieces, TlsPieces, ::testing::Values(1, 7, 1000, 1u << 20));

TEST(TlsChannel, TheWireHoldsNoneOfThePlainBytes) {
    Link link(anyKey(), anyKey());
    link.pump();
    // The literal is split because a hex escape swallows all hex digits that follow it: joined,
    // \xa71500 would be read as one escape too large for a char.
    const Bytes announcement = bytesOf(
        "010\xa7quarterly-figures-secret.xlsx\xa7"
        "1500\xa7");
    // The ten characters repeat through all 65536 bytes, so a stretch left in plain would show the
    // pattern wherever it lay. Taking i modulo 10 leaves out the literal's terminating zero.
    Bytes data(64 * 1024);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>("PLAINTEXT!"[i % 10]);
    link.sender.send(announcement);
    link.sender.send(data);
    link.receiver.send(bytesOf("999\xa7"));
    link.pump();
    // Shows first that everything arrived. Otherwise the searches below would pass just as well on
    // a wire that had carried nothing.
    ASSERT_EQ(link.atReceiver.size(), announcement.size() + data.size());
    for (const Bytes& known : {bytesOf("quarterly-figures"), bytesOf("PLAINTEXT!"),
                               bytesOf("010\xa7"), bytesOf("1500\xa7")}) {
        EXPECT_FALSE(contains(link.toReceiver, known)) << std::string(known.begin(), known.end());
    }
    EXPECT_FALSE(contains(link.toSender, bytesOf("999\xa7")));
}

TEST(TlsChannel, AWrongExpectedKeyIsRefusedByTheSender) {
    Link link(expecting(senderKey().fingerprint()), anyKey());  // the receiver's key is not it
    try {
        link.pump();
        FAIL() << "handshake went through";
    } catch (const TlsError& e) {
        EXPECT_EQ(std::string(e.what()), "the receiver's key " +
                                             receiverKey().fingerprint().text() +
                                             " is not the one expected");
    }
    EXPECT_FALSE(link.sender.established());
    EXPECT_EQ(link.sender.peerKey(), receiverKey().fingerprint()) << "who it was is known";
    EXPECT_THROW(link.sender.fromPeer({}, link.atSender), TlsError) << "and it stays refused";
    // The alert tells the receiver, which fails too instead of waiting.
    EXPECT_EQ(tlsErrorOf([&] {
                  Link::move(link.sender, link.receiver, link.toReceiver, link.atReceiver, 1 << 20);
              }),
              "the peer broke off the TLS handshake: bad certificate");
    EXPECT_FALSE(link.receiver.established());
}

TEST(TlsChannel, AnUnknownSenderGetsNoByteToTheReceiver) {
    // Stands for an allowed list with one key on it that neither channel holds, so the receiver
    // must refuse the sender.
    const Fingerprint someoneElse = Identity::generate().fingerprint();
    Link link(anyKey(), [&](const Fingerprint& key) -> std::optional<std::string> {
        if (key == someoneElse) return std::nullopt;
        return "the sender's key " + key.text() + " is not in the allowed list";
    });
    // The client's part of the handshake ends before the server has judged its key, so it
    // sends its first data at once; none of it may reach the receiver.
    Link::move(link.sender, link.receiver, link.toReceiver, link.atReceiver, 1 << 20);
    // With the hello delivered and the server's flight returned, the client is established and may
    // send, although its own closing flight has not left yet.
    Link::move(link.receiver, link.sender, link.toSender, link.atSender, 1 << 20);
    ASSERT_TRUE(link.sender.established());
    link.sender.send(
        bytesOf("010\xa7secret.txt\xa7"
                "5\xa7"));
    try {
        // This move brings the end of the client's handshake and its first data in a single
        // fromPeer call, so the refusal has to come before any of that data is decrypted into the
        // queue.
        Link::move(link.sender, link.receiver, link.toReceiver, link.atReceiver, 1 << 20);
        FAIL() << "the receiver took the sender";
    } catch (const TlsError& e) {
        EXPECT_NE(std::string(e.what()).find("is not in the allowed list"), std::string::npos);
    }
    EXPECT_EQ(link.atReceiver.size(), 0u);
    EXPECT_FALSE(link.receiver.established());
    // The key is kept although it was refused, so the receiver can still tell who tried to
    // connect.
    EXPECT_EQ(link.receiver.peerKey(), senderKey().fingerprint());
    // The receiver's alert ends the sender's side with an error, not with an orderly close.
    EXPECT_EQ(tlsErrorOf([&] {
                  Link::move(link.receiver, link.sender, link.toSender, link.atSender, 1 << 20);
              }),
              "the peer ended the encrypted connection: bad certificate");
    EXPECT_FALSE(link.sender.closedByPeer());
}

// The switch costs one round trip before the announcement: the server's first words go in the
// flight of its handshake, the client's with its Finished. The server's are authenticated to
// the client by the handshake; the client's are handed on only once its key is taken, and a
// client refused gets nothing past the server's first words.
TEST(TlsChannel, EachSidesFirstWordsGoWithItsPartOfTheHandshake) {
    const Bytes greeting = bytesOf("010\xa7Skiffline/1 window=512\xa7");
    const Bytes announcement = bytesOf(
        "010\xa7secret.txt\xa7"
        "5\xa7");
    const std::string refusal = "the sender's key is not in the allowed list";
    // Both runs are the same up to the client's second flight. Only the receiver's verdict on the
    // key differs, and with it everything checked after that flight.
    for (const bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "a sender taken" : "a sender refused");
        Link link(anyKey(), [&](const Fingerprint&) -> std::optional<std::string> {
            if (taken) return std::nullopt;
            return refusal;
        });
        EXPECT_FALSE(link.sender.canSend());
        // Sending before canSend() is a mistake in the calling code and gives a logic_error. A
        // send after a refusal, further down, gives a TlsError, because there the connection
        // itself has failed.
        EXPECT_THROW(link.sender.send(announcement), std::logic_error) << "no early data";
        Link::move(link.sender, link.receiver, link.toReceiver, link.atReceiver, 1 << 20);
        // After the client's hello the server can already send but does not know its peer:
        // canSend() is true while established() is false and peerKey() is empty.
        ASSERT_TRUE(link.receiver.canSend());
        EXPECT_FALSE(link.receiver.established());
        EXPECT_FALSE(link.receiver.peerKey());
        link.receiver.send(greeting);

        // One flight back: the sender is done with the handshake and has the greeting.
        Link::move(link.receiver, link.sender, link.toSender, link.atSender, 1 << 20);
        ASSERT_TRUE(link.sender.established());
        EXPECT_EQ(textOf(link.atSender), std::string(greeting.begin(), greeting.end()));
        EXPECT_FALSE(contains(link.toSender, greeting));
        link.sender.send(announcement);
        const std::string error = tlsErrorOf([&] {
            Link::move(link.sender, link.receiver, link.toReceiver, link.atReceiver, 1 << 20);
        });
        if (taken) {
            EXPECT_EQ(error, "");
            EXPECT_TRUE(link.receiver.established());
            EXPECT_EQ(textOf(link.atReceiver),
                      std::string(announcement.begin(), announcement.end()));
            continue;
        }
        EXPECT_EQ(error, refusal);
        EXPECT_EQ(link.atReceiver.size(), 0u);
        EXPECT_FALSE(link.receiver.established());
        EXPECT_THROW(link.receiver.send(greeting), TlsError) << "nothing more goes";
        EXPECT_EQ(tlsErrorOf([&] {
                      Link::move(link.receiver, link.sender, link.toSender, link.atSender, 1 << 20);
                  }),
                  "the peer ended the encrypted connection: bad certificate");
        // Still the greeting alone: the refused client has been handed nothing beyond what it got
        // before its key was judged.
        EXPECT_EQ(textOf(link.atSender), std::string(greeting.begin(), greeting.end()));
    }
}

// A byte changed anywhere in the server's flight, its first words included, fails the client:
// nothing of it is taken as data, in plain or not.
TEST(TlsChannel, AChangedByteInTheServersFlightIsAnError) {
    const Bytes greeting = bytesOf("010\xa7Skiffline/1 window=512\xa7");
    // This link is never finished; it only measures the server's flight with the greeting in it,
    // so that positions can be picked from its length.
    Link probe(anyKey(), anyKey());
    Link::move(probe.sender, probe.receiver, probe.toReceiver, probe.atReceiver, 1 << 20);
    probe.receiver.send(greeting);
    const std::size_t flight = probe.receiver.toPeer().size();
    // Byte 0 opens the first record's header and byte 5 is the first after that header, which is
    // five bytes long. The other two lie in the middle and at the very end of the flight.
    for (const std::size_t at : {std::size_t{0}, std::size_t{5}, flight / 2, flight - 1}) {
        SCOPED_TRACE("byte " + std::to_string(at) + " of " + std::to_string(flight));
        // A channel that has failed stays failed, so each position needs a new pair.
        Link link(anyKey(), anyKey());
        Link::move(link.sender, link.receiver, link.toReceiver, link.atReceiver, 1 << 20);
        link.receiver.send(greeting);
        const auto out = link.receiver.toPeer();
        Bytes tampered(out.begin(), out.end());
        link.receiver.sentToPeer();
        // Flipping one bit gives a different byte whatever the value was, which writing a fixed
        // value would not ensure.
        tampered[at] ^= 0x01;
        EXPECT_THROW(link.sender.fromPeer(tampered, link.atSender), TlsError);
        EXPECT_EQ(link.atSender.size(), 0u);
    }
}

TEST(TlsChannel, AServerWithoutAListStillLearnsTheSendersKey) {
    // With no check and no key required, the receiver has nothing to judge the sender by, yet it
    // still has to note the key that the sender shows.
    Link link(anyKey(), nullptr, false);
    link.pump();
    EXPECT_TRUE(link.receiver.established());
    EXPECT_EQ(link.receiver.peerKey(), senderKey().fingerprint());
}

// A TLS 1.3 client that shows no certificate, made of libssl directly since every channel of
// ours shows its key.
TEST(TlsChannel, AServerUnderAListRefusesAClientWithoutAKey) {
    openssl::Context context(SSL_CTX_new(TLS_client_method()));
    SSL_CTX_set_min_proto_version(context.get(), TLS1_3_VERSION);
    // The client accepts whatever certificate the receiver shows, so a failure in this test can
    // only come from the receiver's side.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    // The one group the channels take: a key share of another would cost a HelloRetryRequest.
    SSL_CTX_set1_groups_list(context.get(), "X25519");
    openssl::Connection client(SSL_new(context.get()));
    BIO* inside = nullptr;
    BIO* outside = nullptr;
    // The two ends form a pipe in memory: what is written to one is read from the other. A size of
    // 0 asks for the library's default buffer.
    ASSERT_EQ(BIO_new_bio_pair(&inside, 0, &outside, 0), 1);
    // Hands the inner end over to the connection, which frees it. Only the outer end is left for
    // the test to own, through wire.
    SSL_set_bio(client.get(), inside, inside);
    SSL_set_connect_state(client.get());
    openssl::Bio wire(outside);

    // Has to stay false: without a certificate there is no fingerprint to judge, so the refusal
    // must come without the check being called.
    bool checked = false;
    TlsChannel receiver(Role::kServer, receiverKey(), [&](const Fingerprint&) {
        checked = true;
        return std::nullopt;
    });
    ByteQueue plain;
    auto clientToReceiver = [&] {
        std::uint8_t buffer[16384];
        int got;
        // BIO_read returns zero or less once the pair is empty, which ends the loop; that is no
        // error here.
        while ((got = BIO_read(wire.get(), buffer, sizeof buffer)) > 0) {
            receiver.fromPeer(std::span(buffer, static_cast<std::size_t>(got)), plain);
        }
    };
    auto receiverToClient = [&] {
        const auto out = receiver.toPeer();
        ASSERT_EQ(BIO_write(wire.get(), out.data(), static_cast<int>(out.size())),
                  static_cast<int>(out.size()));
        receiver.sentToPeer();
    };
    // Only writes the client's hello. It cannot complete before the server has answered, so the
    // result is not looked at.
    SSL_do_handshake(client.get());
    clientToReceiver();
    receiverToClient();
    ASSERT_EQ(SSL_do_handshake(client.get()), 1) << "the client's part is done";
    // Four bytes of "010\xa7" and six of "secret" make the ten. A TLS 1.3 client may write at once
    // after its Finished, before the server has looked at its certificate message.
    ASSERT_EQ(SSL_write(client.get(), "010\xa7secret", 10), 10);
    EXPECT_THROW(clientToReceiver(), TlsError);
    EXPECT_FALSE(checked);
    EXPECT_FALSE(receiver.established());
    EXPECT_FALSE(receiver.peerKey());
    EXPECT_EQ(plain.size(), 0u);
    // The OpenSSL error queue belongs to the thread. Entries left behind could be taken by a later
    // test for errors of its own calls.
    ERR_clear_error();
}

TEST(TlsChannel, GarbageInsteadOfAHandshakeIsAnError) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Each input has to fail within the one fromPeer call. A channel that merely waited for more
    // bytes would reach the ADD_FAILURE below.
    const std::vector<Case> cases = {
        {"the base protocol's announcement", bytesOf("010\xa7"
                                                     "a.txt\xa7"
                                                     "1500\xa7")},
        {"the base protocol's greeting", bytesOf("010\xa7Skiffline/1 window=512\xa7")},
        {"a text request", bytesOf("GET / HTTP/1.1\r\nHost: x\r\n\r\n")},
        {"an old TLS version's record",
         {0x16, 0x03, 0x01, 0x00, 0x05, 0x01, 0x00, 0x00, 0x01, 0x00}},
        {"a record longer than any", {0x16, 0x03, 0x03, 0xff, 0xff}},
        {"zeros", Bytes(64, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Either side may be the one that meets it.
        for (const Role role : {Role::kServer, Role::kClient}) {
            // Made anew for each input and role, as a failed channel takes nothing more. One key
            // serves both roles because no peer ever gets to see it.
            TlsChannel channel(role, receiverKey(), anyKey());
            ByteQueue plain;
            try {
                channel.fromPeer(c.bytes, plain);
                ADD_FAILURE() << "taken as a handshake";
            } catch (const TlsError& e) {
                // Only the opening words are compared, since the reason after them differs with
                // the input and the role.
                EXPECT_NE(std::string(e.what()).find("the TLS handshake with the peer failed: "),
                          std::string::npos)
                    << e.what();
            }
            EXPECT_FALSE(channel.established());
            EXPECT_EQ(plain.size(), 0u);
        }
    }
}

TEST(TlsChannel, AChangedByteOnTheWireIsAnError) {
    Link link(anyKey(), anyKey());
    // The handshake is completed first, so the changed byte hits a data record and not part of the
    // key exchange.
    link.pump();
    link.sender.send(bytesOf("020\xa7some chunk bytes"));
    const auto out = link.sender.toPeer();
    Bytes tampered(out.begin(), out.end());
    link.sender.sentToPeer();
    tampered[tampered.size() / 2] ^= 0x01;
    EXPECT_THROW(link.receiver.fromPeer(tampered, link.atReceiver), TlsError);
    // A record is authenticated as a whole, so not even the bytes before the changed one may be
    // handed on.
    EXPECT_EQ(link.atReceiver.size(), 0u);
}

// The same over a connected pair of non-blocking sockets, as the controls hold them.
TEST(TlsChannel, OverNonBlockingSockets) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    for (int fd : fds) ASSERT_EQ(::fcntl(fd, F_SETFL, O_NONBLOCK), 0);
    TlsChannel sender(Role::kClient, senderKey(), expecting(receiverKey().fingerprint()));
    TlsChannel receiver(Role::kServer, receiverKey(), anyKey());
    // Index 0 is the sender and 1 the receiver throughout: channel, socket, pending bytes and
    // plain queue go by the same number.
    TlsChannel* channels[2] = {&sender, &receiver};
    ByteQueue plain[2];
    Bytes pending[2];  // what a socket did not take yet
    const Bytes payload(300000, 0x5a);
    bool sent = false;

    // Ends when the receiver has the whole payload. The bound on the rounds turns a transfer that
    // makes no progress into a failed size check below instead of an endless loop.
    for (int round = 0; round < 100000 && plain[1].size() < payload.size(); ++round) {
        // The payload can go only after the handshake, and the flag makes sure that it is handed
        // over once although the test is made in each round.
        if (sender.established() && !sent) {
            sender.send(payload);
            sent = true;
        }
        pollfd polls[2];
        for (int i = 0; i < 2; ++i) {
            const auto out = channels[i]->toPeer();
            // The channel's output is moved to pending straight away, so sentToPeer() may follow
            // even though the socket might take only part of it later.
            pending[i].insert(pending[i].end(), out.begin(), out.end());
            channels[i]->sentToPeer();
            // POLLOUT is asked for only when something is pending. An idle socket is nearly always
            // writable, so asking without need would make poll return at once and use up the
            // rounds while nothing moves.
            polls[i] = {fds[i], static_cast<short>(POLLIN | (pending[i].empty() ? 0 : POLLOUT)), 0};
        }
        ASSERT_GT(::poll(polls, 2, 10000), 0) << "neither side can move";
        for (int i = 0; i < 2; ++i) {
            if ((polls[i].revents & POLLOUT) && !pending[i].empty()) {
                const ssize_t put = ::send(fds[i], pending[i].data(), pending[i].size(), 0);
                ASSERT_GT(put, 0);
                // A non-blocking send may take fewer bytes than offered. Only those it took are
                // dropped, and the rest keep their order for the next round.
                pending[i].erase(pending[i].begin(), pending[i].begin() + put);
            }
            if (polls[i].revents & POLLIN) {
                // Smaller than a full TLS record, so a record can arrive over several reads and
                // the channel has to hold the incomplete part until the rest comes.
                std::uint8_t buffer[8192];
                const ssize_t got = ::recv(fds[i], buffer, sizeof buffer, 0);
                ASSERT_GT(got, 0);
                channels[i]->fromPeer(std::span(buffer, static_cast<std::size_t>(got)), plain[i]);
            }
        }
    }
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_EQ(plain[1].size(), payload.size());
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), plain[1].bytes().begin()));
    EXPECT_EQ(receiver.peerKey(), senderKey().fingerprint());
}

}  // namespace
}  // namespace skiffline
