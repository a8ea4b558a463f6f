#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The system cryptographic service as clsCryptAPI speaks to it: a provider context on a named key
// container, MD5 hash objects, RC4 session keys derived from them. Every call reports success
// with true and leaves its out-handle untouched on failure. Handles belong to the service that
// gave them out and go back to it.
namespace ravelin::cryptservice {

using AlgorithmId = std::uint32_t;
using HashValue = std::array<std::uint8_t, 16>;
inline constexpr AlgorithmId kAlgMd5 = 0x8003;
inline constexpr AlgorithmId kAlgRc4 = 0x6801;

// The provider its callers name, of the full RSA type; the empty name means the same one.
inline constexpr std::string_view kBaseProvider = "Microsoft Base Cryptographic Provider v1.0";
inline constexpr std::uint32_t kProviderRsaFull = 1;
// Acquisition flags: 0 opens an existing key container, kNewKeySet creates one.
inline constexpr std::uint32_t kNewKeySet = 8;

struct ProviderContext;
struct HashObject;
struct SessionKey;
using ProviderHandle = ProviderContext*;
using HashHandle = HashObject*;
using KeyHandle = SessionKey*;

class CryptService {
public:
    virtual ~CryptService() = default;

    virtual bool acquireContext(ProviderHandle& provider, std::string_view container,
                                std::string_view providerName, std::uint32_t providerType,
                                std::uint32_t flags) = 0;
    virtual bool createHash(ProviderHandle provider, AlgorithmId algorithm, HashHandle& hash) = 0;
    virtual bool hashData(HashHandle hash, const std::uint8_t* data, std::size_t count) = 0;
    // The hash object's value (taking it ends the hashing), or one set in its place.
    virtual bool getHashValue(HashHandle hash, HashValue& value) = 0;
    virtual bool setHashValue(HashHandle hash, const HashValue& value) = 0;
    virtual bool deriveKey(ProviderHandle provider, AlgorithmId algorithm, HashHandle hash,
                           std::uint32_t flags, KeyHandle& key) = 0;
    // In place; dataLength comes back as the number of valid bytes. A final call leaves the key
    // ready to start its keystream again.
    virtual bool encrypt(KeyHandle key, bool final, std::uint8_t* data, std::size_t& dataLength,
                         std::size_t bufferSize) = 0;
    virtual bool decrypt(KeyHandle key, bool final, std::uint8_t* data,
                         std::size_t& dataLength) = 0;
    virtual void destroyKey(KeyHandle key) = 0;
    virtual void destroyHash(HashHandle hash) = 0;
    virtual void releaseContext(ProviderHandle provider) = 0;
};

// The service of this system, over libcrypto. Key containers are small files in a folder of the
// user's data folder.
CryptService& systemService();

}  // namespace ravelin::cryptservice
