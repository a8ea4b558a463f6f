// EncryptFile and DecryptFile of one class on a source file of arbitrary content, in a folder of
// the target's own, onto a destination that may already exist or may be the source itself. The
// file operation must give exactly what the in-memory operation gives; when it fails (an error
// for the pattern classes, False for clsDS2 and clsRijndael) an earlier destination is left as
// it was; and nothing but the destination is left behind in the folder.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "fuzz/Folder.h"
#include "fuzz/Objects.h"

namespace {

namespace fs = std::filesystem;
using fuzz::Folder;
using fuzz::Kind;
using platform::ByteArray;
using platform::Variant;

using fuzz::facts;
const ByteArray kEarlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};

ByteArray readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return ByteArray((std::istreambuf_iterator<char>(in)), {});
}

void writeFile(const fs::path& p, const ByteArray& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

std::u16string pathText(const fs::path& p) {
    return platform::text::fromAnsi(
        ByteArray(reinterpret_cast<const std::uint8_t*>(p.c_str()),
                  reinterpret_cast<const std::uint8_t*>(p.c_str()) + p.native().size()));
}

struct Case {
    bool decrypt;
    bool destExists;
    bool sameFile;
    bool overwrite;
    std::u16string key;
    ByteArray content;
};

// A failed operation leaves the destination as it was, and creates none.
void expectUntouched(const Case& c, const fs::path& dst) {
    if (c.sameFile)
        FUZZ_CHECK(readFile(dst) == c.content);
    else if (c.destExists)
        FUZZ_CHECK(readFile(dst) == kEarlier);
    else
        FUZZ_CHECK(!fs::exists(dst));
}

// The in-memory result of the pattern classes' byte operation, or its error.
struct Outcome {
    std::optional<ByteArray> bytes;
    std::optional<platform::Error> error;
};

Outcome inMemory(const Case& c) {
    const auto object = fuzz::makeObject(fuzz::progId());
    std::vector<Variant> args{Variant(c.content),
                              c.key.empty() ? Variant::missing() : Variant(c.key)};
    try {
        fuzz::call(*object, c.decrypt ? "DecryptByte" : "EncryptByte", args);
    } catch (const platform::Error& e) {
        return {std::nullopt, e};
    }
    return {args[0].toBytes(), std::nullopt};
}

ByteArray decryptBytes(const ByteArray& bytes, const std::u16string& key) {
    const auto object = fuzz::makeObject(fuzz::progId());
    std::vector<Variant> args{Variant(bytes), key.empty() ? Variant::missing() : Variant(key)};
    fuzz::call(*object, "DecryptByte", args);
    return args[0].toBytes();
}

void patternFile(const Case& c, const fs::path& src, const fs::path& dst) {
    const auto object = fuzz::makeObject(fuzz::progId());
    std::vector<Variant> args{Variant(pathText(src)), Variant(pathText(dst)),
                              c.key.empty() ? Variant::missing() : Variant(c.key)};
    const Outcome expected = inMemory(c);
    try {
        fuzz::call(*object, c.decrypt ? "DecryptFile" : "EncryptFile", args);
    } catch (const platform::Error& e) {
        FUZZ_CHECK(ravelin::testing::documentedOperationError(facts(), e));
        FUZZ_CHECK(expected.error && expected.error->number() == e.number() &&
                   expected.error->description() == e.description());
        expectUntouched(c, dst);
        return;
    }
    FUZZ_CHECK(expected.bytes.has_value());
    const ByteArray written = readFile(dst);
    if (c.decrypt) {
        FUZZ_CHECK(written == *expected.bytes);
    } else {
        FUZZ_CHECK(written.size() == expected.bytes->size());
        FUZZ_CHECK(decryptBytes(written, c.key) == c.content);
    }
}

// clsDS2 and clsRijndael: (InFile, OutFile, Overwrite, [Key]) returning a Boolean, never raising.
void booleanFile(const Case& c, const fs::path& src, const fs::path& dst) {
    const auto object = fuzz::makeObject(fuzz::progId());
    std::vector<Variant> args{Variant(pathText(src)), Variant(pathText(dst)), Variant(c.overwrite),
                              c.key.empty() ? Variant::missing() : Variant(c.key)};
    bool written = false;
    try {
        written = fuzz::call(*object, c.decrypt ? "DecryptFile" : "EncryptFile", args).toBool();
    } catch (const platform::Error&) {
        FUZZ_CHECK(!"the Boolean file operations never raise");
    }
    const bool refused = (c.destExists || c.sameFile) && !c.overwrite;
    if (refused) FUZZ_CHECK(!written);
    if (!written) expectUntouched(c, dst);

    const auto text = fuzz::Input::text(c.content);
    if (facts().kind == Kind::DS2) {
        // Encryption frames the content with a space at its end; decryption needs five bytes;
        // a key of more than 32768 bytes overflows the key index.
        if (refused) return;
        if (c.key.size() > 32768) {
            FUZZ_CHECK(!written);
            return;
        }
        if (!c.decrypt) {
            FUZZ_CHECK(written);
            ByteArray withSpace = c.content;
            withSpace.push_back(' ');
            const ByteArray out = readFile(dst);
            FUZZ_CHECK(out.size() == c.content.size() + 6);
            std::vector<Variant> d{Variant(out), Variant(platform::text::toAnsi(c.key))};
            fuzz::call(*object, "DecryptByte", d);
            FUZZ_CHECK(d[0].toBytes() == withSpace);
            return;
        }
        if (c.content.size() < 5) {
            FUZZ_CHECK(!written);
            return;
        }
        if (!written) FUZZ_CHECK(c.content.size() == 5);
        if (!written) return;
        std::vector<Variant> d{Variant(c.content), Variant(platform::text::toAnsi(c.key))};
        fuzz::call(*object, "DecryptByte", d);
        // The space that encryption appended is taken off again, so a file comes back exactly.
        ByteArray expected = d[0].toBytes();
        if (!expected.empty() && expected.back() == ' ') expected.pop_back();
        FUZZ_CHECK(readFile(dst) == expected);
        return;
    }
    // Rijndael: the file is the string operation on the content read as characters. A
    // ciphertext without a valid frame is refused (False) rather than written as an empty file.
    if (refused) return;
    if (!c.decrypt && c.content.empty() && !written) return;  // an empty payload may be refused
    const auto keyArg = c.key.empty() ? Variant::missing() : Variant(c.key);
    if (c.decrypt) {
        std::vector<Variant> d{Variant(text), keyArg, Variant::missing()};
        const auto plain = fuzz::call(*object, "DecryptString", d).toText();
        if (!written) {
            FUZZ_CHECK(plain.empty());
            return;
        }
        FUZZ_CHECK(readFile(dst) == platform::text::toAnsi(plain));
    } else {
        FUZZ_CHECK(written);
        std::vector<Variant> d{Variant(fuzz::Input::text(readFile(dst))), keyArg,
                               Variant::missing()};
        FUZZ_CHECK(fuzz::call(*object, "DecryptString", d).toText() == text);
    }
}

// Every class with file operations.
bool servesClass(const platform::ClassInfo& info) {
    return fuzz::hasMethod(info, "EncryptFile") && fuzz::hasMethod(info, "DecryptFile");
}

}  // namespace

FUZZ_SERVES(servesClass)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static const Folder folder;
    fuzz::Input input(bytes, size);
    const std::uint8_t shape = input.byte();
    Case c{(shape & 1) != 0, (shape & 2) != 0, (shape & 4) != 0,
           (shape & 8) != 0, input.key(),      input.rest()};

    folder.empty();
    const fs::path src = folder.path() / "source.bin";
    const fs::path dst = c.sameFile ? src : folder.path() / "dest.bin";
    writeFile(src, c.content);
    if (c.destExists && !c.sameFile) writeFile(dst, kEarlier);

    if (facts().kind == Kind::DS2 || facts().kind == Kind::Rijndael) {
        booleanFile(c, src, dst);
    } else {
        patternFile(c, src, dst);
    }

    // Nothing left behind: no temporary file, no second copy.
    std::set<std::string> expected{"source.bin"};
    if (fs::exists(dst)) expected.insert(dst.filename().string());
    FUZZ_CHECK(folder.names() == expected);
    if (!c.sameFile) FUZZ_CHECK(readFile(src) == c.content);
    return 0;
}
