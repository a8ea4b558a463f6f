#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>

#include "cipher/library/ClassTable.h"
#include "cipher/stream/clsDS2.h"
#include "cipher/testing/ClassFacts.h"
#include "cipher/wide/clsRijndael.h"
#include "platform/testing/Bytes.h"
#include "platform/testing/ScratchFolder.h"
#include "platform/text/CodePage.h"
#include "ravelin/PatternCipher.h"

// Every class of the facts table with file operations, created through the class table, as the
// file-road tests drive it: its file operations against its own in-memory operations on the same
// bytes. The file operations read, transform and write
// a piece at a time, and must give the bytes and the events of the whole buffer.
namespace ravelin::fileroads {

using platform::text::fromAnsi;
using platform::text::toAnsi;
using Events = std::vector<std::int32_t>;
using platform::testing::randomBytes;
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

// The pattern classes, through their common interface.
struct PatternRoad : Road {
    explicit PatternRoad(std::unique_ptr<PatternCipher> cipher) : object(std::move(cipher)) {
        object->Progress.connect([this](std::int32_t& p) { events.push_back(p); });
    }
    ByteArray encryptBytes(const ByteArray& plain) override {
        ByteArray b = plain;
        object->EncryptByte(b, kKey);
        return b;
    }
    ByteArray decryptBytes(const ByteArray& cipher) override {
        ByteArray b = cipher;
        object->DecryptByte(b, kKey);
        return b;
    }
    void encryptFile(const std::u16string& in, const std::u16string& out) override {
        object->EncryptFile(in, out, kKey);
    }
    void decryptFile(const std::u16string& in, const std::u16string& out) override {
        object->DecryptFile(in, out, kKey);
    }
    std::unique_ptr<PatternCipher> object;
};

// A file encrypts as its bytes and one appended space; decrypting drops that space again.
struct Ds2Road : Road {
    explicit Ds2Road(clsDS2& cipher) : object(cipher) {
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
    clsDS2& object;
};

// A file's bytes are its text, one character per byte.
struct RijndaelRoad : Road {
    explicit RijndaelRoad(clsRijndael& cipher) : object(cipher) {}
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
    clsRijndael& object;
};

// One object of the class as its kind is driven; the road owns it.
template <class Concrete, class RoadType>
std::unique_ptr<Road> roadOver(std::unique_ptr<platform::Dispatch> object) {
    auto* concrete = dynamic_cast<Concrete*>(object.get());
    if (!concrete) return nullptr;
    struct Owning : RoadType {
        Owning(std::unique_ptr<platform::Dispatch> o, Concrete& c)
            : RoadType(c), owned(std::move(o)) {}
        std::unique_ptr<platform::Dispatch> owned;
    };
    auto road = std::make_unique<Owning>(std::move(object), *concrete);
    return road;
}

// The road of a class, or nullptr when its kind has none or the class table does not make it as
// its kind says.
inline std::unique_ptr<Road> makeRoad(const testing::ClassFacts& facts) {
    for (const auto& entry : classTable()) {
        if (entry.progId != facts.progId) continue;
        std::unique_ptr<platform::Dispatch> object(entry.create());
        switch (facts.kind) {
            case testing::Kind::DS2:
                return roadOver<clsDS2, Ds2Road>(std::move(object));
            case testing::Kind::Rijndael:
                return roadOver<clsRijndael, RijndaelRoad>(std::move(object));
            default:
                if (!facts.isPattern()) return nullptr;
                if (auto* pattern = dynamic_cast<PatternCipher*>(object.get())) {
                    object.release();
                    return std::make_unique<PatternRoad>(std::unique_ptr<PatternCipher>(pattern));
                }
                return nullptr;
        }
    }
    return nullptr;
}

// The classes with file operations.
inline std::vector<testing::ClassFacts> classesWithFileRoads() {
    return testing::classesWhere(
        [](const testing::ClassFacts& f) { return f.hasFileOperations(); });
}

inline std::string roadName(const ::testing::TestParamInfo<testing::ClassFacts>& info) {
    return info.param.className();
}

class FileRoad : public platform::testing::ScratchTest,
                 public ::testing::WithParamInterface<testing::ClassFacts> {
protected:
    // The service cipher keeps its key container under the data folder: this test's own.
    platform::testing::ScratchDataHome dataHome_;
    std::unique_ptr<Road> road_ = makeRoad(GetParam());

    void SetUp() override {
        ASSERT_NE(road_, nullptr) << GetParam().progId << " has no file road for its kind";
    }
    // The length the sizes are tried around.
    std::size_t unit() const { return GetParam().unit(kKey.size()); }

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
        if (GetParam().deterministic()) {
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
