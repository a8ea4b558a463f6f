#include "cipher/service/CryptService.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "platform/component/Registry.h"

namespace ravelin::cryptservice {

// The key containers of this service hold no keys (the class works with session keys only), so
// a context is nothing beyond the proof that its container was created or opened.
struct ProviderContext {};

struct HashObject {
    EVP_MD_CTX* digest = nullptr;
    bool finished = false;  // the value has been taken; no more data may be hashed
    HashValue value{};
};

struct SessionKey {
    EVP_CIPHER_CTX* cipher = nullptr;
    std::array<std::uint8_t, 16> key{};
    bool restartKeystream = false;
};

namespace {

// MD5 and RC4 (the latter from the legacy provider), fetched once per process into a library
// context of the service's own, so the host's default context and configuration stay untouched.
class LibCrypto {
public:
    LibCrypto() {
        context_ = OSSL_LIB_CTX_new();
        if (!context_) return;
        defaultProvider_ = OSSL_PROVIDER_load(context_, "default");
        legacyProvider_ = OSSL_PROVIDER_load(context_, "legacy");
        md5_ = EVP_MD_fetch(context_, "MD5", nullptr);
        rc4_ = EVP_CIPHER_fetch(context_, "RC4", nullptr);
    }
    ~LibCrypto() {
        EVP_CIPHER_free(rc4_);
        EVP_MD_free(md5_);
        if (legacyProvider_) OSSL_PROVIDER_unload(legacyProvider_);
        if (defaultProvider_) OSSL_PROVIDER_unload(defaultProvider_);
        OSSL_LIB_CTX_free(context_);
    }
    LibCrypto(const LibCrypto&) = delete;
    LibCrypto& operator=(const LibCrypto&) = delete;

