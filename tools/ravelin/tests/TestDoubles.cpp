// Component classes shaped like the library's classes with surfaces of their own, so the
// command's generic paths are exercised whatever classes the library holds: Boolean file
// operations with an Overwrite argument and byte-array keys, a text-only surface with a 16-bit
// Progress, a Key that takes a leading MinKeyLength, a format with a small size limit, and a
// class without cipher operations.
// Every transform is a reversible XOR, so a round trip shows the key that reached the class.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/component/ClassBuilder.h"
#include "platform/component/Error.h"
#include "platform/component/ServerModule.h"
#include "platform/text/CodePage.h"
#include "ravelin/FileLimits.h"

namespace doubles {
namespace {

using platform::ByteArray;
using platform::optional;
using platform::Param;
using platform::Variant;

// XORs the data in place with the key repeated over it, so a second call with the same key
// restores the input. An empty key falls back to 0xFF, which avoids a modulo by zero and still
// changes each byte: 'a' (0x61) becomes 0x0A under the key "k" (0x6B) and 0x9E under an empty one.
void mix(ByteArray& data, const ByteArray& key) {
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] ^= key.empty() ? 0xFF : key[i % key.size()];
}

// Text to bytes and back through the code page, as the library's classes convert.
ByteArray keyBytes(const std::u16string& key) {
    return platform::text::toAnsi(key);
}

// Boolean file operations that never raise; byte operations whose key is a byte array.
class clsFlagFile final : public platform::Dispatch {
public:
    // Both directions run the same transform because XOR undoes itself.
    Variant EncryptByte(ByteArray& DS, ByteArray& Key) { return transform(DS, Key); }
    Variant DecryptByte(ByteArray& DS, ByteArray& Key) { return transform(DS, Key); }
    bool EncryptFile(const std::u16string& InFile, const std::u16string& OutFile, bool Overwrite,
                     const std::u16string& Key) {
        return transformFile(InFile, OutFile, Overwrite, Key);
    }
    bool DecryptFile(const std::u16string& InFile, const std::u16string& OutFile, bool Overwrite,
                     const std::u16string& Key) {
        return transformFile(InFile, OutFile, Overwrite, Key);
    }

