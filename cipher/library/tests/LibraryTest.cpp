// A host linked against the component layer alone: it registers libravelin through the library's
// own register entry point (into a data folder of its own), creates classes by identifier, uses
// them through their C++ interfaces and late-bound, and sees the library unloaded once the last
// object is released.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "cipher/testing/ClassFacts.h"
#include "platform/component/Error.h"
#include "platform/testing/RaisesError.h"
#include "platform/testing/ScratchFolder.h"
#include "ravelin/Ravelin.h"

namespace {

namespace fs = std::filesystem;
using platform::ByteArray;
using platform::MemberKind;
using platform::Variant;
using platform::testing::RaisesError;

// Registration happens once for the whole suite, while the check that nothing stays loaded runs
// after each test. A test that keeps an object alive past its body therefore fails itself instead
// of disturbing the next one.
class Library : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The data folder has to be in place before the register entry point is called below,
        // because that call records the library there.
        home_ = std::make_unique<platform::testing::ScratchDataHome>("library-test");

        // RTLD_NOW resolves every function symbol here, so an unresolved one shows up as a null
        // handle with dlerror() text and not in the middle of a later call. RTLD_LOCAL keeps the
        // library's symbols out of the lookup of others.
        void* handle = ::dlopen(RAVELIN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << ::dlerror();
        for (const char* name : {platform::entry::kRegister, platform::entry::kUnregister,
                                 platform::entry::kGetClassObject, platform::entry::kCanUnload}) {
            // A non-fatal check, so one run names every entry point that is absent.
            EXPECT_NE(::dlsym(handle, name), nullptr) << name;
        }
        const auto registerServer = reinterpret_cast<platform::entry::RegisterFn>(
            ::dlsym(handle, platform::entry::kRegister));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), platform::entry::kOk);
        ::dlclose(handle);
    }
    static void TearDownTestSuite() { home_.reset(); }
    // Runs after the test body has returned, when its local object references are already
    // destroyed; an object declared at the top level of a body is released by then.
    void TearDown() override { EXPECT_EQ(platform::loadedLibraryCount(), 0u); }

    static std::unique_ptr<platform::testing::ScratchDataHome> home_;
};
std::unique_ptr<platform::testing::ScratchDataHome> Library::home_;

// Every documented class is registered, and is served by this library.
TEST_F(Library, RegistersAllItsClasses) {
    for (const auto& facts : ravelin::testing::classFacts()) {
        const std::string id(facts.progId);
        const auto r = platform::findRegistration(id);
        ASSERT_TRUE(r.has_value()) << id;
        // The registration is expected to hold the resolved path, so the build's path is made
        // canonical too, or a symbolic link in it would make equal files compare unequal.
        EXPECT_EQ(r->library, fs::canonical(RAVELIN_LIBRARY_PATH)) << id;
        // The reference is a temporary that dies with this statement, so no object is carried from
        // one class to the next.
        EXPECT_EQ(platform::createObject(id)->classInfo().progId(), id);
    }
    EXPECT_FALSE(platform::findRegistration("Ravelin.clsUnknown").has_value());
    EXPECT_THAT([] { platform::createObject("Ravelin.clsUnknown"); },
                RaisesError(platform::errc::kCannotCreateObject));
}

// A host drives every pattern class through the one common interface, whatever its own; the
// classes with surfaces of their own do not offer it.
TEST_F(Library, PatternClassesAnswerForTheCommonInterface) {
    using ravelin::testing::Kind;
    for (const auto& facts : ravelin::testing::classFacts()) {
        SCOPED_TRACE(facts.progId);
        const platform::ObjectRef object = platform::createObject(facts.progId);
        auto* cipher = platform::queryInterface<ravelin::PatternCipher>(object);
        const bool pattern =
            facts.kind == Kind::Framed || facts.kind == Kind::Stream || facts.kind == Kind::Service;
        if (!pattern) {
            EXPECT_EQ(cipher, nullptr);
            continue;
        }
        ASSERT_NE(cipher, nullptr);
        EXPECT_EQ(static_cast<platform::Dispatch*>(cipher), object.get());
        // LeakSanitizer's scan at exit crashes once the system's cryptographic library has
        // worked inside a library that was unloaded since; the service class's round trip
        // is the surface tests', in process.
        if (facts.kind == Kind::Service) continue;
        ByteArray data = {'a', 'b', 'c'};
        cipher->EncryptByte(data, u"key");
        cipher->DecryptByte(data, u"key");
        EXPECT_EQ(data, (ByteArray{'a', 'b', 'c'}));
    }
}

// As the command and the Python module take them: any case, and a slip gets the nearest.
TEST_F(Library, IdentifiersMatchInAnyCaseAndASlipGetsASuggestion) {
    for (const char* id : {"ravelin.clsblowfish", "RAVELIN.CLSBLOWFISH", "Ravelin.ClsBlowFish"}) {
        EXPECT_EQ(platform::createObject(id)->classInfo().progId(), "Ravelin.clsBlowfish") << id;
    }
    const auto e = platform::testing::errorOf([] { platform::createObject("Ravelin.clsBlowfsh"); });
    ASSERT_TRUE(e.has_value());
    EXPECT_NE(platform::utf8(e->hint()).find("did you mean Ravelin.clsBlowfish?"),
              std::string::npos)
        << platform::utf8(e->hint());
}

