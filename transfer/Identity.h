#pragma once

#include <filesystem>

#include "transfer/Fingerprint.h"
#include "transfer/OpenSsl.h"

namespace skiffline {

// A side's key pair, the one thing that tells its peers who it is: an Ed25519 key made on first
// use and kept in a private file (PKCS #8 in PEM, mode 0600), with a self-signed certificate
// made from it in memory for each run, since peers trust the key by its fingerprint and never
// the certificate's fields or dates. Loading refuses what PrivateFiles refuses (a link, another
// user's file, one more open than 0600, anything but a regular file), and a file that holds
// anything but one Ed25519 private key; every error names the path.
class Identity {
public:
    // $XDG_CONFIG_HOME/skiffline/identity.key
    static std::filesystem::path defaultPath();
    // The key at path, made there first when there is none.
    static Identity loadOrCreate(const std::filesystem::path& path);
    // A key in memory only, for a side that keeps none.
    static Identity generate();

    const Fingerprint& fingerprint() const { return fingerprint_; }
    EVP_PKEY* key() const { return key_.get(); }
    X509* certificate() const { return certificate_.get(); }

private:
    explicit Identity(openssl::Key key);

    openssl::Key key_;
    openssl::Certificate certificate_;
    Fingerprint fingerprint_;
};

}  // namespace skiffline
