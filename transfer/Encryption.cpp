#include "transfer/Encryption.h"

#include <map>
#include <mutex>

#include "platform/component/Error.h"
#include "platform/files/Files.h"
#include "platform/text/Unicode.h"
#include "transfer/ErrorReporting.h"
#include "transfer/Socket.h"

namespace skiffline {
namespace {

using platform::text::fromUtf8;

std::filesystem::path pathOf(const std::u16string& text) {
    return platform::files::toPath(text);
}

// A key or trust file that cannot be used stops the connection before it starts: the host is
// told which file and why.
template <class Load>
auto loading(Load&& load) -> decltype(load()) {
    try {
        return load();
    } catch (const platform::Error&) {
        throw;
    } catch (const std::exception& e) {
        throw platform::Error(Socket::kEncryptionFailed, fromUtf8(e.what()),
                              std::u16string(kErrorSource));
    }
}

// A side's key and its TLS contexts, made once a process for each key file and shared by every
// control that uses the file: a batch makes a control a file, and loading a key and setting up
// libssl cost more than a handshake. A key file that cannot be used is tried again next time.
struct Side {
    std::shared_ptr<const Identity> identity;
    TlsChannel::Context client, server;
};

Side sideOf(const std::filesystem::path& path) {
    static std::mutex guard;
    static std::map<std::filesystem::path, Side> sides;
    const std::lock_guard<std::mutex> lock(guard);
    if (const auto known = sides.find(path); known != sides.end()) return known->second;
    Side side;
    side.identity = std::make_shared<const Identity>(Identity::loadOrCreate(path));
    side.client = TlsChannel::makeContext(TlsChannel::Role::kClient, *side.identity);
    side.server = TlsChannel::makeContext(TlsChannel::Role::kServer, *side.identity);
    sides.emplace(path, side);
    return side;
}

}  // namespace

void Encryption::setIdentityFile(const std::u16string& path) {
    identityFile_ = path;
}

std::u16string Encryption::expectedReceiver() const {
    return expected_ ? fromUtf8(expected_->text()) : std::u16string();
}

void Encryption::setExpectedReceiver(const std::u16string& fingerprint) {
    if (fingerprint.empty()) {
        expected_.reset();
        return;
    }
    const auto parsed = Fingerprint::parse(platform::text::toUtf8(fingerprint));
    if (!parsed)
        throw platform::Error::standard(platform::errc::kInvalidCall, std::u16string(kErrorSource));
    expected_ = *parsed;
}

std::filesystem::path Encryption::identityPath() const {
    return identityFile_.empty() ? Identity::defaultPath() : pathOf(identityFile_);
}

void Encryption::prepare(bool sender) {
    peer_.reset();
    const Side side = loading([&] { return sideOf(identityPath()); });
    identity_ = side.identity;
    clientContext_ = side.client;
    serverContext_ = side.server;
    allowed_.reset();
    known_.reset();
    if (!sender && !allowedSenders_.empty())
        allowed_.emplace(loading([&] { return AllowList::load(pathOf(allowedSenders_)); }));
    if (sender && !knownReceivers_.empty())
        known_.emplace(loading([&] { return KnownReceivers(pathOf(knownReceivers_)); }));
}

std::u16string Encryption::ownFingerprint() const {
    return identity_ ? fromUtf8(identity_->fingerprint().text()) : std::u16string();
}

std::unique_ptr<TlsChannel> Encryption::channel(TlsChannel::Role role) const {
    TlsChannel::PeerCheck check;
    if (role == TlsChannel::Role::kServer) {
        const AllowList* allowed = allowed_ ? &*allowed_ : nullptr;
        check = [allowed](const Fingerprint& key) { return judgeSender(key, allowed); };
    } else if (expected_) {
        check = [expected = expected_](const Fingerprint& key) {
            return skiffline::judgeReceiver(key, expected, nullptr, {}, 0).refusal;
        };
    }
    const bool server = role == TlsChannel::Role::kServer;
    return loading([&] {
        return std::make_unique<TlsChannel>(role, server ? serverContext_ : clientContext_,
                                            std::move(check));
    });
}

bool Encryption::insists(std::string_view host, int port) const {
    if (requireEncryption_ || expected_ || allowed_) return true;
    if (!known_) return false;
    // Any key will do to ask whether the file has a line for the receiver.
    const Fingerprint anyKey(Fingerprint::Digest{});
    return known_->lookup(host, port, anyKey).match != KnownReceivers::Match::kUnknown;
}

ReceiverJudgement Encryption::judgeReceiver(const Fingerprint& key, std::string_view host,
                                            int port) const {
    // An expected key was checked in the handshake already. A receiver that shows this side's
    // own key holds its private key: it is this user, on this machine or with the key copied.
    if (expected_ || (identity_ && key == identity_->fingerprint())) return {};
    return skiffline::judgeReceiver(key, std::nullopt, known_ ? &*known_ : nullptr, host, port);
}

void Encryption::remember(const Fingerprint& key, std::string_view host, int port) const {
    if (!known_) return;
    loading([&] {
        KnownReceivers(known_->path()).remember(host, port, key);
        return 0;
    });
}

std::u16string Encryption::peerFingerprint() const {
    return peer_ ? fromUtf8(peer_->text()) : std::u16string();
}

}  // namespace skiffline
