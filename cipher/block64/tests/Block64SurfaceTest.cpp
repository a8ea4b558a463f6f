#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "Block64Support.h"
#include "cipher/block64/clsDES.h"
#include "cipher/block64/clsGost.h"
#include "cipher/block64/clsSkipjack.h"
#include "cipher/core/ClassTable.h"
#include "platform/files/Files.h"
#include "platform/text/Unicode.h"

// What the three classes share through their published surface: the frame of 8-byte blocks, its
// events and errors, the key argument, the string and file operations and the type information.
namespace ravelin {
namespace {

using namespace ravelin::testing;
using platform::Error;
using platform::MemberKind;
using platform::Variant;
using platform::VarType;

struct DesTraits {
    using Class = clsDES;
    using BlockCipher = DesBlockCipher;
    static constexpr const char16_t* kName = u"DES";
    static constexpr bool kEncryptReturnsText = false;
    static constexpr bool kDecryptReturnsText = false;
};
struct GostTraits {
    using Class = clsGost;
    using BlockCipher = GostBlockCipher;
    static constexpr const char16_t* kName = u"Gost";
    static constexpr bool kEncryptReturnsText = true;
    static constexpr bool kDecryptReturnsText = true;
};
struct SkipjackTraits {
    using Class = clsSkipjack;
    using BlockCipher = SkipjackBlockCipher;
    static constexpr const char16_t* kName = u"Skipjack";
    static constexpr bool kEncryptReturnsText = false;
    static constexpr bool kDecryptReturnsText = true;
};

template <class T>
class Block64Surface : public ::testing::Test {
protected:
    using Class = typename T::Class;

    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("ravelin-block64-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::u16string path(const char* name) const {
        return platform::text::fromUtf8((dir_ / name).string());
    }
    static Bytes readFile(const std::u16string& p) {
        return platform::files::readWholeFile(platform::files::toPath(p));
    }
    static void writeFile(const std::u16string& p, const Bytes& b) {
        platform::files::replaceFile(platform::files::toPath(p), b);
    }
    static std::u16string sizeError() {
        return std::u16string(u"Incorrect size descriptor in ") + T::kName + u" decryption";
    }

    std::filesystem::path dir_;
};

using Classes = ::testing::Types<DesTraits, GostTraits, SkipjackTraits>;
TYPED_TEST_SUITE(Block64Surface, Classes);

// Frames made by other implementations decrypt.
TYPED_TEST(Block64Surface, KnownFrames) {
    typename TestFixture::Class probe;
    int seen = 0;
    for (const auto& row : readRows("frames.txt")) {
        if (row.fields.at(0) != probe.classInfo().className) continue;
        ++seen;
        SCOPED_TRACE("frames.txt line " + std::to_string(row.line));
        const std::u16string key = keyText(hex(row.fields.at(1)));
        const Bytes frame = hex(row.fields.at(2)), plain = hex(row.fields.at(3));
        typename TestFixture::Class object;
        Bytes b = frame;
        object.DecryptByte(b, key);
        EXPECT_EQ(b, plain);
    }
    EXPECT_GT(seen, 0);
}

TYPED_TEST(Block64Surface, FrameLengthsOfEightByteBlocks) {
    const std::pair<std::size_t, std::size_t> cases[] = {
        {0, 16}, {4, 16}, {5, 24}, {12, 24}, {13, 32}, {100, 112}, {1000, 1016}};
    typename TestFixture::Class object;
    object.setKey(u"frame key");
    for (const auto& [payloadSize, frameSize] : cases) {
        const Bytes data = payload(payloadSize);
        Bytes b = data;
        object.EncryptByte(b);
        EXPECT_EQ(b.size(), frameSize) << payloadSize;
        object.DecryptByte(b);
        EXPECT_EQ(b, data) << payloadSize;
    }
}

TYPED_TEST(Block64Surface, ProgressEventsInBothDirections) {
    typename TestFixture::Class object;
    std::vector<int> events;
    object.Progress.connect([&](std::int32_t& p) { events.push_back(p); });
    const std::pair<std::size_t, std::vector<int>> cases[] = {
        {3, {0, 50, 100}},               // L = 16
        {12, {0, 33, 66, 100}},          // L = 24
        {28, {0, 20, 40, 60, 80, 100}},  // L = 40
    };
    for (const auto& [payloadSize, expected] : cases) {
        Bytes b = payload(payloadSize);
        events.clear();
        object.EncryptByte(b);
        EXPECT_EQ(events, expected) << "encrypt " << payloadSize;
        events.clear();
        object.DecryptByte(b);
        EXPECT_EQ(events, expected) << "decrypt " << payloadSize;
    }
}

TYPED_TEST(Block64Surface, EachEncryptionDiffers) {
    typename TestFixture::Class object;
    object.setKey(u"same key");
    const Bytes data = payload(40);
    Bytes first = data, second = data;
    object.EncryptByte(first);
    object.EncryptByte(second);
    EXPECT_EQ(first.size(), second.size());
    EXPECT_NE(first, second);
    object.DecryptByte(first);
    object.DecryptByte(second);
    EXPECT_EQ(first, data);
    EXPECT_EQ(second, data);
}

TYPED_TEST(Block64Surface, WrongKeyIsTheSizeDescriptorError) {
    typename TestFixture::Class writer, reader;
    writer.setKey(u"the right key");
    reader.setKey(u"another key");
    std::vector<int> events;
    reader.Progress.connect([&](std::int32_t& p) { events.push_back(p); });
    Bytes b = payload(3);
    writer.EncryptByte(b);
    try {
        reader.DecryptByte(b);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), platform::kObjectErrorBase);
        EXPECT_EQ(e.description(), TestFixture::sizeError());
    }
    EXPECT_EQ(b.size(), 16u);                      // the decrypted frame, unshortened
    EXPECT_EQ(events, (std::vector<int>{0, 50}));  // no closing 100
}

