#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "cipher/block64/clsBlowfish.h"
#include "cipher/block64/clsDES.h"
#include "cipher/block64/clsGost.h"
#include "cipher/block64/clsSkipjack.h"
#include "cipher/block64/clsTEA.h"
#include "platform/testing/ScratchFolder.h"
#include "platform/text/CodePage.h"

// The common seven of the pattern classes, each class through every road: the byte, string
// and file operations of the C++ interface and the same members invoked late-bound.
namespace ravelin {
namespace {

namespace fs = std::filesystem;
using platform::MemberKind;
using platform::Variant;

constexpr std::int32_t kObjectError = -2147221504;

struct ClassCase {
    std::string name;
    std::u16string cipherName;  // as the error descriptions spell it
    std::function<std::unique_ptr<PatternCipher>()> make;
    ByteArray zeroFillerFrameOfAbc;  // with no key set
};

const ClassCase kClasses[] = {
    {"clsTEA",
     u"TEA",
     [] { return std::make_unique<clsTEA>(); },
     {0x53, 0x0E, 0xFD, 0x97, 0xC3, 0x70, 0x54, 0x31, 0xFA, 0x51, 0xD6, 0xAE, 0xFE, 0x40, 0xBF,
      0xC9}},
    {"clsBlowfish",
     u"Blowfish",
     [] { return std::make_unique<clsBlowfish>(); },
     {0xF2, 0x2F, 0xB3, 0x38, 0x52, 0xF0, 0xF6, 0x2F, 0x84, 0xC2, 0xFE, 0x8B, 0x02, 0xD8, 0x85,
      0xD9}},
    // The next three were made by other implementations: OpenSSL's DES-CBC, a separate
    // implementation of the GOST variant, Crypto++'s Skipjack in CBC mode.
    {"clsDES",
     u"DES",
     [] { return std::make_unique<clsDES>(); },
     {0x8C, 0xA6, 0x4D, 0xE9, 0xC1, 0xB1, 0x23, 0xA7, 0x3F, 0x57, 0x10, 0xB0, 0x9E, 0xF7, 0xCC,
      0xF8}},
    {"clsGost",
     u"Gost",
     [] { return std::make_unique<clsGost>(); },
     {0x75, 0xED, 0xCB, 0xF9, 0x94, 0x72, 0x43, 0xF0, 0x58, 0x63, 0x22, 0x12, 0x24, 0x44, 0x2E,
      0x29}},
    {"clsSkipjack",
     u"Skipjack",
     [] { return std::make_unique<clsSkipjack>(); },
     {0xAA, 0xAE, 0x8E, 0xDE, 0x67, 0x64, 0x14, 0x3D, 0x3E, 0x9D, 0x24, 0x71, 0x40, 0x80, 0xD5,
      0xE6}},
};
const ByteArray kAbc{0x61, 0x62, 0x63};

void PrintTo(const ClassCase& c, std::ostream* os) {
    *os << c.name;
}

class PatternSurface : public testing::ScratchFolder,
                       public ::testing::WithParamInterface<ClassCase> {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        object_ = GetParam().make();
        object_->Progress.connect([this](std::int32_t& p) { events_.push_back(p); });
    }

    std::u16string file(const char* name) const { return path(name); }
    std::size_t filesInFolder() const {
        const fs::path folder = fs::path(path("")).parent_path();
        return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
    }
    Variant invoke(std::string_view name, std::vector<Variant>& args,
                   MemberKind kind = MemberKind::Method) {
        return object_->invoke(name, kind, args);
    }
    static std::u16string text(const ByteArray& b) { return platform::text::fromAnsi(b); }
    std::vector<std::int32_t> takeEvents() { return std::exchange(events_, {}); }

    std::unique_ptr<PatternCipher> object_;
    std::vector<std::int32_t> events_;
};

TEST_P(PatternSurface, TypeInformationListsTheCommonSevenInOrder) {
    const platform::ClassInfo& info = object_->classInfo();
    EXPECT_EQ(info.progId(), "Ravelin." + GetParam().name);
    EXPECT_EQ(info.defaultInterface(), "_" + GetParam().name);
    EXPECT_EQ(info.eventInterface(), "__" + GetParam().name);
    const char* methods[] = {"DecryptByte", "DecryptFile", "DecryptString",
                             "EncryptByte", "EncryptFile", "EncryptString"};
    for (int i = 0; i < 6; ++i) {
        const auto* m = info.find(0x60030001 + i, MemberKind::Method);
        ASSERT_NE(m, nullptr) << i;
        EXPECT_EQ(m->name, methods[i]);
        EXPECT_TRUE(m->params.back().optional) << "the key argument may be left out";
        EXPECT_EQ(m->params.back().name, "Key");
    }
    const auto* key = info.find(0x68030000, MemberKind::PropertyPut);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->name, "Key");
    EXPECT_EQ(info.find(0x68030000, MemberKind::PropertyGet), nullptr) << "Key is write-only";
    ASSERT_NE(info.findEvent(1), nullptr);
    EXPECT_EQ(info.findEvent(1)->name, "Progress");
    EXPECT_TRUE(info.findEvent(1)->params[0].byRef);
    EXPECT_EQ(object_->queryInterface("_" + GetParam().name), object_.get());
}

