/*
 * Three typed tests run once for each of the DES, Gost and Skipjack classes, with a small traits
 * struct supplying the class and the result kinds expected of its byte operations. One decrypts
 * stored frames, one round-trips payloads of many lengths under a key set once, and one calls the
 * operations by name through invoke. Buffers are changed in place throughout, so each decryption
 * takes what the previous call left in the same buffer.
 */
#include <gtest/gtest.h>

#include "Block64Support.h"
#include "cipher/block64/clsDES.h"
#include "cipher/block64/clsGost.h"
#include "cipher/block64/clsSkipjack.h"

// What is particular to the three classes on top of the common surface (tested for every pattern
// class in cipher/library/tests/PatternSurfaceTest.cpp): frames made by other implementations under
// given keys, whole frames of every length through each class's block layout, and the text
// results that clsGost and clsSkipjack publish.
namespace ravelin {
namespace {

using namespace ravelin::testing;
using platform::MemberKind;
using platform::Variant;
using platform::VarType;

// The flags are written out here rather than read from the class's kSurface, so a change there
// fails ByteOperationResults.
struct DesTraits {
    using Class = clsDES;
    static constexpr bool kEncryptReturnsText = false;
    static constexpr bool kDecryptReturnsText = false;
};
struct GostTraits {
    using Class = clsGost;
    static constexpr bool kEncryptReturnsText = true;
    static constexpr bool kDecryptReturnsText = true;
};
struct SkipjackTraits {
    using Class = clsSkipjack;
    static constexpr bool kEncryptReturnsText = false;
    static constexpr bool kDecryptReturnsText = true;
};

template <class T>
class Block64Surface : public ::testing::Test {};

using Classes = ::testing::Types<DesTraits, GostTraits, SkipjackTraits>;
TYPED_TEST_SUITE(Block64Surface, Classes);

TYPED_TEST(Block64Surface, KnownFrames) {
    typename TypeParam::Class probe;
    int seen = 0;
    for (const auto& row : readRows("frames.txt")) {
        // A row holds class name, key bytes, frame and expected plaintext, the last three in hex;
        // one file serves all three classes.
        if (row.fields.at(0) != probe.classInfo().className) continue;
        ++seen;
        SCOPED_TRACE(::testing::Message() << "frames.txt line " << row.line);
        // A new object for each row keeps an earlier row's key from carrying over.
        typename TypeParam::Class object;
        Bytes b = hex(row.fields.at(2));
        object.DecryptByte(b, keyText(hex(row.fields.at(1))));
        EXPECT_EQ(b, hex(row.fields.at(3)));
    }
    // Without this, a class with no rows in the file would pass having checked nothing.
    EXPECT_GT(seen, 0);
}

TYPED_TEST(Block64Surface, FramesOfEightByteBlocks) {
    typename TypeParam::Class object;
    object.setKey(u"frame key");
    for (std::size_t size = 0; size <= 40; ++size) {
        const Bytes data = payload(size);
        Bytes b = data;
        object.EncryptByte(b);
        // Twelve bytes are added and the total is rounded up to whole blocks: size 4 gives 16,
        // size 5 gives 24.
        EXPECT_EQ(b.size(), (size + 12 + 7) / 8 * 8) << size;
        object.DecryptByte(b);
        EXPECT_EQ(b, data) << size;
    }
}

TYPED_TEST(Block64Surface, ByteOperationResults) {
    typename TypeParam::Class object;
    const platform::ClassInfo& info = object.classInfo();
    const auto result = [&](const char* name) {
        return info.findByName(name, MemberKind::Method)->result;
    };
    EXPECT_EQ(result("EncryptByte"),
              TypeParam::kEncryptReturnsText ? VarType::Text : VarType::Void);
    EXPECT_EQ(result("DecryptByte"),
              TypeParam::kDecryptReturnsText ? VarType::Text : VarType::Void);

    const Bytes data = payload(9);
    std::vector<Variant> args = {Variant(data), Variant(u"results")};
    const Variant encrypted = object.invoke("EncryptByte", MemberKind::Method, args);
    // A text result is an empty string, distinct from the empty Variant of a Void method; the data
    // itself comes back through args[0].
    EXPECT_EQ(encrypted, TypeParam::kEncryptReturnsText ? Variant(std::u16string()) : Variant());
    const Variant decrypted = object.invoke("DecryptByte", MemberKind::Method, args);
    EXPECT_EQ(decrypted, TypeParam::kDecryptReturnsText ? Variant(std::u16string()) : Variant());
    EXPECT_EQ(args[0], Variant(data));
}

}  // namespace
}  // namespace ravelin
