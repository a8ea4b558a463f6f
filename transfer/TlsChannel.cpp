#include "transfer/TlsChannel.h"

#include <openssl/err.h>

#include <algorithm>
#include <cstring>

#include "transfer/Identity.h"

namespace skiffline {
namespace {

// AES-128-GCM first: where the processor has AES instructions it is the fastest of the three,
// and its strength is not what limits a file transfer's security.
constexpr const char* kSuites =
    "TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384";
// X25519 alone: both ends are ours, and the system's default list may put a group first whose
// key share costs several times as much (bench_tls: a handshake about 3 ms, 0.6 ms with it).
constexpr const char* kGroups = "X25519";

// Room for one whole record's plain bytes.
constexpr std::size_t kReadPiece = 16384;

[[noreturn]] void setupFailure(const std::string& doing) {
    throw TlsError("cannot " + doing + ": " + openssl::lastError("no reason given"));
}

}  // namespace

TlsChannel::Context TlsChannel::makeContext(Role role, const Identity& identity,
                                            bool peerKeyRequired) {
    const bool server = role == Role::kServer;
    Context context(SSL_CTX_new(TLS_method()), &SSL_CTX_free);
    if (!context) setupFailure("set up TLS");
    SSL_CTX* c = context.get();
    int verify = SSL_VERIFY_PEER;
    if (server && peerKeyRequired) verify |= SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
    SSL_CTX_set_verify(c, verify, nullptr);
    SSL_CTX_set_options(c, SSL_OP_NO_TICKET);
    SSL_CTX_set_session_cache_mode(c, SSL_SESS_CACHE_OFF);
    if (SSL_CTX_set_min_proto_version(c, TLS1_3_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(c, TLS1_3_VERSION) != 1 ||
        SSL_CTX_set_ciphersuites(c, kSuites) != 1 || SSL_CTX_set1_groups_list(c, kGroups) != 1 ||
        SSL_CTX_set_num_tickets(c, 0) != 1 || SSL_CTX_set_max_early_data(c, 0) != 1 ||
        SSL_CTX_set_recv_max_early_data(c, 0) != 1 ||
        SSL_CTX_use_certificate(c, identity.certificate()) != 1 ||
        SSL_CTX_use_PrivateKey(c, identity.key()) != 1 || SSL_CTX_check_private_key(c) != 1) {
        setupFailure("set up TLS");
    }
    // The check is the connection's, found through its SSL (see verifyPeer).
    SSL_CTX_set_cert_verify_callback(c, &TlsChannel::verifyPeer, nullptr);
    return context;
}

// The BIO between libssl and the caller's bytes: it reads straight from what fromPeer was handed
// and writes into toPeer's queue, so that a byte is copied no more often than libssl copies it.
int TlsChannel::wireRead(BIO* bio, char* to, int size) {
    auto* self = static_cast<TlsChannel*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (self->arriving_.empty()) {
        BIO_set_retry_read(bio);
        return -1;
    }
    const std::size_t n = std::min(static_cast<std::size_t>(size), self->arriving_.size());
    std::memcpy(to, self->arriving_.data(), n);
    self->arriving_ = self->arriving_.subspan(n);
    return static_cast<int>(n);
}

int TlsChannel::wireWrite(BIO* bio, const char* from, int size) {
    auto* self = static_cast<TlsChannel*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    self->toPeer_.append(reinterpret_cast<const std::uint8_t*>(from),
                         static_cast<std::size_t>(size));
    return size;
}

long TlsChannel::wireControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

const BIO_METHOD* TlsChannel::wireMethod() {
    static const std::unique_ptr<BIO_METHOD, openssl::Deleter<BIO_meth_free>> method([] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "skiffline wire");
        if (m) {
            BIO_meth_set_read(m, &TlsChannel::wireRead);
            BIO_meth_set_write(m, &TlsChannel::wireWrite);
            BIO_meth_set_ctrl(m, &TlsChannel::wireControl);
        }
        return m;
    }());
    return method.get();
}