TEST_P(PatternSurface, EveryRoadDecryptsTheKnownFrame) {
    const ByteArray& frame = GetParam().zeroFillerFrameOfAbc;
    const std::vector<std::int32_t> events{0, 50, 100};

    ByteArray bytes = frame;
    object_->DecryptByte(bytes);
    EXPECT_EQ(bytes, kAbc);
    EXPECT_EQ(takeEvents(), events);

    EXPECT_EQ(object_->DecryptString(text(frame)), u"abc");
    EXPECT_EQ(takeEvents(), events);

    write(file("frame"), frame);
    object_->DecryptFile(file("frame"), file("plain"));
    EXPECT_EQ(read(file("plain")), kAbc);
    EXPECT_EQ(takeEvents(), events);

    std::vector<std::int32_t> lateBound;
    object_->eventSource().connect([&](platform::DispId id, std::span<Variant> args) {
        EXPECT_EQ(id, 1);
        lateBound.push_back(args[0].toI32());
    });
    std::vector<Variant> byteArgs{Variant(frame)};
    invoke("DecryptByte", byteArgs);
    EXPECT_EQ(byteArgs[0], Variant(kAbc)) << "the caller's buffer is rewritten";
    std::vector<Variant> stringArgs{Variant(text(frame)), Variant(u"")};
    EXPECT_EQ(invoke("decryptstring", stringArgs), Variant(u"abc"));
    EXPECT_EQ(stringArgs[0], Variant(text(frame))) << "Text itself is not modified";
    std::vector<Variant> fileArgs{Variant(file("frame")), Variant(file("plain2"))};
    invoke("DecryptFile", fileArgs);
    EXPECT_EQ(read(file("plain2")), kAbc);
    EXPECT_EQ(lateBound, (std::vector<std::int32_t>{0, 50, 100, 0, 50, 100, 0, 50, 100}));
}

TEST_P(PatternSurface, WhatOneRoadEncryptsEveryOtherDecrypts) {
    ByteArray all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    const std::u16string key = u"a key \u00E9";
    object_->setKey(key);

    // Ciphertexts from each road (all random-prefixed, so they are compared by decryption).
    ByteArray byByte = all;
    object_->EncryptByte(byByte);
    const std::u16string byString = object_->EncryptString(text(all));
    write(file("plain"), all);
    object_->EncryptFile(file("plain"), file("byFile"));
    std::vector<Variant> args{Variant(all)};
    invoke("EncryptByte", args);
    const ByteArray byInvoke = args[0].toBytes();
    for (const ByteArray& c :
         {byByte, platform::text::toAnsi(byString), read(file("byFile")), byInvoke}) {
        EXPECT_EQ(c.size(), 272u);
        const auto fresh = GetParam().make();
        fresh->setKey(key);
        ByteArray viaByte = c;
        fresh->DecryptByte(viaByte);
        EXPECT_EQ(viaByte, all);
        EXPECT_EQ(fresh->DecryptString(text(c)), text(all));
        std::vector<Variant> lateArgs{Variant(c), Variant(key)};
        const auto other = GetParam().make();
        other->invoke("DecryptByte", MemberKind::Method, lateArgs);
        EXPECT_EQ(lateArgs[0], Variant(all)) << "the key argument was applied";
    }
    EXPECT_NE(byByte, byInvoke);
}

