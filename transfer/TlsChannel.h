#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "transfer/ByteQueue.h"
#include "transfer/Fingerprint.h"
#include "transfer/OpenSsl.h"

namespace skiffline {

class Identity;

// A failed handshake or a broken encrypted connection, in words for the user. There is no way
// back to plain bytes from it: the connection is to be closed.
class TlsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// TLS 1.3 over a connection the caller owns: the channel never touches a socket. The caller
// hands it what arrived (fromPeer), sends on what it has for the peer (toPeer), and asks it to
// carry plain bytes (send); everything in between is libssl's, through a BIO of the channel's
// own that reads the bytes handed in and writes into a queue. So the controls' sockets keep
// their event-driven reads and writes (and Qt its buffering of the descriptor), the channel is
// driven and tested without sockets, and the bytes that went on the wire are in the caller's
// hands.
//
// Identities are keys, not names: each side shows the self-signed certificate of its Identity,
// and certificate verification is replaced by the caller's check of the peer key's
// fingerprint. A client always requires the server's key; a server always asks for the
// client's, and with peerKeyRequired refuses a client that shows none. A check that refuses
// ends the handshake with an alert before any application data is read: a server never hands
// on a byte from a client it refused. A server may send once its own part of the handshake is
// out, in the same flight (TLS 1.3's data after the server's Finished): that data is bound to
// the handshake and so authenticated to the client, but it goes before the client has proved
// its key, so only what any peer may see goes then. TLS 1.3 only, no session resumption (every
// connection proves its key), no early data (replayable) either way.
class TlsChannel {
public:
    enum class Role { kClient, kServer };
    // Called once with the peer's key during the handshake: nothing to accept it, or the reason
    // it is refused, which becomes the TlsError's text. An empty check accepts every key.
    using PeerCheck = std::function<std::optional<std::string>(const Fingerprint& peerKey)>;

    // libssl's settings and the side's key and certificate, made once and shared by every
    // connection of a side: making them costs more than the rest of a handshake.
    using Context = std::shared_ptr<SSL_CTX>;
    static Context makeContext(Role role, const Identity& identity, bool peerKeyRequired = true);

    // A client's first handshake bytes wait in toPeer() once it is made.
    TlsChannel(Role role, const Identity& identity, PeerCheck check, bool peerKeyRequired = true);
    // The same on a context made for the role (and with its peerKeyRequired).
    TlsChannel(Role role, Context context, PeerCheck check, bool peerKeyRequired = true);
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;
    ~TlsChannel();

    // Takes bytes from the wire: moves the handshake on and appends what they decrypt to (the
    // peer's application data) to plain. It may leave bytes in toPeer() (the handshake's, or
    // the answer to the peer's key update), which the caller sends as after send(). Throws
    // TlsError; after that every call throws again, and toPeer() may still hold the alert that
    // tells the peer why, to be sent before closing.
    void fromPeer(std::span<const std::uint8_t> wire, ByteQueue& plain);
    // Encrypts application data into toPeer(). Only once canSend().
    void send(std::span<const std::uint8_t> plain);
    // The closing alert into toPeer(): no more data from this side.
    void close();

    // What is to go on the wire next, and the caller's word that all of it went.
    std::span<const std::uint8_t> toPeer() const;
    void sentToPeer();

    bool established() const { return established_; }
    // Whether send() may go: once established, and a server's already once its part of the
    // handshake is in toPeer(), before the client has proved its key.
    bool canSend() const { return established_ || serverFlightOut_; }
    // The peer closed its side in order: nothing more comes.
    bool closedByPeer() const { return closedByPeer_; }
    // Once the peer has shown it (a server's client may show none unless it is required).
    const std::optional<Fingerprint>& peerKey() const { return peerKey_; }
    // Whether the handshake failed over a key: this side's check refused the peer's, or the peer
    // refused this side's ("bad certificate", or none shown where one was required).
    bool keyRefused() const;
    // The cipher suite agreed, as "TLS_AES_128_GCM_SHA256".
    std::string suite() const;

private:
    static int verifyPeer(X509_STORE_CTX* store, void* channel);
    static void noteAlert(const SSL* ssl, int where, int value);
    static const BIO_METHOD* wireMethod();
    static int wireRead(BIO* bio, char* to, int size);
    static int wireWrite(BIO* bio, const char* from, int size);
    static long wireControl(BIO* bio, int command, long number, void* pointer);
    void advance(ByteQueue& plain);
    bool handshake();
    bool serverFlight();
    void waitOrFail(int why);
    [[noreturn]] void fail(const std::string& what);
    void requireUsable() const;

    Context context_;
    openssl::Connection connection_;
    std::span<const std::uint8_t> arriving_;  // what fromPeer is handing libssl
    ByteQueue toPeer_;
    PeerCheck check_;
    bool peerKeyRequired_;
    std::optional<Fingerprint> peerKey_;
    std::optional<std::string> refusal_;
    std::optional<std::string> failure_;
    std::optional<std::string> peerAlert_;
    int peerAlertCode_ = 0;
    bool server_;
    bool serverFlightOut_ = false;
    bool established_ = false;
    bool closedByPeer_ = false;
};

}  // namespace skiffline