TYPED_TEST(Block64Surface, ShortOrRaggedBuffersAreError9) {
    for (const std::size_t size : {0, 8, 10, 17}) {
        typename TestFixture::Class object;
        Bytes b(size, 0x5A);
        try {
            object.DecryptByte(b);
            ADD_FAILURE() << size << " bytes decrypted";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), 9) << size;
            EXPECT_EQ(e.description(), u"Subscript out of range");
        }
        EXPECT_EQ(b.size(), size);
    }
}

// A frame whose size descriptor reads -1, made with the block cipher under the all-zero key that
// a fresh object has.
TYPED_TEST(Block64Surface, NegativeSizeDescriptorIsRefused) {
    using BlockCipher = typename TypeParam::BlockCipher;
    using Layout = typename BlockCipher::Layout;
    Bytes frame = {1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    const BlockCipher zeroKey;
    typename Layout::Block chain{};
    for (std::size_t t = 0; t < frame.size(); t += 8) {
        auto block = Layout::load(&frame[t]);
        Layout::mix(block, chain);
        zeroKey.encryptBlock(block);
        Layout::store(block, &frame[t]);
        chain = block;
    }
    typename TestFixture::Class fresh;
    try {
        fresh.DecryptByte(frame);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.description(), TestFixture::sizeError());
    }
    EXPECT_EQ(frame.size(), 16u);
    EXPECT_EQ(frame[8], 0xFF);
}

// CBC: a changed ciphertext byte garbles its own block and flips the same byte of the next.
TYPED_TEST(Block64Surface, DamageStaysInTwoBlocks) {
    typename TestFixture::Class object;
    object.setKey(u"damage");
    const Bytes data = payload(44);  // frame of 56 bytes: payload from offset 12
    Bytes b = data;
    object.EncryptByte(b);
    b[20] ^= 0x40;  // in the block at offset 16
    object.DecryptByte(b);
    ASSERT_EQ(b.size(), data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::size_t frameOffset = i + 12;
        if (frameOffset >= 16 && frameOffset < 24) continue;  // garbled
        const std::uint8_t expected = frameOffset == 28 ? data[i] ^ 0x40 : data[i];
        EXPECT_EQ(b[i], expected) << "payload byte " << i;
    }
    EXPECT_NE(Bytes(b.begin() + 4, b.begin() + 12), Bytes(data.begin() + 4, data.begin() + 12));
}

TYPED_TEST(Block64Surface, KeyArgumentRule) {
    typename TestFixture::Class object, reference;
    reference.setKey(u"argument key");
    const Bytes data = payload(20);
    Bytes b = data;
    object.EncryptByte(b, u"argument key");  // applied through Key
    Bytes copy = b;
    reference.DecryptByte(copy);
    EXPECT_EQ(copy, data);
    object.DecryptByte(b, u"");  // empty: the key in force stays
    EXPECT_EQ(b, data);
}

// The same frame through every road of the surface: bytes, text, file and a late-bound call.
TYPED_TEST(Block64Surface, EveryRoadGivesTheSamePlaintext) {
    typename TestFixture::Class object;
    const std::u16string key = u"every road";
    const Bytes data = payload(37);
    Bytes frame = data;
    object.EncryptByte(frame, key);

    typename TestFixture::Class viaBytes, viaText, viaFile, viaDispatch;
    Bytes b = frame;
    viaBytes.DecryptByte(b, key);
    EXPECT_EQ(b, data);

    EXPECT_EQ(viaText.DecryptString(platform::text::fromAnsi(frame), key),
              platform::text::fromAnsi(data));

    const auto source = this->path("frame.bin"), dest = this->path("plain.bin");
    TestFixture::writeFile(source, frame);
    viaFile.DecryptFile(source, dest, key);
    EXPECT_EQ(TestFixture::readFile(dest), data);

    std::vector<Variant> args = {Variant(frame), Variant(key)};
    const Variant result = viaDispatch.invoke("decryptbyte", MemberKind::Method, args);
    EXPECT_EQ(args[0], Variant(data));
    EXPECT_EQ(result, TypeParam::kDecryptReturnsText ? Variant(std::u16string()) : Variant());

    // And back: a text encrypted by EncryptString decrypts as bytes.
    const std::u16string text = u"caf\u00e9 au lait";
    Bytes fromText = platform::text::toAnsi(object.EncryptString(text));
    object.DecryptByte(fromText);
    EXPECT_EQ(platform::text::fromAnsi(fromText), text);
}

