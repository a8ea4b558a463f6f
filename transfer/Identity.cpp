#include "transfer/Identity.h"

#include <openssl/pem.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "transfer/PrivateFiles.h"

namespace skiffline {
namespace {

namespace fs = std::filesystem;

// The text of a private key, wiped when it goes.
struct KeyText {
    std::string text;
    ~KeyText() { OPENSSL_cleanse(text.data(), text.size()); }
};

// A PEM Ed25519 key is 119 bytes; room for a comment or line ends of another system.
constexpr std::size_t kMaxKeyFile = 4096;

[[noreturn]] void cryptoFailure(const std::string& doing) {
    throw std::runtime_error(doing + ": " + openssl::lastError("no reason given"));
}

openssl::Key newKey() {
    openssl::KeyContext context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
        EVP_PKEY_keygen(context.get(), &key) != 1) {
        cryptoFailure("cannot make a key pair");
    }
    return openssl::Key(key);
}

KeyText pemOf(EVP_PKEY* key) {
    openssl::Bio out(BIO_new(BIO_s_mem()));
    if (!out ||
        PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        cryptoFailure("cannot write the key");
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    KeyText pem{std::string(data, static_cast<std::size_t>(size))};
    OPENSSL_cleanse(data, static_cast<std::size_t>(size));
    return pem;
}

openssl::Key keyOf(const fs::path& path, const std::string& pem) {
    openssl::Bio in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    // No passphrase callback: a key under a passphrase is not one this side can use unattended,
    // and the default callback would prompt on the terminal.
    openssl::Key key(in ? PEM_read_bio_PrivateKey(
                              in.get(), nullptr, [](char*, int, int, void*) { return 0; }, nullptr)
                        : nullptr);
    if (!key) {
        throw FileTrouble(path.string() + ": it holds no private key we can read (" +
                          openssl::lastError("no reason given") + ")");
    }
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        throw FileTrouble(path.string() + ": the key in it is not an Ed25519 key");
    }
    return key;
}

// The certificate TLS needs to carry the key: self-signed, its fields fixed, valid from an hour
// ago (clocks of two machines differ) to the end of time as RFC 5280 writes it.
openssl::Certificate selfSigned(EVP_PKEY* key) {
    openssl::Certificate certificate(X509_new());
    if (!certificate) cryptoFailure("cannot make the certificate");
    X509* c = certificate.get();
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) cryptoFailure("cannot make the certificate");
    serial[0] &= 0x7f;  // a positive number
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    const bool serialSet = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(c));
    BN_free(number);
    X509_NAME* name = X509_get_subject_name(c);
    const bool ok = serialSet && X509_set_version(c, X509_VERSION_3) == 1 &&
                    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                               reinterpret_cast<const unsigned char*>("skiffline"),
                                               -1, -1, 0) == 1 &&
                    X509_set_issuer_name(c, name) == 1 &&
                    X509_gmtime_adj(X509_getm_notBefore(c), -3600) &&
                    ASN1_TIME_set_string(X509_getm_notAfter(c), "99991231235959Z") == 1 &&
                    X509_set_pubkey(c, key) == 1 && X509_sign(c, key, nullptr) > 0;
    if (!ok) cryptoFailure("cannot make the certificate");
    return certificate;
}

}  // namespace

Identity::Identity(openssl::Key key)
    : key_(std::move(key)),
      certificate_(selfSigned(key_.get())),
      fingerprint_(Fingerprint::ofKey(key_.get())) {}

fs::path Identity::defaultPath() {
    return configFolder() / "identity.key";
}

Identity Identity::generate() {
    return Identity(newKey());
}

Identity Identity::loadOrCreate(const fs::path& path) {
    if (auto pem = readPrivateFile(path, kMaxKeyFile)) {
        const KeyText text{std::move(*pem)};
        return Identity(keyOf(path, text.text));
    }
    openssl::Key key = newKey();
    if (writePrivateFile(path, pemOf(key.get()).text, false)) return Identity(std::move(key));
    // Another side made it between the look and the write: take that one.
    auto theirs = readPrivateFile(path, kMaxKeyFile);
    if (!theirs) throw FileTrouble(path.string() + ": it vanished while it was being made");
    const KeyText text{std::move(*theirs)};
    return Identity(keyOf(path, text.text));
}

}  // namespace skiffline
