/*
 * Checks the text form of key fingerprints and the handling of the Ed25519 key file behind an
 * identity: creation, reuse, refusal and default location. The key file tests use real files in a
 * scratch folder, so they judge modes, links and leftovers as well as results. Some key files come
 * from Identity::loadOrCreate itself, others are PEM text written by the helpers here. One fixed
 * key with a known fingerprint ties the text tests to the file tests.
 */
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/ScratchFolder.h"
#include "transfer/Fingerprint.h"
#include "transfer/Identity.h"
#include "transfer/PrivateFiles.h"

namespace skiffline {
namespace {

namespace fs = std::filesystem;
using platform::testing::ScratchFolder;

// RFC 8032's first Ed25519 test key; its public key's SubjectPublicKeyInfo digests (SHA-256) to
// 06e3fd8f...1b792fa9, written here in base32.
constexpr unsigned char kRfc8032Secret[32] = {
    0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a, 0xf4, 0x92, 0xec, 0x2c, 0xc4,
    0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32, 0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};
constexpr const char* kRfc8032Fingerprint =
    "A3R7-3D62-FG5W-BK2Z-KV66-MHW3-BLWN-WIYR-GS7D-BZ23-IVPY-4G3Z-F6UQ";

// Null cipher and passphrase arguments make this plain, unencrypted PEM. The memory BIO owns the
// bytes and does not end them with a null, so they are copied by length before the BIO goes.
std::string pemOf(EVP_PKEY* key) {
    openssl::Bio out(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// The mode is set in a step of its own after the write, so the umask has no part in it.
void writeKeyFile(const fs::path& path, const std::string& bytes, mode_t mode = 0600) {
    writePrivateFile(path, bytes, true);
    fs::permissions(path, static_cast<fs::perms>(mode));
}

// lstat describes a link itself, not its target. The mask drops the file type bits, so the result
// compares directly with a value such as 0600.
mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// An empty result means the key loaded. Only FileTrouble is caught; another kind of exception
// fails the calling test.
std::string errorOf(const fs::path& path) {
    try {
        Identity::loadOrCreate(path);
    } catch (const FileTrouble& e) {
        return e.what();
    }
    return "";
}

TEST(Fingerprint, TextOfKnownDigestsAndOfAKnownKey) {
    Fingerprint::Digest zeros{}, ones{};
    ones.fill(0xff);
    EXPECT_EQ(Fingerprint(zeros).text(),
              "AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-"
              "AAAA-AAAA");
    // 256 bits of ones: 51 letters of five ones, and one of a single one and four padding zeros.
    EXPECT_EQ(Fingerprint(ones).text(),
              "7777-7777-7777-7777-7777-7777-7777-7777-7777-7777-7777-"
              "7777-777Q");

    // The 32 bytes are the private seed; OpenSSL derives the public key that the fingerprint
    // digests.
    openssl::Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, kRfc8032Secret,
                                                  sizeof kRfc8032Secret));
    ASSERT_TRUE(key);
    EXPECT_EQ(Fingerprint::ofKey(key.get()).text(), kRfc8032Fingerprint);
    // 256 bits take 52 letters of five bits; 13 groups of four with 12 dashes make 64 characters.
    EXPECT_EQ(Fingerprint::ofKey(key.get()).text().size(), Fingerprint::kTextLength);
}

TEST(Fingerprint, ReadInEitherCaseWithOrWithoutDashes) {
    const Fingerprint known = *Fingerprint::parse(kRfc8032Fingerprint);
    EXPECT_EQ(known.text(), kRfc8032Fingerprint);
    for (const char* text : {
             "a3r7-3d62-fg5w-bk2z-kv66-mhw3-blwn-wiyr-gs7d-bz23-ivpy-4g3z-f6uq",
             "A3R73D62FG5WBK2ZKV66MHW3BLWNWIYRGS7DBZ23IVPY4G3ZF6UQ",
         }) {
        SCOPED_TRACE(text);
        const auto read = Fingerprint::parse(text);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, known);
    }
}

TEST(Fingerprint, RefusesWhatIsNoFingerprint) {
    // 52 letters carry 260 bits, four more than a digest, so the last letter must end in four zero
    // bits. Q is 10000 and passes; R is 10001 and would be a second spelling of the same digest.
    // The hex text has the 64 characters of a dashed fingerprint, but its 0, 8 and 9 are not in
    // the base32 alphabet.
    for (const char* text : {
             "",
             "A3R7-3D62-FG5W-BK2Z-KV66-MHW3-BLWN-WIYR-GS7D-BZ23-IVPY-4G3Z-F6U",    // 51 letters
             "A3R7-3D62-FG5W-BK2Z-KV66-MHW3-BLWN-WIYR-GS7D-BZ23-IVPY-4G3Z-F6UQA",  // 53
             "A3R7-3D62-FG5W-BK2Z-KV66-MHW3-BLWN-WIYR-GS7D-BZ23-IVPY-4G3Z-F6UR",  // padding bit set
             "A3R7-3D62-FG5W-BK2Z-KV66-MHW3-BLWN-WIYR-GS7D-BZ23-IVPY-4G3Z-F6U1",  // 1 is no letter
             "A3R7 3D62 FG5W BK2Z KV66 MHW3 BLWN WIYR GS7D BZ23 IVPY 4G3Z F6UQ",
             "06e3fd8fda29bb60ab59557de61edb0aecdb231134be30e75b455f8e1b792fa9",
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Fingerprint::parse(text));
    }
}

TEST(Identity, MadeOnFirstUseOnlyForItsOwner) {
    ScratchFolder scratch;
    // Neither level of this folder exists yet, so loadOrCreate has to make both, and both modes
    // are checked below.
    const fs::path folder = scratch / "config/skiffline";
    const fs::path path = folder / "identity.key";
    const mode_t previous = ::umask(0);  // the modes must not depend on the caller's umask
    const Identity made = Identity::loadOrCreate(path);
    ::umask(previous);

    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder.parent_path()), 0700u);
    EXPECT_EQ(scratch.entryCount(), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "no temporary is left beside the key";

    const Identity again = Identity::loadOrCreate(path);
    EXPECT_EQ(again.fingerprint(), made.fingerprint());
    // A fresh key differs, so the match above comes from the stored file and not from a constant
    // key.
    EXPECT_NE(Identity::generate().fingerprint(), made.fingerprint());
    EXPECT_EQ(Fingerprint::ofKey(X509_get0_pubkey(made.certificate())), made.fingerprint())
        << "the certificate carries the key";
}