TYPED_TEST(Block64Surface, FileOperations) {
    typename TestFixture::Class object;
    object.setKey(u"file key");
    const auto source = this->path("source.bin"), dest = this->path("dest.bin");
    const Bytes data = payload(300);
    TestFixture::writeFile(source, data);

    // Onto a longer destination: exactly the frame remains.
    TestFixture::writeFile(dest, Bytes(5000, 0xEE));
    object.EncryptFile(source, dest);
    EXPECT_EQ(TestFixture::readFile(dest).size(), 312u);

    // In place, and back.
    object.EncryptFile(source, source);
    EXPECT_EQ(TestFixture::readFile(source).size(), 312u);
    object.DecryptFile(source, source);
    EXPECT_EQ(TestFixture::readFile(source), data);

    // A failing decryption leaves the destination as it was.
    const Bytes before = TestFixture::readFile(dest);
    typename TestFixture::Class wrongKey;
    wrongKey.setKey(u"wrong");
    EXPECT_THROW(wrongKey.DecryptFile(dest, source), Error);
    EXPECT_EQ(TestFixture::readFile(source), data);
    EXPECT_EQ(TestFixture::readFile(dest), before);
}

TYPED_TEST(Block64Surface, MissingSourceFile) {
    typename TestFixture::Class object;
    const auto missing = this->path("missing.bin"), dest = this->path("never.bin");
    for (const std::u16string operation : {u"EncryptFile", u"DecryptFile"}) {
        try {
            if (operation == u"EncryptFile")
                object.EncryptFile(missing, dest);
            else
                object.DecryptFile(missing, dest);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), platform::kObjectErrorBase);
            EXPECT_EQ(e.description(), std::u16string(u"Error in ") + TypeParam::kName + u" " +
                                           operation + u" procedure (Source file does not exist).");
        }
        EXPECT_FALSE(std::filesystem::exists(platform::files::toPath(dest)));
    }
}

TYPED_TEST(Block64Surface, TypeInformation) {
    typename TestFixture::Class object;
    const platform::ClassInfo& info = object.classInfo();
    const std::pair<const char*, platform::DispId> methods[] = {
        {"DecryptByte", 0x60030001}, {"DecryptFile", 0x60030002}, {"DecryptString", 0x60030003},
        {"EncryptByte", 0x60030004}, {"EncryptFile", 0x60030005}, {"EncryptString", 0x60030006},
    };
    for (const auto& [name, id] : methods) {
        const auto* m = info.findByName(name, MemberKind::Method);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_EQ(m->id, id) << name;
        EXPECT_TRUE(m->params.back().optional) << name;
    }
    const auto result = [&](const char* name) {
        return info.findByName(name, MemberKind::Method)->result;
    };
    EXPECT_EQ(result("EncryptByte"),
              TypeParam::kEncryptReturnsText ? VarType::Text : VarType::Void);
    EXPECT_EQ(result("DecryptByte"),
              TypeParam::kDecryptReturnsText ? VarType::Text : VarType::Void);
    EXPECT_EQ(result("EncryptString"), VarType::Text);
    const auto* key = info.findByName("Key", MemberKind::PropertyPut);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->id, 0x68030000);
    EXPECT_EQ(info.findByName("Key", MemberKind::PropertyGet), nullptr);  // write-only
    ASSERT_EQ(info.events.size(), 1u);
    EXPECT_EQ(info.events[0].name, "Progress");
    EXPECT_EQ(info.events[0].id, 1);
    EXPECT_EQ(info.events[0].params.at(0).type, VarType::I32);

    // The class table creates the class under its identifier.
    const auto table = classTable();
    const auto entry = std::find_if(table.begin(), table.end(),
                                    [&](const auto& e) { return e.progId == info.progId(); });
    ASSERT_NE(entry, table.end());
    ASSERT_NE(entry->create, nullptr);
    std::unique_ptr<platform::Dispatch> created(entry->create());
    EXPECT_EQ(created->classInfo().progId(), info.progId());
}

}  // namespace
}  // namespace ravelin