    const EVP_MD* md5() const { return md5_; }
    const EVP_CIPHER* rc4() const { return rc4_; }

private:
    OSSL_LIB_CTX* context_ = nullptr;
    OSSL_PROVIDER* defaultProvider_ = nullptr;
    OSSL_PROVIDER* legacyProvider_ = nullptr;
    EVP_MD* md5_ = nullptr;
    EVP_CIPHER* rc4_ = nullptr;
};

const LibCrypto& libCrypto() {
    static const LibCrypto instance;
    return instance;
}

// The classic base provider's RC4 session key from an MD5 value with flags 0: 40 bits of the
// hash, no salt, in a 128-bit key.
constexpr std::size_t kSessionKeyBytes = 5;

constexpr char kContainerMarker[] = "Ravelin crypt-service key container\n";

bool isContainerName(std::string_view name) {
    return !name.empty() && name.size() <= NAME_MAX && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::filesystem::path containerFolder() {
    return platform::userDataFolder() / "crypt-service";
}

// The service remembers the containers this thread has created or opened, as a provider keeps
// its key sets loaded, so a call costs no file system round trip once its container is known.
// A container removed behind its back is made again by the next process or thread that asks
// for it. Entries are told apart by the variables that place the user's data folder, so no path
// is built to find one.
class KnownContainers {
public:
    bool contains(std::string_view container) const {
        const auto dataHome = variable("XDG_DATA_HOME"), home = variable("HOME");
        return std::any_of(places_.begin(), places_.end(), [&](const Place& p) {
            return p.container == container && p.dataHome == dataHome && p.home == home;
        });
    }
    void add(std::string_view container) {
        places_.push_back({std::string(container), std::string(variable("XDG_DATA_HOME")),
                           std::string(variable("HOME"))});
    }

private:
    struct Place {
        std::string container, dataHome, home;
    };
    static std::string_view variable(const char* name) {
        const char* value = std::getenv(name);
        return value ? value : "";
    }
    std::vector<Place> places_;
};
thread_local KnownContainers knownContainers;

std::string containerPath(std::string_view container) {
    return (containerFolder() / container).string();
}

int createExclusive(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

bool createContainer(std::string_view container) {
    if (knownContainers.contains(container)) return false;  // it exists
    const std::string path = containerPath(container);
    int fd = createExclusive(path);
    if (fd < 0 && errno == ENOENT) {
        std::error_code ignored;
        std::filesystem::create_directories(platform::userDataFolder(), ignored);
        ::mkdir(containerFolder().c_str(), 0700);
        fd = createExclusive(path);
    }
    if (fd < 0) return false;
    const auto size = sizeof kContainerMarker - 1;
    const bool written = ::write(fd, kContainerMarker, size) == static_cast<ssize_t>(size);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(path.c_str());
        return false;
    }
    knownContainers.add(container);
    return true;
}

bool openContainer(std::string_view container) {
    if (knownContainers.contains(container)) return true;
    const int fd = ::open(containerPath(container).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (regular) knownContainers.add(container);
    return regular;
}

bool runKeystream(SessionKey& key, bool final, std::uint8_t* data, std::size_t length) {
    if (key.restartKeystream &&
        !EVP_CipherInit_ex2(key.cipher, nullptr, key.key.data(), nullptr, -1, nullptr)) {
        return false;
    }
    key.restartKeystream = false;
    while (length > 0) {
        const int chunk = static_cast<int>(std::min<std::size_t>(length, INT_MAX / 2));
        int produced = 0;
        if (!EVP_CipherUpdate(key.cipher, data, &produced, data, chunk) || produced != chunk) {
            return false;
        }
        data += chunk;
        length -= static_cast<std::size_t>(chunk);
    }
    key.restartKeystream = final;
    return true;
}

class LibCryptoService final : public CryptService {
public:
    bool acquireContext(ProviderHandle& provider, std::string_view container,
                        std::string_view providerName, std::uint32_t providerType,
                        std::uint32_t flags) override {
        if (!servesProvider(providerName, providerType) || !isContainerName(container)) {
            return false;
        }
        const bool acquired = flags == kNewKeySet ? createContainer(container)
                              : flags == 0        ? openContainer(container)
                                                  : false;
        if (!acquired) return false;
        auto* context = new (std::nothrow) ProviderContext;
        if (!context) return false;
        provider = context;
        return true;
    }

    bool createHash(ProviderHandle provider, AlgorithmId algorithm, HashHandle& hash) override {
        const EVP_MD* md5 = libCrypto().md5();
        if (!provider || algorithm != kAlgMd5 || !md5) return false;
        auto* object = new (std::nothrow) HashObject;
        if (!object) return false;
        object->digest = EVP_MD_CTX_new();
        if (!object->digest || !EVP_DigestInit_ex2(object->digest, md5, nullptr)) {
            destroyHash(object);
            return false;
        }
        hash = object;
        return true;
    }

    bool hashData(HashHandle hash, const std::uint8_t* data, std::size_t count) override {
        if (!hash || hash->finished) return false;
        return count == 0 || EVP_DigestUpdate(hash->digest, data, count);
    }

    bool getHashValue(HashHandle hash, HashValue& value) override {
        if (!hash || !finish(*hash)) return false;
        value = hash->value;
        return true;
    }

    bool setHashValue(HashHandle hash, const HashValue& value) override {
        if (!hash) return false;
        hash->value = value;
        hash->finished = true;
        return true;
    }

    bool deriveKey(ProviderHandle provider, AlgorithmId algorithm, HashHandle hash,
                   std::uint32_t flags, KeyHandle& key) override {
        const EVP_CIPHER* rc4 = libCrypto().rc4();
        if (!provider || !hash || algorithm != kAlgRc4 || flags != 0 || !rc4) return false;
        if (!finish(*hash)) return false;
        auto* session = new (std::nothrow) SessionKey;
        if (!session) return false;
        std::copy_n(hash->value.begin(), kSessionKeyBytes, session->key.begin());
        session->cipher = EVP_CIPHER_CTX_new();
        if (!session->cipher ||
            !EVP_CipherInit_ex2(session->cipher, rc4, session->key.data(), nullptr, 1, nullptr)) {
            destroyKey(session);
            return false;
        }
        key = session;
        return true;
    }

    bool encrypt(KeyHandle key, bool final, std::uint8_t* data, std::size_t& dataLength,
                 std::size_t bufferSize) override {
        // RC4 leaves the length as it is: every byte of the data is valid output.
        if (!key || dataLength > bufferSize) return false;
        return runKeystream(*key, final, data, dataLength);
    }

    bool decrypt(KeyHandle key, bool final, std::uint8_t* data, std::size_t& dataLength) override {
        return key && runKeystream(*key, final, data, dataLength);
    }

    void destroyKey(KeyHandle key) override {
        if (!key) return;
        EVP_CIPHER_CTX_free(key->cipher);
        OPENSSL_cleanse(key->key.data(), key->key.size());
        delete key;
    }

    void destroyHash(HashHandle hash) override {
        if (!hash) return;
        EVP_MD_CTX_free(hash->digest);
        OPENSSL_cleanse(hash->value.data(), hash->value.size());
        delete hash;
    }

    void releaseContext(ProviderHandle provider) override { delete provider; }

private:
    static bool finish(HashObject& hash) {
        if (hash.finished) return true;
        unsigned int size = 0;
        hash.finished =
            EVP_DigestFinal_ex(hash.digest, hash.value.data(), &size) && size == hash.value.size();
        return hash.finished;
    }

    static bool servesProvider(std::string_view name, std::uint32_t type) {
        return type == kProviderRsaFull && (name.empty() || name == kBaseProvider);
    }
};

}  // namespace

CryptService& systemService() {
    static LibCryptoService service;
    return service;
}

}  // namespace ravelin::cryptservice
