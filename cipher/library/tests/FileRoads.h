#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>

#include "cipher/block64/clsBlowfish.h"
#include "cipher/block64/clsDES.h"
#include "cipher/block64/clsGost.h"
#include "cipher/block64/clsSkipjack.h"
#include "cipher/block64/clsTEA.h"
#include "cipher/service/clsCryptAPI.h"
#include "cipher/stream/clsDS2.h"
#include "cipher/stream/clsRC4.h"
#include "cipher/stream/clsSimpleXOR.h"
#include "cipher/wide/clsRijndael.h"
#include "cipher/wide/clsTwofish.h"
#include "platform/testing/ScratchFolder.h"
#include "platform/text/CodePage.h"

// Every class with file operations as the file-road tests drive it: its file operations against
// its own in-memory operations on the same bytes. The file operations read, transform and write
// a piece at a time, and must give the bytes and the events of the whole buffer.
namespace ravelin::fileroads {

using platform::text::fromAnsi;
using platform::text::toAnsi;
using Events = std::vector<std::int32_t>;
inline const std::u16string kKey = u"file road key";

// One class as the test drives it: its in-memory operations (what its file operations are made
// of) and its file operations, with the events both raise.
struct Road {
    virtual ~Road() = default;
    virtual ByteArray encryptBytes(const ByteArray& plain) = 0;
    virtual ByteArray decryptBytes(const ByteArray& cipher) = 0;
    virtual void encryptFile(const std::u16string& in, const std::u16string& out) = 0;
    virtual void decryptFile(const std::u16string& in, const std::u16string& out) = 0;
    Events takeEvents() { return std::exchange(events, {}); }
    Events events;
};

template <class C>
struct PatternRoad : Road {
    PatternRoad() {
        object.Progress.connect([this](std::int32_t& p) { events.push_back(p); });
    }
    ByteArray encryptBytes(const ByteArray& plain) override {
        ByteArray b = plain;
        object.EncryptByte(b, kKey);
        return b;
    }
    ByteArray decryptBytes(const ByteArray& cipher) override {
        ByteArray b = cipher;
        object.DecryptByte(b, kKey);
        return b;
    }
    void encryptFile(const std::u16string& in, const std::u16string& out) override {
        object.EncryptFile(in, out, kKey);
    }
    void decryptFile(const std::u16string& in, const std::u16string& out) override {
        object.DecryptFile(in, out, kKey);
    }
    C object;
};

// A file encrypts as its bytes and one appended space; decrypting drops that space again.
struct Ds2Road : Road {
    Ds2Road() {
        object.Progress.connect([this](std::int16_t& p) { events.push_back(p); });
    }
    ByteArray encryptBytes(const ByteArray& plain) override {
        ByteArray b = plain, key = toAnsi(kKey);
        b.push_back(' ');
        object.EncryptByte(b, key);
        return b;
    }
    ByteArray decryptBytes(const ByteArray& cipher) override {
        ByteArray b = cipher, key = toAnsi(kKey);
        object.DecryptByte(b, key);
        if (!b.empty() && b.back() == ' ') b.pop_back();
        return b;
    }
    void encryptFile(const std::u16string& in, const std::u16string& out) override {
        EXPECT_TRUE(object.EncryptFile(in, out, true, kKey));
    }
    void decryptFile(const std::u16string& in, const std::u16string& out) override {
        EXPECT_TRUE(object.DecryptFile(in, out, true, kKey));
    }
    clsDS2 object;
};

// A file's bytes are its text, one character per byte.
struct RijndaelRoad : Road {
    ByteArray encryptBytes(const ByteArray& plain) override {
        return toAnsi(object.EncryptString(fromAnsi(plain), kKey));
    }
    ByteArray decryptBytes(const ByteArray& cipher) override {
        std::u16string text = fromAnsi(cipher);
        return toAnsi(object.DecryptString(text, kKey));
    }
    void encryptFile(const std::u16string& in, const std::u16string& out) override {
        EXPECT_TRUE(object.EncryptFile(in, out, true, kKey));
    }
    void decryptFile(const std::u16string& in, const std::u16string& out) override {
        EXPECT_TRUE(object.DecryptFile(in, out, true, kKey));
    }
    clsRijndael object;
};

struct ClassCase {
    std::string name;
    std::size_t block;   // the sizes around it are tried
    bool deterministic;  // the same plaintext always gives the same ciphertext
    std::function<std::unique_ptr<Road>()> make;
};

inline const ClassCase kClasses[] = {
    {"clsTEA", 8, false, [] { return std::make_unique<PatternRoad<clsTEA>>(); }},
    {"clsBlowfish", 8, false, [] { return std::make_unique<PatternRoad<clsBlowfish>>(); }},
    {"clsDES", 8, false, [] { return std::make_unique<PatternRoad<clsDES>>(); }},
    {"clsGost", 8, false, [] { return std::make_unique<PatternRoad<clsGost>>(); }},
    {"clsSkipjack", 8, false, [] { return std::make_unique<PatternRoad<clsSkipjack>>(); }},
    {"clsTwofish", 16, false, [] { return std::make_unique<PatternRoad<clsTwofish>>(); }},
    {"clsRC4", 1, true, [] { return std::make_unique<PatternRoad<clsRC4>>(); }},
    {"clsSimpleXOR", 13, true, [] { return std::make_unique<PatternRoad<clsSimpleXOR>>(); }},
    {"clsCryptAPI", 1, true, [] { return std::make_unique<PatternRoad<clsCryptAPI>>(); }},
    {"clsDS2", 2, false, [] { return std::make_unique<Ds2Road>(); }},
    {"clsRijndael", 32, true, [] { return std::make_unique<RijndaelRoad>(); }},
};

inline void PrintTo(const ClassCase& c, std::ostream* os) {
    *os << c.name;
}

inline ByteArray randomBytes(std::size_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    ByteArray b(size);
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t r = random();
        for (std::size_t k = 0; k < 8 && i + k < size; ++k)
            b[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
    }
    return b;
}

class FileRoad : public platform::testing::ScratchTest,
                 public ::testing::WithParamInterface<ClassCase> {
protected:
    // The service cipher keeps its key container under the data folder: this test's own.
    platform::testing::ScratchDataHome dataHome_;
    std::unique_ptr<Road> road_ = GetParam().make();

    std::u16string file(const char* name) const { return path(name); }

    // One size both ways: file and memory give the same bytes (or, where fillers are random,
    // each decrypts what the other made) and the same events.
    void roundTrip(std::size_t size) {
        SCOPED_TRACE(size);
        const ByteArray plain = randomBytes(size, static_cast<unsigned>(size));
        write(file("plain"), plain);

        road_->encryptFile(file("plain"), file("cipher"));
        const Events fileEncryptEvents = road_->takeEvents();
        const ByteArray byFile = read(file("cipher"));
        const ByteArray inMemory = road_->encryptBytes(plain);
        EXPECT_EQ(road_->takeEvents(), fileEncryptEvents);
        ASSERT_EQ(byFile.size(), inMemory.size());
        if (GetParam().deterministic) {
            EXPECT_TRUE(byFile == inMemory);
        }
        EXPECT_TRUE(road_->decryptBytes(byFile) == plain);
        // The events follow the length alone, which both ciphertexts share.
        const Events memoryDecryptEvents = road_->takeEvents();

        // The file road decrypts what memory made, with memory's events.
        write(file("cipher"), inMemory);
        road_->decryptFile(file("cipher"), file("back"));
        EXPECT_EQ(road_->takeEvents(), memoryDecryptEvents);
        EXPECT_TRUE(read(file("back")) == plain);
    }
};

}  // namespace ravelin::fileroads
