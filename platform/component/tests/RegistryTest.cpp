/*
 * Tests how an identifier becomes an object: through a factory registered in the process, through
 * an entry file in the user's data folder, or through a fallback library. The fixture redirects
 * the data folder for the length of a test and afterwards checks that no library is still loaded.
 * Tests that need real entries first have the test server write its own, then create, call and
 * release objects while watching the loaded library count. Factories and fallbacks live in the
 * process or thread, not in that folder, so the tests undo them themselves or use a name found
 * nowhere else.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/component/ClassBuilder.h"
#include "platform/component/Error.h"
#include "platform/component/Registry.h"
#include "platform/testing/RaisesError.h"
#include "platform/testing/ScratchFolder.h"
#include "platform/text/Unicode.h"

namespace platform {
namespace {

using platform::testing::RaisesError;

namespace fs = std::filesystem;

// Must equal the id under which the test server serves its counter class: entries below pair it
// with TEST_SERVER_PATH and expect a working counter.
constexpr char kCounterClsid[] = "5d0c6a7e-0000-4000-8000-000000000001";

// The smallest object a factory can return. Its class name is what shows that the in-process
// factory was the one used.
class Local final : public Dispatch {
public:
    const ClassInfo& classInfo() const override {
        // Static because a reference is returned: the description has to outlive the call, and all
        // instances share it.
        static const ClassInfo info = ClassBuilder("Test", "Local").build();
        return info;
    }
};

// Every test gets a data folder of its own, so registration entries never touch the user's.
class RegistryTest : public ::testing::Test {
protected:
    // Runs after the test body has returned, so object references and fallback guards local to the
    // body are already gone. A count above zero therefore means a load that nobody released.
    void TearDown() override {
        EXPECT_EQ(loadedLibraryCount(), 0u) << "a test left a library loaded";
    }

    // Registers the test server's classes through its own register entry point, as
    // `ravelin register` does for libravelin.
    static void registerTestServer() {
        // Opened directly, not through createObject, and closed again below, so tests start with a
        // loaded library count of zero. A failed ASSERT returns from this helper alone; the
        // calling test is marked failed but carries on.
        void* handle = ::dlopen(TEST_SERVER_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << ::dlerror();
        const auto registerServer =
            reinterpret_cast<entry::RegisterFn>(::dlsym(handle, entry::kRegister));
        ASSERT_NE(registerServer, nullptr);
        EXPECT_EQ(registerServer(), entry::kOk);
        ::dlclose(handle);
    }

    // Built with the fixture, before the test body runs, and destroyed after TearDown. The running
    // test's name goes into it to label the folder.
    platform::testing::ScratchDataHome home_{
        ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    // Refers to a path held by home_, so it must stay declared after it: members are initialised
    // in order of declaration.
    const fs::path& data_ = home_.folder();
};

TEST_F(RegistryTest, ClassesRegisteredInProcessComeFirst) {
    // The starting point: the identifier is unknown, so the success below can be put down to the
    // factory.
    EXPECT_THAT([] { createObject("Test.Local"); }, RaisesError(errc::kCannotCreateObject));
    registerInProcess("Test.Local", [] { return new Local(); });
    const ObjectRef object = createObject("Test.Local");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->classInfo().className, "Local");
    EXPECT_EQ(loadedLibraryCount(), 0u);

    // Even over a registration entry of the same identifier.
    writeRegistration({"Test.Local", "no-such-class", "/no/such/library.so", "elsewhere"});
    // The entry just written names a library that does not exist, so success here shows the
    // factory answered before the entry mattered.
    EXPECT_NE(createObject("Test.Local"), nullptr);
    unregisterInProcess("Test.Local");
    // With the factory gone only the broken entry is left, and it cannot produce an object.
    EXPECT_THAT([] { createObject("Test.Local"); }, RaisesError(errc::kCannotCreateObject));

    // A factory that returns null counts as a failure to create: the caller gets an error, not an
    // empty reference.
    registerInProcess("Test.Nothing", []() -> Dispatch* { return nullptr; });
    EXPECT_THAT([] { createObject("Test.Nothing"); }, RaisesError(errc::kCannotCreateObject));
    unregisterInProcess("Test.Nothing");
}

TEST_F(RegistryTest, EntriesAreFilesInTheUsersDataFolder) {
    EXPECT_EQ(registryFolder(), data_ / "component-registry");
    const Registration r{"Some.Class", "0a1b", "/usr/lib/libsome.so", "A class"};
    writeRegistration(r);
    // The file name is the identifier with ".class" appended, so "Some.Class" becomes
    // "Some.Class.class".
    EXPECT_TRUE(fs::is_regular_file(data_ / "component-registry" / "Some.Class.class"));
    const auto found = findRegistration("Some.Class");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->clsid, "0a1b");
    EXPECT_EQ(found->library, "/usr/lib/libsome.so");
    EXPECT_EQ(found->description, "A class");
    removeRegistration("Some.Class");
    EXPECT_FALSE(findRegistration("Some.Class").has_value());
    // An iterator over an empty folder equals the end iterator. The folder itself stays after its
    // last entry is removed; were it missing, the iterator's constructor would throw.
    EXPECT_EQ(fs::directory_iterator(data_ / "component-registry"), fs::directory_iterator())
        << "no temporary file left behind";

    // Without a usable XDG_DATA_HOME the folder is ~/.local/share.
    ::setenv("XDG_DATA_HOME", "relative/path", 1);
    // A relative XDG_DATA_HOME does not count as usable, so HOME decides. Just the path is
    // compared here; nothing is written to the real home folder.
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(registryFolder(), fs::path(home) / ".local" / "share" / "component-registry");
}

// Four threads write the same entry 50 times each, so 200 writes compete for one file name.
TEST_F(RegistryTest, RegistrationsRacingInOneFolderDoNotCollide) {
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, since the loop changes t while earlier threads
        // are still running.
        writers.emplace_back([t, &failures] {
            for (int i = 0; i < 50; ++i) {
                // An exception leaving a thread's function would end the whole process, so errors
                // are counted and judged after the join.
                try {
                    writeRegistration({"Race.Class", "c", "/l.so", "writer " + std::to_string(t)});
                } catch (const Error&) {
                    ++failures;
                }
            }
        });
    }
    // All writers must be done before the count, the entry and the folder are examined.
    for (auto& w : writers) w.join();
    EXPECT_EQ(failures.load(), 0);
    const auto found = findRegistration("Race.Class");
    ASSERT_TRUE(found.has_value());
    // Which writer comes last is not fixed, so only the start of the description is checked. rfind
    // with position 0 gives 0 exactly when the text begins with "writer ".
    EXPECT_EQ(found->description.rfind("writer ", 0), 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(registryFolder()), fs::directory_iterator()), 1)
        << "no temporary file left behind";
}

TEST_F(RegistryTest, CreatesByIdentifierThroughTheEntryAndUnloadsAfterTheLastObject) {
    registerTestServer();
    ASSERT_TRUE(findRegistration("TestServer.Counter").has_value());
    // The entry holds the resolved path of the library, hence the comparison with the canonical
    // form of TEST_SERVER_PATH.
    EXPECT_EQ(findRegistration("TestServer.Counter")->library, fs::canonical(TEST_SERVER_PATH));

    ObjectRef first = createObject("TestServer.Counter");
    EXPECT_EQ(loadedLibraryCount(), 1u);
    ObjectRef second = createObject("TestServer.Counter");
    EXPECT_EQ(loadedLibraryCount(), 1u) << "one library, loaded once";
    std::vector<Variant> none;
    // Each object keeps its own count: the first gives 1 and then 2, while the second starts at 1
    // although both come from one loaded library. "next" also shows that member names match in any
    // case.
    EXPECT_EQ(first->invoke("Next", MemberKind::Method, none), Variant(1));
    EXPECT_EQ(first->invoke("next", MemberKind::Method, none), Variant(2));
    EXPECT_EQ(second->invoke("Next", MemberKind::Method, none), Variant(1));
    EXPECT_EQ(first->queryInterface("_Counter"), first.get());

    first.reset();
    EXPECT_EQ(loadedLibraryCount(), 1u) << "an object is still held";
    second.reset();
    EXPECT_EQ(loadedLibraryCount(), 0u);

    // And loads again when asked.
    EXPECT_EQ(createObject("TestServer.Counter")->invoke("Next", MemberKind::Method, none),
              Variant(1));
    // The object above was a temporary, destroyed at the end of its statement, so the library is
    // already unloaded again.
    EXPECT_EQ(loadedLibraryCount(), 0u);
}

TEST_F(RegistryTest, AClassThatFailsToBeMadeLeavesNothingLoaded) {
    registerTestServer();
    // The error carries the class's own number and text, not the general 429, so the library was
    // loaded and its code ran. That load has to be undone although no object exists whose release
    // could do it.
    EXPECT_THAT([] { createObject("TestServer.Failing"); },
                RaisesError(kObjectErrorBase, u"This class cannot be made"));
    EXPECT_EQ(loadedLibraryCount(), 0u);
}

TEST_F(RegistryTest, AnErrorFromALibraryOutlivesTheLibrary) {
    registerTestServer();
    // Declared outside the block so that it survives the object. Leaving the block drops the last
    // reference and unloads the library while the exception is still held.
    std::exception_ptr kept;
    {
        const ObjectRef object = createObject("TestServer.Counter");
        std::vector<Variant> none;
        try {
            object->invoke("Fail", MemberKind::Method, none);
        } catch (...) {
            kept = std::current_exception();
        }
    }
    EXPECT_EQ(loadedLibraryCount(), 0u);
    ASSERT_TRUE(kept);
    // Rethrown with the library gone: neither the error's text nor its type may depend on memory
    // that belonged to the library.
    EXPECT_THAT([&] { std::rethrow_exception(kept); },
                RaisesError(kObjectErrorBase, u"Counter failed on purpose"));
}

TEST_F(RegistryTest, UnknownIdentifiersAndBrokenEntriesAreError429) {
    registerTestServer();
    // Three kinds of broken entry: a known class id with a missing library, a real library that
    // does not serve the id, and a file that does not parse.
    writeRegistration({"Test.NoLibrary", kCounterClsid, data_ / "missing.so", ""});
    writeRegistration({"Test.WrongClass", "not-served-here", TEST_SERVER_PATH, ""});
    // Written by hand, because writeRegistration would produce a well-formed entry. A stream does
    // not create folders, so this relies on the earlier registrations having made it.
    std::ofstream(registryFolder() / "Test.Garbled.class") << "this is not an entry\n";
    for (const char* id :
         {"Nobody.Knows", "Test.NoLibrary", "Test.WrongClass", "Test.Garbled", ""}) {
        EXPECT_THAT([&] { createObject(id); },
                    RaisesError(errc::kCannotCreateObject, u"Component can't create object"))
            << id;
    }
    EXPECT_EQ(loadedLibraryCount(), 0u);
}

// The number and description stay the conventional ones; the hint says what went wrong and
// what the user or the host can do.
TEST_F(RegistryTest, Error429SaysWhyAndWhatToDo) {
    writeRegistration({"Test.NoLibrary", kCounterClsid, data_ / "missing.so", ""});
    const std::string folder = registryFolder().string();
    struct Case {
        const char* id;
        std::vector<std::string> hintParts;
    };
    // The advice follows the cause. Identifiers without an entry are told how to register or which
    // call to make, the call depending on the identifier's prefix; one whose entry exists is told
    // which library file failed.
    const Case cases[] = {
        {"Ravelin.clsBlowfish",
         {"Ravelin.clsBlowfish is not registered", folder, "`ravelin register`",
          "ravelin::useInstalledLibrary()"}},
        {"Skiffline.FileOUT", {"is not registered", "skiffline::useInstalledLibrary()"}},
        {"Nobody.Knows", {"Nobody.Knows is not registered", "platform::addFallbackLibrary"}},
        {"Test.NoLibrary", {(data_ / "missing.so").string(), "cannot serve it"}},
    };
    for (const Case& c : cases) {
        EXPECT_THAT([&] { createObject(c.id); },
                    RaisesError(errc::kCannotCreateObject, u"Component can't create object",
                                text::fromUtf8(c.id)));
        // Created a second time to get hold of the error itself, as the matcher above only
        // compares it.
        const auto e = platform::testing::errorOf([&] { createObject(c.id); });
        ASSERT_TRUE(e.has_value()) << c.id;
        const std::string hint = text::toUtf8(e->hint());
        for (const auto& part : c.hintParts) {
            EXPECT_NE(hint.find(part), std::string::npos) << c.id << ": " << hint;
        }
        EXPECT_EQ(std::string(e->what()), "Component can't create object: " + hint);
    }
}

// Removes a fallback library at the end of a test: fallbacks last as long as the thread.
struct FallbackLibrary {
    // The registration uses the member, not the parameter, which has been moved from by then.
    explicit FallbackLibrary(fs::path library) : path(std::move(library)) {
        addFallbackLibrary(path);
    }
    ~FallbackLibrary() { removeFallbackLibrary(path); }
    fs::path path;
};

TEST_F(RegistryTest, AFallbackLibraryServesItsClassesByIdentifierWithoutEntries) {
    const FallbackLibrary fallback(TEST_SERVER_PATH);
    std::vector<Variant> none;
    {
        const ObjectRef counter = createObject("TestServer.Counter");
        EXPECT_EQ(counter->invoke("Next", MemberKind::Method, none), Variant(1));
        EXPECT_EQ(loadedLibraryCount(), 1u);
    }
    EXPECT_EQ(loadedLibraryCount(), 0u);
    EXPECT_FALSE(fs::exists(registryFolder())) << "nothing registered";
    EXPECT_THAT([] { createObject("TestServer.Unknown"); }, RaisesError(errc::kCannotCreateObject));
    EXPECT_EQ(loadedLibraryCount(), 0u) << "asking a fallback leaves it unloaded";

    // A user's working registration comes first: here it names the failing class's id.
    writeRegistration(
        {"TestServer.Counter", "5d0c6a7e-0000-4000-8000-000000000002", TEST_SERVER_PATH, ""});
    // The fallback would have made a working counter, so the failing class's own error proves that
    // the entry was followed.
    EXPECT_THAT([] { createObject("TestServer.Counter"); }, RaisesError(kObjectErrorBase));
    // One that no longer works gives way to the fallback.
    writeRegistration({"TestServer.Counter", kCounterClsid, data_ / "moved-away.so", ""});
    // Without a fallback such an entry ends in error 429; with one, the search goes on.
    EXPECT_EQ(createObject("TestServer.Counter")->invoke("Next", MemberKind::Method, none),
              Variant(1));
    EXPECT_EQ(loadedLibraryCount(), 0u);
}

// Every road to a class takes its identifier in any case: in process, a fallback registration,
// a registration entry (whose file is named as the library spells the identifier) and a
// fallback library.
TEST_F(RegistryTest, IdentifiersMatchWithoutRegardToCase) {
    std::vector<Variant> none;
    registerInProcess("Test.Local", [] { return new Local(); });
    EXPECT_NE(createObject("TEST.local"), nullptr);
    unregisterInProcess("test.LOCAL");
    EXPECT_THAT([] { createObject("Test.Local"); }, RaisesError(errc::kCannotCreateObject));

    // Fallback registrations last as long as the thread: this one's name is used nowhere else.
    addFallbackRegistration({"Test.CaseAlias", kCounterClsid, TEST_SERVER_PATH, ""});
    // The library does not know this alias; the class is found by the id in the registration.
    EXPECT_EQ(createObject("test.casealias")->invoke("Next", MemberKind::Method, none), Variant(1));
    EXPECT_EQ(loadedLibraryCount(), 0u);

    registerTestServer();
    const auto entry = findRegistration("TESTSERVER.COUNTER");
    ASSERT_TRUE(entry.has_value());
    // The lookup returns the identifier as it was registered, not as the caller typed it.
    EXPECT_EQ(entry->progId, "TestServer.Counter");
    EXPECT_EQ(createObject("TestServer.COUNTER")->invoke("Next", MemberKind::Method, none),
              Variant(1));
    // Removes the entries so that the next creation can succeed only through the fallback library.
    fs::remove_all(registryFolder());

    const FallbackLibrary fallback(TEST_SERVER_PATH);
    EXPECT_EQ(createObject("tESTsERVER.cOUNTER")->invoke("Next", MemberKind::Method, none),
              Variant(1));
    EXPECT_EQ(loadedLibraryCount(), 0u);
}

// A slip of the keyboard in an identifier is named with what was likely meant, from whatever
// the host could create: here the classes a fallback library lists, then the registration
// entries. Identifiers that are no slip keep the advice on registering.
TEST_F(RegistryTest, AMisspelledIdentifierGetsTheNearestOnOffer) {
    // The "(created)" result contains none of the phrases searched for below, so an unexpected
    // success fails those checks instead of passing unnoticed.
    const auto hintOf = [](const char* id) {
        const auto e = platform::testing::errorOf([&] { createObject(id); });
        return e ? text::toUtf8(e->hint()) : std::string("(created)");
    };
    const std::string meantCounter = "did you mean TestServer.Counter?";
    {
        const FallbackLibrary fallback(TEST_SERVER_PATH);
        // The slips are a dropped letter, two swapped letters in the class part, two swapped in
        // the library part, and an added letter in lower case.
        for (const char* slip : {"TestServer.Countr", "TestServer.Conuter", "TestSrever.Counter",
                                 "testserver.counterr"}) {
            EXPECT_NE(hintOf(slip).find(meantCounter), std::string::npos) << slip;
        }
        EXPECT_NE(hintOf("TestServer.Failin").find("did you mean TestServer.Failing?"),
                  std::string::npos);
        // A different class of the same library is no slip, however long the shared prefix.
        const std::string other = hintOf("TestServer.Cancelled");
        // "TestServer.Cancelled" shares its first twelve characters with "TestServer.Counter", yet
        // the rest differs too much for a suggestion.
        EXPECT_EQ(other.find("did you mean"), std::string::npos) << other;
        EXPECT_NE(other.find("is not registered"), std::string::npos) << other;
        EXPECT_EQ(loadedLibraryCount(), 0u) << "asking what a fallback serves leaves it unloaded";
    }
    EXPECT_EQ(hintOf("TestServer.Countr").find("did you mean"), std::string::npos)
        << "nothing on offer any more";
    // The same slip is now answered from the entry files, with no fallback in place.
    registerTestServer();
    EXPECT_NE(hintOf("TestServer.Countr").find(meantCounter), std::string::npos);
}

TEST_F(RegistryTest, TheLibrariesBesideTheComponentLayerAreInItsFolder) {
    Dl_info info{};
    // Finds the file that holds createObject, which is the component layer's own. Unlike most
    // system calls, dladdr returns zero on failure.
    ASSERT_NE(::dladdr(reinterpret_cast<const void*>(&createObject), &info), 0);
    EXPECT_EQ(libraryBesideComponentLayer("libx.so.1"),
              fs::canonical(info.dli_fname).parent_path() / "libx.so.1");
}

TEST_F(RegistryTest, AnIdentifierNeverNamesAFileOutsideTheRegistryFolder) {
    // A well-formed entry beside the registry folder, which "../x" would reach.
    fs::create_directories(registryFolder());
    // The id and the library are both real, so an identifier that reached this file would create
    // an object and fail the test. The registry folder is made first because
    // "component-registry/../x.class" resolves only if that folder exists.
    std::ofstream(data_ / "x.class")
        << "clsid=" << kCounterClsid << "\nlibrary=" << TEST_SERVER_PATH << "\n";
    for (const char* id : {"../x", "..", "a/../../x", "/etc/passwd", ".hidden", "x\n"}) {
        EXPECT_FALSE(findRegistration(id).has_value()) << id;
        EXPECT_THAT([&] { createObject(id); }, RaisesError(errc::kCannotCreateObject)) << id;
        EXPECT_THAT([&] { writeRegistration({id, "c", "/l.so", ""}); }, RaisesError()) << id;
        // Must neither throw nor delete anything; the check after the loop confirms that x.class
        // is still there.
        removeRegistration(id);
    }
    EXPECT_TRUE(fs::exists(data_ / "x.class"));
    // The two are the registry folder and x.class.
    EXPECT_EQ(std::distance(fs::directory_iterator(data_), fs::directory_iterator()), 2)
        << "nothing written beside the registry folder";
}

TEST_F(RegistryTest, UnregisterRemovesTheLibrarysEntries) {
    registerTestServer();
    // Opened again because registerTestServer closed its own handle.
    void* handle = ::dlopen(TEST_SERVER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr);
    const auto unregisterServer =
        reinterpret_cast<entry::RegisterFn>(::dlsym(handle, entry::kUnregister));
    ASSERT_NE(unregisterServer, nullptr);
    EXPECT_EQ(unregisterServer(), entry::kOk);
    ::dlclose(handle);
    EXPECT_FALSE(findRegistration("TestServer.Counter").has_value());
    EXPECT_THAT([] { createObject("TestServer.Counter"); }, RaisesError(errc::kCannotCreateObject));
}

}  // namespace
}  // namespace platform