TEST_F(Library, CreatesBlowfishByIdentifierEncryptsWithProgressAndUnloads) {
    ByteArray data(100000);
    // Since 13 is odd, the low byte runs through all 256 values before it repeats; i = 20 gives
    // 260, stored as 4.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13);
    std::vector<std::int32_t> events;
    // EncryptByte rewrites its argument in place, so the plaintext stays in data for the
    // comparison at the end.
    ByteArray buffer = data;
    {
        const platform::ObjectRef object = platform::createObject("Ravelin.clsBlowfish");
        EXPECT_EQ(platform::loadedLibraryCount(), 1u);
        auto* blowfish = platform::queryInterface<ravelin::_clsBlowfish>(object);
        ASSERT_NE(blowfish, nullptr);
        // Asking for an interface the object does not have gives null and raises nothing.
        EXPECT_EQ(platform::queryInterface<ravelin::_clsTEA>(object), nullptr);
        blowfish->Progress.connect([&](std::int32_t& p) { events.push_back(p); });
        blowfish->EncryptByte(buffer, u"library key");
        // The frame adds 12 bytes and is filled to a multiple of 8: 100000 + 12 = 100012, rounded
        // up to 100016.
        EXPECT_EQ(buffer.size(), 100016u);
        // One event for each percent from 0 to 100 makes 101, so an event's index equals its
        // value.
        ASSERT_EQ(events.size(), 101u);
        EXPECT_EQ(events.front(), 0);
        EXPECT_EQ(events[57], 57);
        EXPECT_EQ(events.back(), 100);
    }
    EXPECT_EQ(platform::loadedLibraryCount(), 0u) << "the last object took the library with it";

    // A second object, late-bound this time, decrypts what the first encrypted.
    const platform::ObjectRef again = platform::createObject("Ravelin.clsBlowfish");
    std::vector<Variant> args{Variant(buffer), Variant(u"library key")};
    again->invoke("DecryptByte", MemberKind::Method, args);
    // The late-bound call writes the decrypted bytes back into the argument, so the result is read
    // from args[0].
    EXPECT_EQ(args[0], Variant(data));
}

TEST_F(Library, AnErrorFromTheLibraryOutlivesIt) {
    std::exception_ptr kept;
    {
        const platform::ObjectRef object = platform::createObject("Ravelin.clsTEA");
        auto* tea = platform::queryInterface<ravelin::_clsTEA>(object);
        ASSERT_NE(tea, nullptr);
        // Two whole 8-byte blocks that no encryption produced, so decrypting them yields a size
        // descriptor that cannot fit.
        ByteArray notAFrame(16, 0x77);
        try {
            tea->DecryptByte(notAFrame);
        } catch (...) {
            // The exception is held past the closing brace, where the object goes and the library
            // is unloaded.
            kept = std::current_exception();
        }
    }
    EXPECT_EQ(platform::loadedLibraryCount(), 0u);
    ASSERT_TRUE(kept);
    // Rethrown with the library gone: number, text and source must not live in its memory, nor may
    // the exception need its code.
    EXPECT_THAT([&] { std::rethrow_exception(kept); },
                RaisesError(-2147221504, u"Incorrect size descriptor in TEA decryption",
                            u"Ravelin.clsTEA"));
}

TEST_F(Library, TeaThroughTheLibraryDecryptsTheKnownFrame) {
    const platform::ObjectRef object = platform::createObject("Ravelin.clsTEA");
    // Three bytes plus the 12 of the frame make 15, filled to 16: two blocks, hence the events 0
    // and 50 and the closing 100.
    std::vector<Variant> args{Variant(ByteArray{0x53, 0x0E, 0xFD, 0x97, 0xC3, 0x70, 0x54, 0x31,
                                                0xFA, 0x51, 0xD6, 0xAE, 0xFE, 0x40, 0xBF, 0xC9})};
    std::vector<std::int32_t> events;
    // Late-bound handlers receive event arguments as Variants, so the percent is converted from
    // the first one.
    object->eventSource().connect(
        [&](platform::DispId, std::span<Variant> a) { events.push_back(a[0].toI32()); });
    object->invoke("DecryptByte", MemberKind::Method, args);
    EXPECT_EQ(args[0], Variant(ByteArray{0x61, 0x62, 0x63}));
    EXPECT_EQ(events, (std::vector<std::int32_t>{0, 50, 100}));
}

// Keys arrive in UTF-8; a character without a byte of its own in the code page would become
// "?" and make different keys one, so such a key is refused.
TEST(PublicHeader, KeysFromUtf8KeepToTheCodePage) {
    // Ten UTF-8 bytes become six UTF-16 units: ü and ß take two bytes each, the euro sign three.
    EXPECT_EQ(ravelin::keyFromUtf8("Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"), u"Grüß €");
    EXPECT_EQ(platform::utf8(u"Grüß €"), "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC");
    // The two escaped bytes are a capital omega, which has no byte in the code page.
    const auto e = platform::testing::errorOf([] { ravelin::keyFromUtf8("\xCE\xA9mega"); });
    ASSERT_TRUE(e.has_value()) << "a key outside the code page was taken";
    EXPECT_EQ(e->number(), platform::errc::kInvalidCall);
    EXPECT_FALSE(e->hint().empty());
}

}  // namespace
