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

// What one transformation obtains from the service. Leaving the scope, on success or on a
// failing step, releases the session key, then the hash object, then the context, each only if
// it was obtained.
class ServiceHandles {
public:
    explicit ServiceHandles(CryptService& service) : service_(service) {}
    ServiceHandles(const ServiceHandles&) = delete;
    ServiceHandles& operator=(const ServiceHandles&) = delete;
    ~ServiceHandles() {
        if (key) service_.destroyKey(key);
        if (hash) service_.destroyHash(hash);
        if (provider) service_.releaseContext(provider);
    }

    ProviderHandle provider = nullptr;
    HashHandle hash = nullptr;
    KeyHandle key = nullptr;

private:
    CryptService& service_;
};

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

std::size_t clsCryptAPI::transform(Direction direction, std::uint8_t* data, std::size_t length) {
    const auto fail = [this](std::u16string_view description) {
        return platform::Error(platform::kObjectErrorBase, std::u16string(description),
                               errorSource());
    };
    ServiceHandles handles(service_);

    // The first use creates the key container; every later one finds it and opens it.
    if (!service_.acquireContext(handles.provider, kContainer, kBaseProvider, kProviderRsaFull,
                                 kNewKeySet) &&
        !service_.acquireContext(handles.provider, kContainer, kBaseProvider, kProviderRsaFull,
                                 0)) {
        throw fail(kAcquireFailed);
    }
    if (!service_.createHash(handles.provider, kAlgMd5, handles.hash)) {
        throw fail(kCreateHashFailed);
    }
    const ByteArray password = platform::text::toAnsi(password_);
    if (!service_.hashData(handles.hash, password.data(), password.size())) {
        throw fail(kHashDataFailed);
    }
    if (!service_.deriveKey(handles.provider, kAlgRc4, handles.hash, 0, handles.key)) {
        throw fail(kDeriveKeyFailed);
    }
    std::size_t valid = length;
    if (direction == Direction::Encrypt) {
        if (!service_.encrypt(handles.key, true, data, valid, length)) throw fail(kEncryptFailed);
    } else {
        if (!service_.decrypt(handles.key, true, data, valid)) throw fail(kDecryptFailed);
    }
    return std::min(valid, length);
}

}  // namespace ravelin
