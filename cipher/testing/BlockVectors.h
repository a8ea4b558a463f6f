#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cipher/testing/ClassFacts.h"
#include "platform/component/Error.h"
#include "platform/testing/RaisesError.h"
#include "platform/testing/VectorFile.h"
#include "platform/text/CodePage.h"

// The known-answer runner of the framed block ciphers, sized by the cipher's block layout. A
// vector file has two kinds of rows, in hexadecimal:
//   KEY PLAIN CIPHER             one block through the block transforms, and through the class
//   frame KEY FRAME PAYLOAD      a whole frame made elsewhere, through the class's DecryptByte
// where KEY is the bytes of the key text a host would pass (one character per byte).
namespace ravelin::testing {

using platform::ByteArray;

// The block transforms of `c` map plain to cipherText and back, one block at a time and several
// together: nine copies are whole groups of four or of eight and one left over.
template <class BlockCipher>
void expectBlockTransforms(const BlockCipher& c, const ByteArray& plain,
                           const ByteArray& cipherText) {
    using Layout = typename BlockCipher::Layout;
    ASSERT_EQ(plain.size(), Layout::kBlockSize);
    ASSERT_EQ(cipherText.size(), Layout::kBlockSize);
    ByteArray out(Layout::kBlockSize);
    auto block = Layout::load(plain.data());
    c.encryptBlock(block);
    Layout::store(block, out.data());
    EXPECT_EQ(out, cipherText) << "encrypt";
    block = Layout::load(cipherText.data());
    c.decryptBlock(block);
    Layout::store(block, out.data());
    EXPECT_EQ(out, plain) << "decrypt";
    std::vector<typename Layout::Block> blocks(9, Layout::load(cipherText.data()));
    c.decryptBlocks(blocks.data(), blocks.size());
    for (const auto& b : blocks) {
        Layout::store(b, out.data());
        EXPECT_EQ(out, plain) << "decrypt several";
    }
}

// What DecryptByte leaves of a lone 8-byte ciphertext block: it decrypts it in place, then fails
// with error 9 reading the size descriptor that is not there. So a class's own key handling can
// be checked against a block vector.
template <class Class>
ByteArray decryptLoneBlock(Class& object, const ByteArray& cipherText,
                           const std::u16string& key = {}) {
    ByteArray buffer = cipherText;
    EXPECT_THAT([&] { object.DecryptByte(buffer, key); },
                platform::testing::RaisesError(platform::errc::kSubscriptOutOfRange));
    return buffer;
}

// A lone block of any size through DecryptByte: a block too small for the frame's header is
// error 9; a wider one is a frame whose size descriptor (little-endian, at byte 8) decides
// between its payload and the class's size error, which leaves the decrypted block.
template <class Class>
void expectLoneBlock(const ByteArray& cipherText, const ByteArray& plain,
                     const std::u16string& key) {
    constexpr std::size_t kHeader = 12;
    Class object;
    if (plain.size() < kHeader) {
        EXPECT_EQ(decryptLoneBlock(object, cipherText, key), plain);
        return;
    }
    const auto* facts = factsOf(object.classInfo().progId());
    ASSERT_NE(facts, nullptr);
    const auto payload = static_cast<std::int32_t>(plain[8] | plain[9] << 8 | plain[10] << 16 |
                                                   std::uint32_t(plain[11]) << 24);
    const std::int64_t overhead = std::int64_t(plain.size()) - payload;
    ByteArray buffer = cipherText;
    if (payload >= 0 && overhead >= std::int64_t(kHeader) &&
        overhead <= std::int64_t(plain.size() + 11)) {
        object.DecryptByte(buffer, key);
        EXPECT_EQ(buffer, ByteArray(plain.begin() + kHeader, plain.begin() + kHeader + payload));
    } else {
        EXPECT_THAT([&] { object.DecryptByte(buffer, key); },
                    platform::testing::RaisesError(platform::kObjectErrorBase, facts->sizeError()));
        EXPECT_EQ(buffer, plain);
    }
}

// Every row of a vector file: block rows through the block transforms of a BlockCipher keyed by
// keyBlockCipher(cipher, key bytes) and through a fresh Class keyed with the key text; frame rows
// through a fresh Class.
template <class Class, class BlockCipher, class KeyFn>
void checkBlockVectors(const std::string& file, KeyFn keyBlockCipher) {
    for (const auto& row : platform::testing::readVectorFile(file)) {
        SCOPED_TRACE(row.where());
        if (row.fields.size() == 4 && row.fields[0] == "frame") {
            Class object;
            ByteArray frame = row.bytes(2);
            object.DecryptByte(frame, platform::text::fromAnsi(row.bytes(1)));
            EXPECT_EQ(frame, row.bytes(3));
            continue;
        }
        ASSERT_EQ(row.fields.size(), 3u) << "a row is KEY PLAIN CIPHER or frame KEY FRAME PAYLOAD";
        const ByteArray key = row.bytes(0), plain = row.bytes(1), cipherText = row.bytes(2);
        BlockCipher cipher;
        keyBlockCipher(cipher, key);
        expectBlockTransforms(cipher, plain, cipherText);
        expectLoneBlock<Class>(cipherText, plain, platform::text::fromAnsi(key));
    }
}

}  // namespace ravelin::testing
