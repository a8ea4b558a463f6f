/*
 * Tests the string, byte array, file and late-bound operations of clsCryptAPI, and the
 * CryptService beneath them, against vector files, fixed ciphertexts and lists of recorded calls.
 * The fixture gives a test a scratch data home, so the first acquire in it creates the key
 * container and later ones find it on disk. RecordingService stands between the class and the
 * system's service: it forwards calls, notes them in order and can refuse one named step.
 * Comparing its list with the expected one shows both the order of the steps and that a failure
 * releases just the handles obtained before it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cipher/service/CryptService.h"
#include "cipher/service/clsCryptAPI.h"
#include "platform/component/Error.h"
#include "platform/files/Files.h"
#include "platform/testing/Bytes.h"
#include "platform/testing/RaisesError.h"
#include "platform/testing/ScratchFolder.h"
#include "platform/testing/VectorFile.h"
#include "platform/text/CodePage.h"

namespace ravelin {
namespace {

namespace fs = std::filesystem;
using namespace cryptservice;
using platform::Variant;
using platform::text::fromAnsi;
using platform::text::toAnsi;

using platform::testing::hex;
using platform::testing::readVectorFile;

// Every test gets a data folder of its own, so containers are made there and nowhere else.
class CryptAPITest : public ::testing::Test {
protected:
    // Moves the data home after the fixture has set it up, which lets a test put it somewhere a
    // container cannot be made.
    static void useDataFolder(const fs::path& p) { platform::testing::ScratchDataHome::point(p); }
    // The path spells out the service's folder and the container's name, so it has to change
    // together with either of them.
    fs::path containerFile() const { return folder_ / "crypt-service" / "Ftbdvaqxl"; }

    // This member must stay declared before folder_, which is a reference bound to the folder that
    // home_ owns; members are initialised in order of declaration.
    platform::testing::ScratchDataHome home_{
        ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    const fs::path& folder_ = home_.folder();
};

// Passes every call on to the system's service and writes it down, failing the one step it is
// told to fail.
class RecordingService final : public CryptService {
public:
    // With the default empty name no step matches, so the service just records and forwards, and a
    // failure it notes then is a real one.
    explicit RecordingService(std::string failing = {}) : failing_(std::move(failing)) {}

    bool acquireContext(ProviderHandle& provider, std::string_view container,
                        std::string_view providerName, std::uint32_t providerType,
                        std::uint32_t flags) override {
        // The flags go into the recorded text but not into the name compared with failing_. Asking
        // for "acquire" to fail therefore refuses both the creating attempt and the opening one,
        // while the list still tells them apart.
        return step("acquire " + std::to_string(flags), "acquire", [&] {
            return real().acquireContext(provider, container, providerName, providerType, flags);
        });
    }
    bool createHash(ProviderHandle provider, AlgorithmId algorithm, HashHandle& hash) override {
        return step("createHash", "createHash",
                    [&] { return real().createHash(provider, algorithm, hash); });
    }
    bool hashData(HashHandle hash, const std::uint8_t* data, std::size_t count) override {
        return step("hashData", "hashData", [&] { return real().hashData(hash, data, count); });
    }
    // The two hash value calls are forwarded without a record, so a use of them would not show up
    // in the expected lists.
    bool getHashValue(HashHandle hash, HashValue& value) override {
        return real().getHashValue(hash, value);
    }
    bool setHashValue(HashHandle hash, const HashValue& value) override {
        return real().setHashValue(hash, value);
    }
    bool deriveKey(ProviderHandle provider, AlgorithmId algorithm, HashHandle hash,
                   std::uint32_t flags, KeyHandle& key) override {
        return step("deriveKey", "deriveKey",
                    [&] { return real().deriveKey(provider, algorithm, hash, flags, key); });
    }
    bool encrypt(KeyHandle key, bool final, std::uint8_t* data, std::size_t& dataLength,
                 std::size_t bufferSize) override {
        return step("encrypt", "encrypt",
                    [&] { return real().encrypt(key, final, data, dataLength, bufferSize); });
    }
    bool decrypt(KeyHandle key, bool final, std::uint8_t* data, std::size_t& dataLength) override {
        return step("decrypt", "decrypt",
                    [&] { return real().decrypt(key, final, data, dataLength); });
    }
    // The three releasing calls return nothing and cannot be told to fail. They are recorded
    // before they are forwarded, so their place in the list is the order in which the caller let
    // go of its handles.
    void destroyKey(KeyHandle key) override {
        calls.push_back("destroyKey");
        real().destroyKey(key);
    }
    void destroyHash(HashHandle hash) override {
        calls.push_back("destroyHash");
        real().destroyHash(hash);
    }
    void releaseContext(ProviderHandle provider) override {
        calls.push_back("releaseContext");
        real().releaseContext(provider);
    }

    // Hands over the list and leaves an empty one behind, so that one service can be checked after
    // each of several operations without mixing their calls.
    std::vector<std::string> takeCalls() { return std::exchange(calls, {}); }
    std::vector<std::string> calls;

private:
    static CryptService& real() { return systemService(); }
    // Runs one step and records its outcome: call is the text for the list, name is what failing_
    // is compared with, and run makes the real call.
    template <class Run>
    bool step(std::string call, std::string_view name, Run run) {
        // The && stops before run() when the step is the one to fail, so the real service is not
        // reached and creates no handle that somebody would have to release.
        const bool ok = name != failing_ && run();
        calls.push_back(ok ? call : call + " failed");
        return ok;
    }
    std::string failing_;
};

// The two ways an acquire can go. With no container yet, the attempt with flags 8 creates it; with
// one on disk that attempt fails and a second one with flags 0 opens it.
const std::vector<std::string> kCreatedCall = {"acquire 8"};
const std::vector<std::string> kOpenedCall = {"acquire 8 failed", "acquire 0"};

// The first list is taken by value, so appending to it leaves the shared constants above as they
// are.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each row is run through all four roads, which must give the same bytes. Field 0 is the password,
// field 3 the plaintext and field 4 the ciphertext. The two texts must be equally long, since a
// stream cipher adds no padding.
TEST_F(CryptAPITest, ServiceRowsAgreeOnEveryPath) {
    const fs::path file = folder_ / "data.bin";
    for (const auto& row : readVectorFile("service-rc4.txt", 5)) {
        SCOPED_TRACE(row.where());
        const std::u16string password = fromAnsi(row.bytes(0));
        const ByteArray plain = row.bytes(3), cipher = row.bytes(4);
        ASSERT_EQ(plain.size(), cipher.size());

        // A new instance with nothing set stands for the empty password.
        clsCryptAPI api;
        EXPECT_EQ(toAnsi(api.EncryptString(fromAnsi(plain), password)), cipher);
        EXPECT_EQ(api.DecryptString(fromAnsi(cipher), password), fromAnsi(plain));

        ByteArray bytes = plain;
        // The array is changed in place, so the decryption below starts from the ciphertext this
        // call left in it.
        api.EncryptByte(bytes, password);
        EXPECT_EQ(bytes, cipher);
        api.DecryptByte(bytes, password);
        EXPECT_EQ(bytes, plain);

        platform::files::replaceFile(file, plain);
        // Source and destination are the same path, so the input must have been read before the
        // output replaces it.
        api.EncryptFile(file.u16string(), file.u16string(), password);
        EXPECT_EQ(platform::files::readWholeFile(file), cipher);

        std::vector<Variant> args{Variant(fromAnsi(plain)), Variant(password)};
        // The name is given in lower case on purpose: late-bound calls find a method whatever its
        // case.
        const Variant result = api.invoke("encryptstring", platform::MemberKind::Method, args);
        EXPECT_EQ(toAnsi(result.toText()), cipher);
        EXPECT_EQ(args[0].toText(), fromAnsi(plain));  // Text is not modified
    }
}

// The password is state of the instance, shared by its operations: a call that names one replaces
// it, as does setKey, and a call without one uses what is there. The 19 characters give 19 bytes
// of ciphertext.
TEST_F(CryptAPITest, PasswordStaysUntilReplaced) {
    const std::u16string text = u"The quick brown fox";
    const ByteArray secret = hex("5BFA40EB50D47A6A7ED8C4F4A13DEB65D0DA32");
    const ByteArray empty = hex("56FD1F027DD37D828AEFDD174F18F093FF0A32");
    clsCryptAPI api;
    EXPECT_EQ(toAnsi(api.EncryptString(text, u"secret")), secret);
    EXPECT_EQ(toAnsi(api.EncryptString(text)), secret);  // an omitted Password keeps it
    api.setKey(u"");
    EXPECT_EQ(toAnsi(api.EncryptString(text)), empty);
    api.setKey(u"secret");
    ByteArray bytes = toAnsi(text);
    // The key set through setKey also serves the byte array operation, which gives the same bytes
    // as the string one.
    api.EncryptByte(bytes);
    EXPECT_EQ(bytes, secret);
}

// The session key of the published example, formed from the hash value it gives.
TEST_F(CryptAPITest, PublishedSessionKeyExample) {
    CryptService& service = systemService();
    HashValue value{};
    const ByteArray given = hex("7340E6E274B8EA399395AA29D638B52A");
    std::copy(given.begin(), given.end(), value.begin());
    ByteArray data = hex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");

    ProviderHandle provider = nullptr;
    HashHandle hash = nullptr;
    KeyHandle key = nullptr;
    // The scratch folder holds no container yet, so asking for a new key set has to succeed here.
    ASSERT_TRUE(
        service.acquireContext(provider, "Ftbdvaqxl", kBaseProvider, kProviderRsaFull, kNewKeySet));
    ASSERT_TRUE(service.createHash(provider, kAlgMd5, hash));
    // The hash value is put in directly and no data is hashed, so the session key depends on the
    // given 16 bytes alone.
    ASSERT_TRUE(service.setHashValue(hash, value));
    ASSERT_TRUE(service.deriveKey(provider, kAlgRc4, hash, 0, key));
    std::size_t length = data.size();
    // The length goes in as the amount of data and comes back as the amount of output. For RC4 the
    // two are equal, so a buffer of exactly the data's size is enough.
    ASSERT_TRUE(service.encrypt(key, true, data.data(), length, data.size()));
    EXPECT_EQ(length, data.size());
    EXPECT_EQ(data, hex("2659DE2444FA369C110CBB9DB6A2BD24042EE3BA7276F3278DD5B42F56CFF8C9"));

    // After a final call the key starts its keystream again.
    ByteArray again = hex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
    // RC4 combines data and keystream by exclusive or, so decrypting the plaintext yields the
    // ciphertext. It equals the first result only if the keystream began anew; a key that ran on
    // would use bytes 32 to 63 of it.
    ASSERT_TRUE(service.decrypt(key, true, again.data(), length));
    EXPECT_EQ(again, data);
    // Handles go back in the reverse order of their making: the key, the hash, then the provider
    // both were made from.
    service.destroyKey(key);
    service.destroyHash(hash);
    service.releaseContext(provider);
}

TEST_F(CryptAPITest, ServiceHashesMd5) {
    CryptService& service = systemService();
    ProviderHandle provider = nullptr;
    ASSERT_TRUE(service.acquireContext(provider, "Ftbdvaqxl", "", kProviderRsaFull, kNewKeySet));
    for (const auto& row : readVectorFile("md5.txt", 2)) {
        SCOPED_TRACE(row.where());
        HashHandle hash = nullptr;
        ASSERT_TRUE(service.createHash(provider, kAlgMd5, hash));
        // The first field is taken as literal characters, whereas the digest in the second is
        // decoded by bytes().
        const ByteArray text(row.fields[0].begin(), row.fields[0].end());
        // Two pieces hash as one.
        const std::size_t half = text.size() / 2;
        // Halving rounds down, so a text of 3 bytes is hashed as 1 and 2, and one of a single byte
        // as 0 and 1. Empty pieces must therefore be accepted.
        ASSERT_TRUE(service.hashData(hash, text.data(), half));
        ASSERT_TRUE(service.hashData(hash, text.data() + half, text.size() - half));
        HashValue value{};
        ASSERT_TRUE(service.getHashValue(hash, value));
        EXPECT_EQ(ByteArray(value.begin(), value.end()), row.bytes(1));
        EXPECT_FALSE(service.hashData(hash, text.data(), 1));  // a taken value ends the hashing
        service.destroyHash(hash);
    }
    service.releaseContext(provider);
}

TEST_F(CryptAPITest, ServiceRefusesWhatItDoesNotOffer) {
    CryptService& service = systemService();
    ProviderHandle provider = nullptr;
    // Each refused call differs from the accepted one further down in one argument, so that
    // argument is the reason for the refusal.
    EXPECT_FALSE(service.acquireContext(provider, "Ftbdvaqxl", "Another Provider", kProviderRsaFull,
                                        kNewKeySet));
    EXPECT_FALSE(service.acquireContext(provider, "Ftbdvaqxl", kBaseProvider, 24, kNewKeySet));
    // The container is a file named after its argument, so names that are empty, stand for a
    // folder or contain a separator must be refused. "../escape" taken literally would end up
    // beside the crypt-service folder, which is where the check below looks.
    for (const char* name : {"", ".", "..", "../escape", "a/b"}) {
        EXPECT_FALSE(
            service.acquireContext(provider, name, kBaseProvider, kProviderRsaFull, kNewKeySet))
            << name;
    }
    // A refused acquire leaves the caller's handle null, so there is nothing to release.
    EXPECT_EQ(provider, nullptr);
    EXPECT_FALSE(fs::exists(folder_ / "escape"));

    ASSERT_TRUE(
        service.acquireContext(provider, "Ftbdvaqxl", kBaseProvider, kProviderRsaFull, kNewKeySet));
    HashHandle hash = nullptr;
    KeyHandle key = nullptr;
    // The algorithms are not interchangeable: a hash cannot be made for the cipher RC4, nor can a
    // key be derived for the hash MD5.
    EXPECT_FALSE(service.createHash(provider, kAlgRc4, hash));
    ASSERT_TRUE(service.createHash(provider, kAlgMd5, hash));
    EXPECT_FALSE(service.deriveKey(provider, kAlgMd5, hash, 0, key));
    EXPECT_FALSE(service.deriveKey(provider, kAlgRc4, hash, 0x00280000, key));
    ASSERT_TRUE(service.deriveKey(provider, kAlgRc4, hash, 0, key));
    std::uint8_t data[4] = {};
    std::size_t length = 4;
    EXPECT_FALSE(service.encrypt(key, true, data, length, 3));  // more data than room
    service.destroyKey(key);
    service.destroyHash(hash);
    service.releaseContext(provider);
}

TEST_F(CryptAPITest, FirstUseCreatesTheContainerLaterUsesOpenIt) {
    const std::vector<std::string> rest = {"createHash", "hashData",    "deriveKey",     "encrypt",
                                           "destroyKey", "destroyHash", "releaseContext"};
    RecordingService service;
    // The instance is a temporary, gone at the end of the statement. What the next instance finds
    // is thus the file on disk and not something kept in the object.
    const std::u16string cipher = clsCryptAPI(service).EncryptString(u"abc", u"pw");
    EXPECT_EQ(service.takeCalls(), join(kCreatedCall, rest));
    ASSERT_TRUE(fs::is_regular_file(containerFile()));
    // Masking with all leaves the nine access bits: the container must be readable and writable
    // for its owner and closed to everybody else.
    EXPECT_EQ(fs::status(containerFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_EQ(clsCryptAPI(service).EncryptString(u"abc", u"pw"), cipher);
    EXPECT_EQ(service.takeCalls(), join(kOpenedCall, rest));

    // A thread that has not met the container yet finds it on disk.
    std::thread([&] {
        // The thread has a recorder of its own, so its list holds its own calls alone. It is
        // joined at once, so the captured locals outlive it.
        RecordingService fresh;
        EXPECT_EQ(clsCryptAPI(fresh).EncryptString(u"abc", u"pw"), cipher);
        EXPECT_EQ(fresh.takeCalls(), join(kOpenedCall, rest));
    }).join();
}

const std::u16string kAcquireFailed =
    u"Error during CryptAcquireContext for a new key container.\r\n"
    u"A container with this name probably already exists.";

// The data home is a regular file here, so no folder can be made below it and both acquire
// attempts fail for real, without an injected failure. One error is raised for the pair.
TEST_F(CryptAPITest, ContainerThatCannotBeMadeOrOpened) {
    const fs::path notAFolder = folder_ / "plain-file";
    platform::files::replaceFile(notAFolder, ByteArray{1});
    useDataFolder(notAFolder);
    RecordingService service;
    clsCryptAPI api(service);
    EXPECT_THAT([&] { api.EncryptString(u"abc", u"pw"); },
                platform::testing::RaisesError(platform::kObjectErrorBase, kAcquireFailed));
    EXPECT_EQ(service.takeCalls(),
              (std::vector<std::string>{"acquire 8 failed", "acquire 0 failed"}));
}

TEST_F(CryptAPITest, EachFailingStepRaisesItsErrorAndReleasesWhatItHolds) {
    // Creating the container beforehand makes every case below start with the opening pair of
    // acquires, whichever case runs first.
    clsCryptAPI(systemService()).EncryptString(u"make the container");
    struct Case {
        const char* failing;
        bool decrypting;
        std::u16string description;
        std::vector<std::string> calls;
    };
    // Each list ends with the releases for what had been obtained by then: a failed deriveKey has
    // a hash and a provider to give back but no key. Some setup failures are tried while
    // decrypting, as both directions go through the same setup.
    const Case cases[] = {
        {"acquire", false, kAcquireFailed, {"acquire 8 failed", "acquire 0 failed"}},
        {"createHash", true, u"Could not create a Hash Object (CryptCreateHash API)",
         join(kOpenedCall, {"createHash failed", "releaseContext"})},
        {"hashData", false, u"Could not calculate a Hash Value (CryptHashData API)",
         join(kOpenedCall, {"createHash", "hashData failed", "destroyHash", "releaseContext"})},
        {"deriveKey", false, u"Could not create a session key (CryptDeriveKey API)",
         join(kOpenedCall,
              {"createHash", "hashData", "deriveKey failed", "destroyHash", "releaseContext"})},
        {"encrypt", false, u"Error during CryptEncrypt.",
         join(kOpenedCall, {"createHash", "hashData", "deriveKey", "encrypt failed", "destroyKey",
                            "destroyHash", "releaseContext"})},
        {"decrypt", true, u"Error during CryptDecrypt.",
         join(kOpenedCall, {"createHash", "hashData", "deriveKey", "decrypt failed", "destroyKey",
                            "destroyHash", "releaseContext"})},
    };
    const fs::path source = folder_ / "source.txt", dest = folder_ / "dest.txt";
    platform::files::replaceFile(source, ByteArray{'a', 'b', 'c'});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        RecordingService service(c.failing);
        clsCryptAPI api(service);
        // Checks the error and then takes the list, so each of the three calls below is compared
        // with c.calls from an empty start.
        const auto check = [&](const auto& call) {
            EXPECT_THAT(call,
                        platform::testing::RaisesError(platform::kObjectErrorBase, c.description,
                                                       u"Ravelin.clsCryptAPI"));
            EXPECT_EQ(service.takeCalls(), c.calls);
        };
        // These bytes must survive the failed call unchanged, although a successful one works in
        // place.
        ByteArray bytes = {1, 2, 3};
        check([&] {
            c.decrypting ? api.DecryptString(u"abc", u"pw") : api.EncryptString(u"abc", u"pw");
        });
        check(
            [&] { c.decrypting ? api.DecryptByte(bytes, u"pw") : api.EncryptByte(bytes, u"pw"); });
        EXPECT_EQ(bytes, (ByteArray{1, 2, 3}));
        // The file operations let the error through and leave the destination as it was.
        platform::files::replaceFile(dest, ByteArray{'o', 'l', 'd'});
        check([&] {
            c.decrypting ? api.DecryptFile(source.u16string(), dest.u16string())
                         : api.EncryptFile(source.u16string(), dest.u16string());
        });
        // The old content shows that the destination is not emptied or replaced before the cipher
        // step has succeeded.
        EXPECT_EQ(platform::files::readWholeFile(dest), (ByteArray{'o', 'l', 'd'}));
    }
}

}  // namespace
}  // namespace ravelin