TlsChannel::TlsChannel(Role role, const Identity& identity, PeerCheck check, bool peerKeyRequired)
    : TlsChannel(role, makeContext(role, identity, peerKeyRequired), std::move(check),
                 peerKeyRequired) {}

TlsChannel::TlsChannel(Role role, Context context, PeerCheck check, bool peerKeyRequired)
    : context_(std::move(context)),
      check_(std::move(check)),
      peerKeyRequired_(role == Role::kClient || peerKeyRequired),
      server_(role == Role::kServer) {
    ERR_clear_error();
    connection_.reset(SSL_new(context_.get()));
    BIO* wire = BIO_new(wireMethod());
    if (!connection_ || !wire) {
        BIO_free(wire);
        setupFailure("set up TLS");
    }
    BIO_set_data(wire, this);
    SSL_set_app_data(connection_.get(), this);
    SSL_set_info_callback(connection_.get(), &TlsChannel::noteAlert);
    BIO_set_init(wire, 1);
    SSL_set_bio(connection_.get(), wire, wire);  // one BIO both ways, owned by the connection
    if (role == Role::kServer) {
        SSL_set_accept_state(connection_.get());
        return;
    }
    SSL_set_connect_state(connection_.get());
    ByteQueue none;
    advance(none);
}

TlsChannel::~TlsChannel() = default;

int TlsChannel::verifyPeer(X509_STORE_CTX* store, void*) {
    const auto* ssl = static_cast<const SSL*>(
        X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* self = ssl ? static_cast<TlsChannel*>(SSL_get_app_data(ssl)) : nullptr;
    if (!self) return 0;
    const X509* certificate = X509_STORE_CTX_get0_cert(store);
    const EVP_PKEY* key = certificate ? X509_get0_pubkey(certificate) : nullptr;
    if (!key) {
        self->refusal_ = "the peer showed a certificate without a key";
    } else {
        try {
            self->peerKey_ = Fingerprint::ofKey(key);
            self->refusal_ = self->check_ ? self->check_(*self->peerKey_) : std::nullopt;
        } catch (const std::exception& e) {
            self->refusal_ = e.what();
        }
    }
    if (!self->refusal_) return 1;
    X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);  // the alert "bad certificate"
    return 0;
}

// The peer's fatal alert says why it gave up better than libssl's "sslv3 alert ...".
void TlsChannel::noteAlert(const SSL* ssl, int where, int value) {
    if ((where & SSL_CB_READ_ALERT) != SSL_CB_READ_ALERT || (value >> 8) != SSL3_AL_FATAL) return;
    auto* self = static_cast<TlsChannel*>(SSL_get_app_data(ssl));
    self->peerAlert_ = SSL_alert_desc_string_long(value);
    self->peerAlertCode_ = value & 0xff;
}

bool TlsChannel::keyRefused() const {
    return refusal_.has_value() || peerAlertCode_ == SSL_AD_BAD_CERTIFICATE ||
           peerAlertCode_ == SSL_AD_CERTIFICATE_REQUIRED;
}

void TlsChannel::requireUsable() const {
    if (failure_) throw TlsError(*failure_);
}

void TlsChannel::fail(const std::string& what) {
    // The check's own reason says more than libssl's "certificate verify failed".
    if (refusal_) {
        failure_ = *refusal_;
    } else if (peerAlert_) {
        failure_ = (established_ ? "the peer ended the encrypted connection: "
                                 : "the peer broke off the TLS handshake: ") +
                   *peerAlert_;
    } else {
        failure_ = what;
    }
    ERR_clear_error();
    throw TlsError(*failure_);
}

void TlsChannel::fromPeer(std::span<const std::uint8_t> wire, ByteQueue& plain) {
    requireUsable();
    // libssl reads until the bytes run dry, so none of them is left over but what came after
    // the peer's close, which counts for nothing.
    arriving_ = wire;
    try {
        advance(plain);
    } catch (...) {
        arriving_ = {};
        throw;
    }
    arriving_ = {};
}