    const platform::ClassInfo& classInfo() const override {
        // Built on the first call and shared by all instances afterwards. The names in braces
        // follow the order of the C++ parameters, so a change to a signature has to be repeated
        // here.
        static const platform::ClassInfo info =
            platform::ClassBuilder("Doubles", "clsFlagFile")
                .method<&clsFlagFile::DecryptByte>("DecryptByte", {"DS", "Key"})
                .method<&clsFlagFile::DecryptFile>(
                    "DecryptFile", {"InFile", "OutFile", "Overwrite", optional("Key")})
                .method<&clsFlagFile::EncryptByte>("EncryptByte", {"DS", "Key"})
                .method<&clsFlagFile::EncryptFile>(
                    "EncryptFile", {"InFile", "OutFile", "Overwrite", optional("Key")})
                .build();
        return info;
    }

private:
    // The result reaches the caller twice, through the array changed in place and through the
    // returned Variant.
    Variant transform(ByteArray& data, const ByteArray& key) {
        mix(data, key);
        return Variant(data);
    }
    bool transformFile(const std::u16string& in, const std::u16string& out, bool overwrite,
                       const std::u16string& key) {
        // Each UTF-16 unit is narrowed to one char, so this works for ASCII paths.
        const std::filesystem::path source(std::string(in.begin(), in.end()));
        const std::filesystem::path dest(std::string(out.begin(), out.end()));
        // Refusals are answered with false before DEST is opened, so a file that exists stays as
        // it was when overwrite is not set.
        if (!std::filesystem::exists(source) || (std::filesystem::exists(dest) && !overwrite))
            return false;
        std::ifstream input(source, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration. The whole
        // source is in memory before DEST is truncated, so both may name the same file.
        ByteArray data((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
        mix(data, keyBytes(key));
        std::ofstream(dest, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data.data()),
                   static_cast<std::streamsize>(data.size()));
        return true;
    }
};

// Text operations only, with extra optional arguments and a 16-bit Progress.
class clsTextOnly final : public platform::Dispatch {
public:
    std::u16string EncryptString(const std::u16string& Text, const std::u16string& Key,
                                 const Variant& OutputInHex) {
        return transform(Text, Key, OutputInHex);
    }
    std::u16string DecryptString(const std::u16string& Text, const std::u16string& Key,
                                 const Variant& IsTextInHex) {
        return transform(Text, Key, IsTextInHex);
    }

    const platform::ClassInfo& classInfo() const override {
        static const platform::ClassInfo info =
            platform::ClassBuilder("Doubles", "clsTextOnly")
                .method<&clsTextOnly::DecryptString>(
                    "DecryptString", {"Text", optional("Key"), optional("IsTextInHex")})
                .method<&clsTextOnly::EncryptString>(
                    "EncryptString", {"Text", optional("Key"), optional("OutputInHex")})
                .event<std::int16_t&>("Progress", {"Percent"}, 1)
                .build();
        return info;
    }

    // The 1 is the number that classInfo() gives the event; change both together.
    platform::Event<std::int16_t&> Progress{eventSource(), 1};

private:
    std::u16string transform(const std::u16string& text, const std::u16string& key,
                             const Variant& hexFlag) {
        // The flag is optional, and leaving it out is the expected use. When the command passes it
        // anyway, this text comes back in place of the transformed one, so a test that compares
        // output shows the mistake.
        if (!hexFlag.isMissing()) return u"the hexadecimal flag was passed";
        ByteArray data = keyBytes(text);
        mix(data, keyBytes(key));
        // The event passes its argument by reference, hence a variable rather than a literal. It
        // is set again before the second call because a handler may have written to it. The work
        // is already done here, so listeners get 50 and then 100 whatever the length of the text.
        std::int16_t percent = 50;
        Progress(percent);
        percent = 100;
        Progress(percent);
        return platform::text::fromAnsi(data);
    }
};

// A Key property with a leading MinKeyLength; the byte operation reports what it was given.
class clsMinKey final : public platform::Dispatch {
public:
    // Stores both values for report() to show later. An omitted length is recorded as -1, which
    // keeps it apart from a number that was passed and from the initial 0 of a property that was
    // never put.
    void setKey(const Variant& MinKeyLength, const std::u16string& Key) {
        minimum_ = MinKeyLength.isMissing() ? -1 : MinKeyLength.toI32();
        key_ = Key;
    }
    void EncryptByte(ByteArray& byteArray, const Variant& Key) { report(byteArray, Key); }
    void DecryptByte(ByteArray& byteArray, const Variant& Key) { report(byteArray, Key); }

    const platform::ClassInfo& classInfo() const override {
        static const platform::ClassInfo info =
            platform::ClassBuilder("Doubles", "clsMinKey")
                .method<&clsMinKey::DecryptByte>("DecryptByte", {"byteArray", optional("Key")})
                .method<&clsMinKey::EncryptByte>("EncryptByte", {"byteArray", optional("Key")})
                .propertyPut<&clsMinKey::setKey>(
                    "Key", {Param("MinKeyLength").optional().ofEnum("KEYLENGTH"), "Key"})
                .build();
        return info;
    }

private:
    // Replaces the data with a description of the call, so the output of the command shows how the
    // key arrived. After Key is put as "k" without a length, a call without its own key yields
    // "minimum -1 key k argument omitted".
    void report(ByteArray& data, const Variant& key) {
        const std::string text = "minimum " + std::to_string(minimum_) + " key " +
                                 std::string(key_.begin(), key_.end()) + " argument " +
                                 (key.isMissing() ? "omitted" : "given");
        data.assign(text.begin(), text.end());
    }

    std::int32_t minimum_ = 0;
    std::u16string key_;
};

// Byte operations whose format holds at most kLargest bytes, and says so (FileLimits), so that
// what the command does with standard input beyond a class's limit shows on small input.
class clsSmallLimit final : public platform::Dispatch, public ravelin::FileLimits {
public:
    // The limit is inclusive: 4096 bytes pass, 4097 raise the overflow error.
    static constexpr std::size_t kLargest = 4096;

    void EncryptByte(ByteArray& byteArray, const Variant& Key) { transform(byteArray, Key); }
    void DecryptByte(ByteArray& byteArray, const Variant& Key) { transform(byteArray, Key); }
    // XOR keeps the length, so one limit serves both directions.
    std::uint64_t largestSourceToEncrypt() const override { return kLargest; }
    std::uint64_t largestSourceToDecrypt() const override { return kLargest; }

    void* queryInterface(std::string_view name) override {
        // The cast is needed because the result is a void pointer: the FileLimits base lies at its
        // own place within the object, and a plain "this" would hand out the wrong address. Other
        // names go to the base class.
        if (name == FileLimits::kInterfaceName) return static_cast<FileLimits*>(this);
        return Dispatch::queryInterface(name);
    }
    const platform::ClassInfo& classInfo() const override {
        static const platform::ClassInfo info =
            platform::ClassBuilder("Doubles", "clsSmallLimit")
                .method<&clsSmallLimit::DecryptByte>("DecryptByte", {"byteArray", optional("Key")})
                .method<&clsSmallLimit::EncryptByte>("EncryptByte", {"byteArray", optional("Key")})
                .build();
        return info;
    }

private:
    static void transform(ByteArray& data, const Variant& key) {
        // Checked before mixing, so data that is too long is left unchanged.
        if (data.size() > kLargest) throw platform::Error::standard(platform::errc::kOverflow);
        // A missing key becomes an empty one, for which mix() uses 0xFF.
        mix(data, key.isMissing() ? ByteArray{} : keyBytes(key.toText()));
    }
};

// Offers one ordinary method and nothing to encrypt or decrypt with. The result is the midpoint of
// the bounds, so it is repeatable: 1 and 6 give 3.5.
class clsNoCipher final : public platform::Dispatch {
public:
    double RandomNumber(double Lower, double Upper) { return (Lower + Upper) / 2; }

    const platform::ClassInfo& classInfo() const override {
        static const platform::ClassInfo info =
            platform::ClassBuilder("Doubles", "clsNoCipher")
                .method<&clsNoCipher::RandomNumber>("RandomNumber", {"Lower", "Upper"})
                .build();
        return info;
    }
};

using platform::createInstanceOf;
// One entry per class, with the function that creates it. The first string joins the two names
// given to ClassBuilder in that class, so a renamed class has to change in both places.
constexpr platform::ClassEntry kClasses[] = {
    {"Doubles.clsFlagFile", "d0b1e5-0001", "Boolean file operations",
     &createInstanceOf<clsFlagFile>},
    {"Doubles.clsTextOnly", "d0b1e5-0002", "text operations only", &createInstanceOf<clsTextOnly>},
    {"Doubles.clsMinKey", "d0b1e5-0003", "Key with a minimum length", &createInstanceOf<clsMinKey>},
    {"Doubles.clsNoCipher", "d0b1e5-0004", "no cipher operations", &createInstanceOf<clsNoCipher>},
    {"Doubles.clsSmallLimit", "d0b1e5-0005", "a format of at most 4096 bytes",
     &createInstanceOf<clsSmallLimit>},
};

// Only its address is used, as an argument to the module below.
int anchor;
platform::ServerModule module(kClasses, &anchor);

}  // namespace
}  // namespace doubles

// Stands outside the namespaces and so names the module in full. The unnamed namespace is no
// obstacle within the same source file.
PLATFORM_COMPONENT_ENTRY_POINTS(doubles::module)
