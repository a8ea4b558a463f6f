#include "cipher/service/clsCryptAPI.h"

#include <algorithm>
#include <string_view>

#include "platform/component/Error.h"
#include "platform/text/CodePage.h"

namespace ravelin {
namespace {

using namespace cryptservice;

constexpr std::string_view kContainer = "Ftbdvaqxl";

constexpr std::u16string_view kAcquireFailed =
    u"Error during CryptAcquireContext for a new key container.\r\n"
    u"A container with this name probably already exists.";
constexpr std::u16string_view kCreateHashFailed =
    u"Could not create a Hash Object (CryptCreateHash API)";
constexpr std::u16string_view kHashDataFailed =
    u"Could not calculate a Hash Value (CryptHashData API)";
constexpr std::u16string_view kDeriveKeyFailed =
    u"Could not create a session key (CryptDeriveKey API)";
constexpr std::u16string_view kEncryptFailed = u"Error during CryptEncrypt.";
constexpr std::u16string_view kDecryptFailed = u"Error during CryptDecrypt.";

}  // namespace

clsCryptAPI::clsCryptAPI(CryptService& service) : PatternCipherBase(kSurface), service_(service) {}

void clsCryptAPI::setKey(const std::u16string& Key) {
    password_ = Key;
}

std::u16string clsCryptAPI::EncryptString(const std::u16string& Text,
                                          const std::u16string& Password) {
    applyKeyArgument(Password);
    return transformText(Direction::Encrypt, Text);
}

std::u16string clsCryptAPI::DecryptString(const std::u16string& Text,
                                          const std::u16string& Password) {
    applyKeyArgument(Password);
    return transformText(Direction::Decrypt, Text);
}

// The buffer goes to the same transformation as a text would. Its trip to a text and back is
// left out: through the code page every byte value comes back as itself, so only the cost of
// four whole-buffer conversions would differ.
void clsCryptAPI::EncryptByte(ByteArray& byteArray, const std::u16string& Password) {
    applyKeyArgument(Password);
    byteArray.resize(transform(Direction::Encrypt, byteArray.data(), byteArray.size()));
}

void clsCryptAPI::DecryptByte(ByteArray& byteArray, const std::u16string& Password) {
    applyKeyArgument(Password);
    byteArray.resize(transform(Direction::Decrypt, byteArray.data(), byteArray.size()));
}

std::u16string clsCryptAPI::transformText(Direction direction, const std::u16string& text) {
    ByteArray bytes = platform::text::toAnsi(text);
    bytes.resize(transform(direction, bytes.data(), bytes.size()));
    return platform::text::fromAnsi(bytes);
}

platform::Error clsCryptAPI::failure(std::u16string_view description) const {
    return platform::Error(platform::kObjectErrorBase, std::u16string(description), errorSource());
}

// What one transformation obtains from the service: a context, the password's hash and the
// session key derived from it (steps 1-4), then the data in one call or in several. Leaving the
// scope, on success or on a failing step, releases the session key, then the hash object, then
// the context, each only if it was obtained.
class clsCryptAPI::Session {
public:
    Session(clsCryptAPI& owner, Direction direction)
        : owner_(owner), service_(owner.service_), direction_(direction), held_{service_} {
        // The first use creates the key container; every later one finds it and opens it.
        if (!service_.acquireContext(held_.provider, kContainer, kBaseProvider, kProviderRsaFull,
                                     kNewKeySet) &&
            !service_.acquireContext(held_.provider, kContainer, kBaseProvider, kProviderRsaFull,
                                     0)) {
            throw owner_.failure(kAcquireFailed);
        }
        if (!service_.createHash(held_.provider, kAlgMd5, held_.hash))
            throw owner_.failure(kCreateHashFailed);
        const ByteArray password = platform::text::toAnsi(owner_.password_);
        if (!service_.hashData(held_.hash, password.data(), password.size())) {
            throw owner_.failure(kHashDataFailed);
        }
        if (!service_.deriveKey(held_.provider, kAlgRc4, held_.hash, 0, held_.key)) {
            throw owner_.failure(kDeriveKeyFailed);
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Step 5 on length bytes in place; the number of valid bytes the service returned.
    std::size_t run(std::uint8_t* data, std::size_t length, bool final) {
        std::size_t valid = length;
        if (direction_ == Direction::Encrypt) {
            if (!service_.encrypt(held_.key, final, data, valid, length)) {
                throw owner_.failure(kEncryptFailed);
            }
        } else {
            if (!service_.decrypt(held_.key, final, data, valid)) {
                throw owner_.failure(kDecryptFailed);
            }
        }
        return std::min(valid, length);
    }

private:
    clsCryptAPI& owner_;
    CryptService& service_;
    const Direction direction_;
    // A member of its own, so that a step failing in the constructor still releases it.
    struct Handles {
        CryptService& service;
        ProviderHandle provider = nullptr;
        HashHandle hash = nullptr;
        KeyHandle key = nullptr;
        ~Handles() {
            if (key) service.destroyKey(key);
            if (hash) service.destroyHash(hash);
            if (provider) service.releaseContext(provider);
        }
    } held_;
};

std::size_t clsCryptAPI::transform(Direction direction, std::uint8_t* data, std::size_t length) {
    return Session(*this, direction).run(data, length, true);
}

void clsCryptAPI::transformFile(FileDirection direction, const std::u16string& source,
                                const std::u16string& dest, const std::u16string& key) {
    fileroad::FileOperation file(source, dest, missingSource(direction));
    applyKeyArgument(key);
    Session session(*this,
                    direction == FileDirection::Encrypt ? Direction::Encrypt : Direction::Decrypt);
    const std::uint64_t length = file.source().size();
    if (length == 0) session.run(nullptr, 0, true);
    // Each piece goes back as long as the service leaves it, where it was read: the service's
    // RC4 keeps every byte.
    fileroad::sameLength(file.source(), file.output(),
                         [&](std::uint8_t* data, std::uint64_t offset, std::size_t size) {
                             session.run(data, size, offset + size == length);
                         });
    file.commit();
}

}  // namespace ravelin
