#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cipher/testing/SameCipher.h"
#include "platform/component/Error.h"
#include "platform/text/CodePage.h"
#include "platform/text/Hex.h"

// What the tests of the 64-bit block ciphers share: the known-answer files and the checks that
// run one row through the block transform and through the class.
namespace ravelin::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes hex(std::string_view digits) {
    Bytes out;
    if (!platform::text::fromHex(digits, out)) ADD_FAILURE() << "bad hex " << digits;
    return out;
}

// The text whose code-page bytes are `bytes`, as a host would pass such a key.
inline std::u16string keyText(const Bytes& bytes) {
    return platform::text::fromAnsi(bytes);
}

// The fields of the rows of tests/data/<name>; blank lines and lines starting with '#' (which
// say where the rows come from) are skipped.
struct Row {
    int line = 0;
    std::vector<std::string> fields;
};

inline std::vector<Row> readRows(const std::string& name) {
    std::string path = TEST_DATA_DIR;
    path.append("/").append(name);
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot open " << name;
    std::vector<Row> rows;
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        if (text.empty() || text[0] == '#') continue;
        std::istringstream words(text);
        Row row{line, {}};
        for (std::string w; words >> w;) row.fields.push_back(w);
        rows.push_back(std::move(row));
    }
    EXPECT_FALSE(rows.empty()) << name << " has no rows";
    return rows;
}

// A block vector: key, plaintext block, ciphertext block, in hexadecimal.
struct VectorRow {
    int line = 0;
    Bytes key, plain, cipher;
};

inline std::vector<VectorRow> readVectors(const std::string& name) {
    std::vector<VectorRow> rows;
    for (const auto& r : readRows(name)) {
        EXPECT_EQ(r.fields.size(), 3u) << name << " line " << r.line;
        if (r.fields.size() == 3) {
            rows.push_back({r.line, hex(r.fields[0]), hex(r.fields[1]), hex(r.fields[2])});
        }
    }
    return rows;
}

// The block transforms of `c` map plain to cipher and back, one block at a time and several
// together.
template <class BlockCipher>
void expectBlockTransforms(const BlockCipher& c, const Bytes& plain, const Bytes& cipher) {
    using Layout = typename BlockCipher::Layout;
    Bytes out(8);
    auto block = Layout::load(plain.data());
    c.encryptBlock(block);
    Layout::store(block, out.data());
    EXPECT_EQ(out, cipher) << "encrypt";
    block = Layout::load(cipher.data());
    c.decryptBlock(block);
    Layout::store(block, out.data());
    EXPECT_EQ(out, plain) << "decrypt";
    // Five copies: one group of four and one left over.
    std::vector<typename Layout::Block> blocks(5, Layout::load(cipher.data()));
    c.decryptBlocks(blocks.data(), blocks.size());
    for (const auto& b : blocks) {
        Layout::store(b, out.data());
        EXPECT_EQ(out, plain) << "decrypt several";
    }
}

// What DecryptByte leaves in a lone block: it decrypts it in place, then fails with error 9 on
// reading the size descriptor. So a class's own key handling can be checked against a vector.
template <class Class>
Bytes decryptLoneBlock(Class& object, const Bytes& cipher, const std::u16string& key = {}) {
    Bytes buffer = cipher;
    try {
        object.DecryptByte(buffer, key);
        ADD_FAILURE() << "a lone block decrypted without error";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.number(), 9);
    }
    return buffer;
}

// Every row of a vector file through the block transforms of BlockCipher, keyed by
// keyBlockCipher(cipher, key bytes), and through DecryptByte of Class with the key bytes as its
// key text.
template <class Class, class BlockCipher, class KeyFn>
void checkVectorFile(const std::string& name, KeyFn keyBlockCipher) {
    for (const auto& row : readVectors(name)) {
        SCOPED_TRACE(::testing::Message() << name << " line " << row.line);
        BlockCipher cipher;
        keyBlockCipher(cipher, row.key);
        expectBlockTransforms(cipher, row.plain, row.cipher);
        Class object;
        EXPECT_EQ(decryptLoneBlock(object, row.cipher, keyText(row.key)), row.plain);
    }
}

// A fixed, varied payload.
inline Bytes payload(std::size_t size, std::uint8_t seed = 1) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>(seed + i * 31 + (i >> 8));
    return b;
}

// Two fresh objects keyed with the texts a and b make the same cipher.
template <class Class>
bool sameCipher(const std::u16string& a, const std::u16string& b) {
    Class first, second;
    first.setKey(a);
    second.setKey(b);
    return sameCipher(first, second);
}

}  // namespace ravelin::testing