void TlsChannel::advance(ByteQueue& plain) {
    SSL* ssl = connection_.get();
    if (!established_) {
        if (!handshake()) return;
        established_ = true;
        // libssl refuses a missing key first; this makes sure nothing lets one through.
        if (!peerKey_ && peerKeyRequired_) fail("the peer showed no key");
    }
    while (!closedByPeer_) {
        ERR_clear_error();
        std::size_t got = 0;
        std::uint8_t* into = plain.prepare(kReadPiece);
        if (SSL_read_ex(ssl, into, kReadPiece, &got) == 1) {
            plain.commit(got);
            continue;
        }
        const int why = SSL_get_error(ssl, 0);
        if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) return;
        if (why == SSL_ERROR_ZERO_RETURN) {
            closedByPeer_ = true;
            return;
        }
        fail("the encrypted connection failed: " +
             openssl::lastError("the peer sent bytes that are no TLS record"));
    }
}

// Moves the handshake on as far as the bytes handed in allow; true once it is done.
bool TlsChannel::handshake() {
    if (server_ && !serverFlightOut_ && !serverFlight()) return false;
    SSL* ssl = connection_.get();
    ERR_clear_error();
    const int done = SSL_do_handshake(ssl);
    if (done == 1) return true;
    waitOrFail(SSL_get_error(ssl, done));
    return false;
}

// A handshake call that did not finish: it waits for the peer's bytes, or it failed.
void TlsChannel::waitOrFail(int why) {
    if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) return;
    fail("the TLS handshake with the peer failed: " +
         openssl::lastError("the peer broke off the handshake"));
}

// A server's handshake up to its Finished, through libssl's calls for early data: they are the
// ones that let a server write before the client's Finished. No early data is ever taken: this
// side issues no tickets and resumes nothing, so a client has no key to send any under, and
// the context's limit for it is zero. True once the flight is in toPeer().
bool TlsChannel::serverFlight() {
    SSL* ssl = connection_.get();
    ERR_clear_error();
    std::uint8_t none[1];
    std::size_t got = 0;
    const int result = SSL_read_early_data(ssl, none, sizeof none, &got);
    if (result == SSL_READ_EARLY_DATA_FINISH) {
        serverFlightOut_ = true;
        return true;
    }
    if (result == SSL_READ_EARLY_DATA_SUCCESS) fail("the peer sent early data, which is not taken");
    waitOrFail(SSL_get_error(ssl, 0));
    return false;
}

void TlsChannel::send(std::span<const std::uint8_t> plain) {
    requireUsable();
    if (!canSend()) throw std::logic_error("TlsChannel::send before the handshake");
    if (plain.empty()) return;
    ERR_clear_error();
    std::size_t written = 0;
    // Before the client's Finished, a server's data goes through the call that allows it.
    const auto write = established_ ? &SSL_write_ex : &SSL_write_early_data;
    if (write(connection_.get(), plain.data(), plain.size(), &written) != 1 ||
        written != plain.size()) {
        fail("the encrypted connection failed: " + openssl::lastError("nothing could be sent"));
    }
}

void TlsChannel::close() {
    if (failure_) return;
    ERR_clear_error();
    SSL_shutdown(connection_.get());  // writes close_notify; the peer's answer is not awaited
    ERR_clear_error();
}

std::span<const std::uint8_t> TlsChannel::toPeer() const {
    return toPeer_.bytes();
}

void TlsChannel::sentToPeer() {
    toPeer_.clear();
}

std::string TlsChannel::suite() const {
    const SSL_CIPHER* cipher = SSL_get_current_cipher(connection_.get());
    return cipher ? SSL_CIPHER_get_name(cipher) : "";
}

}  // namespace skiffline