TEST_P(PatternSurface, AnEmptyKeyArgumentKeepsTheKeyAndANonEmptyOneReplacesIt) {
    ByteArray c = kAbc;
    object_->EncryptByte(c, u"first key");
    ByteArray again = c;
    object_->DecryptByte(again, u"");  // keeps "first key"
    EXPECT_EQ(again, kAbc);

    std::vector<Variant> omitted{Variant(c)};
    invoke("DecryptByte", omitted);
    EXPECT_EQ(omitted[0], Variant(kAbc));

    // The property written late-bound, then a byte operation without a key.
    std::vector<Variant> keyValue{Variant(u"second key")};
    invoke("Key", keyValue, MemberKind::PropertyPut);
    ByteArray second = kAbc;
    object_->EncryptByte(second);
    const auto fresh = GetParam().make();
    ByteArray check = second;
    fresh->DecryptByte(check, u"second key");
    EXPECT_EQ(check, kAbc);

    // A key argument applied once stays for the calls after it.
    const auto other = GetParam().make();
    EXPECT_EQ(other->DecryptString(text(GetParam().zeroFillerFrameOfAbc)), u"abc");
    ByteArray keyed = kAbc;
    other->EncryptByte(keyed, u"third key");
    ByteArray back = keyed;
    other->DecryptByte(back);
    EXPECT_EQ(back, kAbc);
}

TEST_P(PatternSurface, AMissingSourceFileIsTheClassErrorAndTouchesNothing) {
    const std::u16string missing = file("missing");
    write(file("existing"), ByteArray{1, 2, 3});
    for (const bool encrypt : {true, false}) {
        for (const std::u16string& dest : {file("absent"), file("existing")}) {
            try {
                if (encrypt) {
                    object_->EncryptFile(missing, dest, u"some key");
                } else {
                    object_->DecryptFile(missing, dest);
                }
                ADD_FAILURE() << "no error";
            } catch (const platform::Error& e) {
                EXPECT_EQ(e.number(), kObjectError);
                EXPECT_EQ(e.description(), u"Error in " + GetParam().cipherName +
                                               (encrypt ? u" EncryptFile" : u" DecryptFile") +
                                               u" procedure (Source file does not exist).");
                EXPECT_EQ(e.source(), u"Ravelin." + std::u16string(GetParam().name.begin(),
                                                                   GetParam().name.end()));
            }
        }
    }
    EXPECT_FALSE(exists(file("absent")));
    EXPECT_EQ(read(file("existing")), (ByteArray{1, 2, 3}));
    EXPECT_TRUE(takeEvents().empty());
    // A folder is no source file either.
    EXPECT_THROW(object_->EncryptFile(fs::path(path("")).parent_path().u16string(), file("absent")),
                 platform::Error);
}

TEST_P(PatternSurface, FileOperationsReplaceTheDestinationExactly) {
    const ByteArray plain = {'f', 'i', 'l', 'e'};
    write(file("plain"), plain);
    write(file("dest"), ByteArray(5000, 0xEE));
    object_->EncryptFile(file("plain"), file("dest"), u"k");
    EXPECT_EQ(read(file("dest")).size(), 16u) << "nothing kept of the longer file";
    object_->DecryptFile(file("dest"), file("dest"));
    EXPECT_EQ(read(file("dest")), plain);

    // Source and destination one file: replaced by its ciphertext, and back.
    object_->EncryptFile(file("plain"), file("plain"));
    EXPECT_EQ(read(file("plain")).size(), 16u);
    object_->DecryptFile(file("plain"), file("plain"));
    EXPECT_EQ(read(file("plain")), plain);

    // An empty file is a 16-byte frame, and back to empty.
    write(file("empty"), {});
    object_->EncryptFile(file("empty"), file("empty.enc"));
    EXPECT_EQ(read(file("empty.enc")).size(), 16u);
    object_->DecryptFile(file("empty.enc"), file("empty.back"));
    EXPECT_TRUE(exists(file("empty.back")));
    EXPECT_TRUE(read(file("empty.back")).empty());
}

TEST_P(PatternSurface, AFailedDecryptFileLeavesTheDestinationAsItWas) {
    write(file("plain"), ByteArray(100, 'p'));
    object_->EncryptFile(file("plain"), file("cipher"), u"right key");
    write(file("dest"), ByteArray{'o', 'l', 'd'});
    try {
        object_->DecryptFile(file("cipher"), file("dest"), u"wrong key");
        FAIL() << "no error";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.number(), kObjectError);
        EXPECT_EQ(e.description(),
                  u"Incorrect size descriptor in " + GetParam().cipherName + u" decryption");
    }
    EXPECT_EQ(read(file("dest")), (ByteArray{'o', 'l', 'd'}));
    EXPECT_EQ(filesInFolder(), 3u) << "no temporary file left behind";
    EXPECT_NE(takeEvents().back(), 100) << "no closing event after a failed decryption";
}

INSTANTIATE_TEST_SUITE_P(Classes, PatternSurface, ::testing::ValuesIn(kClasses),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ravelin