TEST(Identity, SidesMakingItAtOnceAllTakeTheSameKey) {
    ScratchFolder scratch;
    const fs::path path = scratch / "skiffline/identity.key";
    // Each thread fills its own slot, and the vector keeps its size while they run. An empty slot
    // would show up in the comparisons below.
    std::vector<std::optional<Fingerprint>> seen(8);
    {
        // The jthreads join at the end of this block, so the slots are read only after every side
        // has finished.
        std::vector<std::jthread> sides;
        for (auto& s : seen)
            sides.emplace_back([&] { s = Identity::loadOrCreate(path).fingerprint(); });
    }
    for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(Identity::loadOrCreate(path).fingerprint(), seen[0]);
    // Only the key remains: the sides that lost the race left no temporary behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()),
              1);
}

TEST(Identity, LoadsAKeyWrittenBefore) {
    ScratchFolder scratch;
    const fs::path path = scratch / "identity.key";
    openssl::Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, kRfc8032Secret,
                                                  sizeof kRfc8032Secret));
    // The file is written by OpenSSL's PEM writer, not by Identity, so this pins the format that
    // loading accepts.
    writeKeyFile(path, pemOf(key.get()));
    EXPECT_EQ(Identity::loadOrCreate(path).fingerprint().text(), kRfc8032Fingerprint);
}

// What stands at the key's path, and the words the refusal must hold. Each is left as it was.
struct Unusable {
    // Also serves as the file name in the scratch folder, so it must be unique and hold no slash.
    const char* name;
    // Puts the case at path, which is still free; aKey is a valid key file to copy or link to.
    void (*make)(const fs::path& path, const fs::path& aKey);
    const char* reason;
    bool needsRoot = false;  // to give a file away
};

