#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "transfer/Identity.h"
#include "transfer/PeerTrust.h"
#include "transfer/TlsChannel.h"
#include "transfer/TrustFiles.h"

namespace skiffline {

// What one control knows of encryption (TLS.md): the settings its host gave (the key file, the
// peers it trusts, whether it insists on TLS), the key loaded once for all its connections, the
// channel each connection gets, and what the current or last connection came to. The controls
// decide when to switch; this decides with what and whom.
class Encryption final {
public:
    // Where the key is kept; empty (the default): $XDG_CONFIG_HOME/skiffline/identity.key.
    const std::u16string& identityFile() const { return identityFile_; }
    void setIdentityFile(const std::u16string& path);
    bool requireEncryption() const { return requireEncryption_; }
    void setRequireEncryption(bool value) { requireEncryption_ = value; }
    // The sender's: the one receiver key taken, as its fingerprint's text; empty: none.
    // Error 5 for a text that is no fingerprint.
    std::u16string expectedReceiver() const;
    void setExpectedReceiver(const std::u16string& fingerprint);
    // The sender's: the file of known receivers; empty: none.
    const std::u16string& knownReceivers() const { return knownReceivers_; }
    void setKnownReceivers(const std::u16string& path) { knownReceivers_ = path; }
    // The receiver's: the file of allowed senders; empty: any sender.
    const std::u16string& allowedSenders() const { return allowedSenders_; }
    void setAllowedSenders(const std::u16string& path) { allowedSenders_ = path; }

    // Before a connection: the key (made on first use, then kept) and the trust files, read
    // again each time so that an edit counts from the next connection. Forgets the last
    // connection's outcome. Throws platform::Error naming the file that cannot be used.
    void prepare(bool sender);
    // This side's own key's fingerprint, once prepared; empty before.
    std::u16string ownFingerprint() const;

    // The channel of a new connection: a sender's checks the receiver's key against the
    // expected one, a receiver's the sender's against the allowed ones.
    std::unique_ptr<TlsChannel> channel(TlsChannel::Role role) const;
    // Whether a peer that cannot encrypt is refused: on request, and whenever a trust is named
    // (an expected key, a known receiver at host:port, allowed senders), since the greeting's
    // tls=1 travels in plain and could be stripped on the path.
    bool insists(std::string_view host = {}, int port = 0) const;
    // The sender on the receiver's key, after the handshake, by its known receivers; a receiver
    // with this side's own key is known.
    ReceiverJudgement judgeReceiver(const Fingerprint& key, std::string_view host, int port) const;
    // Remembers the receiver's key in the known receivers' file.
    void remember(const Fingerprint& key, std::string_view host, int port) const;

    // A new connection: nothing is known of its peer yet.
    void connectionStarted() { peer_.reset(); }
    // The connection's peer proved its key inside an established channel.
    void established(const Fingerprint& peer) { peer_ = peer; }
    bool encrypted() const { return peer_.has_value(); }
    // The peer's key as its fingerprint's text, once established; empty otherwise.
    std::u16string peerFingerprint() const;

private:
    std::filesystem::path identityPath() const;

    std::u16string identityFile_;
    bool requireEncryption_ = false;
    std::optional<Fingerprint> expected_;
    std::u16string knownReceivers_;
    std::u16string allowedSenders_;

    std::shared_ptr<const Identity> identity_;
    TlsChannel::Context clientContext_, serverContext_;
    std::optional<AllowList> allowed_;
    std::optional<KnownReceivers> known_;
    std::optional<Fingerprint> peer_;
};

}  // namespace skiffline