// Where a case links to or copies the good key, the content is valid, so only the link, owner or
// mode can cause the refusal.
const Unusable kUnusable[] = {
    {"link to a good key",
     [](const fs::path& p, const fs::path& key) { fs::create_symlink(key, p); }, "symbolic link"},
    {"dangling link", [](const fs::path& p, const fs::path&) { fs::create_symlink("nowhere", p); },
     "symbolic link"},
    {"another user's key",
     [](const fs::path& p, const fs::path& key) {
         fs::copy_file(key, p);
         ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);  // nobody
     },
     "another user", true},
    {"0644",
     [](const fs::path& p, const fs::path& key) {
         fs::copy_file(key, p);
         fs::permissions(p, static_cast<fs::perms>(0644));
     },
     "0644"},
    {"0640",
     [](const fs::path& p, const fs::path& key) {
         fs::copy_file(key, p);
         fs::permissions(p, static_cast<fs::perms>(0640));
     },
     "0640"},
    {"folder", [](const fs::path& p, const fs::path&) { fs::create_directory(p); },
     "not a regular file"},
    {"pipe", [](const fs::path& p, const fs::path&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
     "not a regular file"},
    {"no key in it", [](const fs::path& p, const fs::path&) { writeKeyFile(p, "not a key\n"); },
     "no private key"},
    {"a P-256 key",
     [](const fs::path& p, const fs::path&) {
         // This is a well-formed PEM private key, so the refusal has to come from the key's type.
         openssl::Key other(EVP_EC_gen("P-256"));
         writeKeyFile(p, pemOf(other.get()));
     },
     "not an Ed25519 key"},
    {"too large",
     [](const fs::path& p, const fs::path&) { writeKeyFile(p, std::string(5000, 'k')); },
     "larger than"},
};

TEST(Identity, RefusesWhatIsNotItsOwnersKeyAndLeavesItAlone) {
    ScratchFolder scratch;
    const fs::path goodKey = scratch / "good.key";
    Identity::loadOrCreate(goodKey);
    const std::string goodBytes = *readPrivateFile(goodKey, 4096);
    for (const Unusable& u : kUnusable) {
        SCOPED_TRACE(u.name);
        // Only root may chown a file to another user, so other users skip that case.
        if (u.needsRoot && ::geteuid() != 0) continue;
        const fs::path path = scratch / u.name;
        u.make(path, goodKey);
        // symlink_status does not follow links, so a link replaced by a regular file would be
        // noticed.
        const auto before = fs::symlink_status(path).type();
        // Nothing writes to the pipe, so a blocking open for reading would hang here instead of
        // giving an error.
        const std::string error = errorOf(path);
        EXPECT_NE(error.find(path.string()), std::string::npos) << error;
        EXPECT_NE(error.find(u.reason), std::string::npos) << error;
        EXPECT_EQ(fs::symlink_status(path).type(), before);
    }
    // The good key is the link's target, so this catches a write made through the link.
    EXPECT_EQ(*readPrivateFile(goodKey, 4096), goodBytes);
    // The dangling link points here; loading must not create a key through it.
    EXPECT_FALSE(fs::exists(scratch / "nowhere"));
}

TEST(Identity, DefaultPathFollowsTheConfigFolder) {
    const std::string savedConfig =
        std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    // Tells an unset variable from an empty one, which the saved string alone cannot.
    const bool hadConfig = std::getenv("XDG_CONFIG_HOME") != nullptr;
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    struct Case {
        const char* config;  // nullptr: unset
        const char* home;
        const char* expected;
    };
    // An empty or relative XDG_CONFIG_HOME counts as unset, and the path falls back to .config
    // under HOME.
    for (const Case& c : {
             Case{"/c", "/h", "/c/skiffline/identity.key"},
             Case{nullptr, "/h", "/h/.config/skiffline/identity.key"},
             Case{"relative", "/h", "/h/.config/skiffline/identity.key"},
             Case{"", "/h", "/h/.config/skiffline/identity.key"},
         }) {
        SCOPED_TRACE(c.expected);
        if (c.config) {
            ::setenv("XDG_CONFIG_HOME", c.config, 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        ::setenv("HOME", c.home, 1);
        EXPECT_EQ(Identity::defaultPath(), fs::path(c.expected));
    }
    if (hadConfig) {
        ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    ::setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace skiffline
