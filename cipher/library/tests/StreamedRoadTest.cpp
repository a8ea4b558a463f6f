#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "cipher/library/ClassTable.h"
#include "cipher/library/tests/FileRoads.h"
#include "cipher/testing/ClassFacts.h"
#include "platform/testing/RaisesError.h"
#include "platform/text/CodePage.h"
#include "ravelin/StreamedOperations.h"

// Every class's streamed operations against its byte operation (or its string operation, bytes
// taken one character per byte) on the same bytes, both invoked as a host does: the same result
// bytes, the same events and the same error, for sizes around the class's unit, for data of
// several pieces, for ciphertext the class made and for garbage it did not.
namespace ravelin::fileroads {
namespace {

using platform::Variant;
using testing::ClassFacts;
using testing::Kind;

// What an operation gave: its bytes, or its error; and the events it raised on the way.
struct Outcome {
    std::optional<ByteArray> bytes;
    std::int32_t error = 0;
    std::u16string description;
    Events events;
    bool operator==(const Outcome&) const = default;
    // The error an operation ended with, if any.
    void take(const std::optional<platform::Error>& e) {
        if (e) {
            error = e->number();
            description = e->description();
        }
    }
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << (o.bytes ? std::to_string(o.bytes->size()) + " bytes"
                    : "error " + std::to_string(o.error))
        << ", " << o.events.size() << " events";
}

// A character without a byte in the code page, which the streamed road refuses.
constexpr std::int32_t kDoesNotFit = -1;

// The pieces as a class writes them, each byte exactly once.
class Collected final : public ResultSink {
public:
    void write(std::uint64_t offset, std::span<const std::uint8_t> piece) override {
        const std::lock_guard lock(mutex_);
        pieces_.emplace(offset, ByteArray(piece.begin(), piece.end()));
    }
    ByteArray bytes() const {
        ByteArray all;
        for (const auto& [offset, piece] : pieces_) {
            EXPECT_EQ(offset, all.size()) << "a gap or an overlap";
            all.insert(all.end(), piece.begin(), piece.end());
        }
        return all;
    }

private:
    mutable std::mutex mutex_;
    std::multimap<std::uint64_t, ByteArray> pieces_;
};

// The size around which a class's format changes: its block, DS2's fill, Serpent's block.
std::size_t unitOf(const ClassFacts& facts) {
    switch (facts.kind) {
        case Kind::Framed:
            return facts.blockSize;
        case Kind::DS2:
            return 5;
        case Kind::Rijndael:
            return 32;
        case Kind::Serpent:
            return 16;
        default:
            return 2;
    }
}

std::vector<ClassFacts> streamingClasses() {
    return testing::classesWhere([](const ClassFacts& f) { return f.kind != Kind::Generator; });
}

class StreamedRoad : public platform::testing::ScratchTest,
                     public ::testing::WithParamInterface<ClassFacts> {
protected:
    void SetUp() override {
        object_ = make();
        ASSERT_NE(streams_ = platform::queryInterface<StreamedOperations>(*object_), nullptr);
    }

    std::unique_ptr<platform::Dispatch> make() {
        for (const auto& entry : classTable()) {
            if (entry.progId != GetParam().progId) continue;
            std::unique_ptr<platform::Dispatch> object(entry.create());
            object->eventSource().connect([this](platform::DispId, std::span<Variant> args) {
                events_.push_back(args[0].toI32());
            });
            return object;
        }
        return nullptr;
    }

    // The byte operation, or else the string operation, late-bound.
    Outcome memory(bool encrypt, const ByteArray& data, const std::u16string& key) {
        const std::string verb = encrypt ? "Encrypt" : "Decrypt";
        const platform::ClassInfo& info = object_->classInfo();
        Outcome o;
        o.take(platform::testing::errorOf([&] {
            if (const auto* bytes = info.findByName(verb + "Byte", platform::MemberKind::Method)) {
                std::vector<Variant> args{Variant(data),
                                          bytes->params[1].type == platform::VarType::Bytes
                                              ? Variant(platform::text::toAnsi(key))
                                              : Variant(key)};
                object_->invoke(bytes->id, bytes->kind, args);
                o.bytes = args[0].bytesRef();
            } else {
                const auto* text = info.findByName(verb + "String", platform::MemberKind::Method);
                std::vector<Variant> args{Variant(platform::text::fromAnsi(data)), Variant(key),
                                          Variant::missing()};
                const std::u16string result = object_->invoke(text->id, text->kind, args).toText();
                if (platform::text::fitsAnsi(result)) {
                    o.bytes = platform::text::toAnsi(result);
                } else {
                    o.error = kDoesNotFit;
                }
            }
        }));
        o.events = std::exchange(events_, {});
        return o;
    }

    Outcome streamed(bool encrypt, const ByteArray& data, const std::u16string& key) {
        write(path("source"), data);
        Collected result;
        Outcome o;
        try {
            o.take(platform::testing::errorOf([&] {
                const std::filesystem::path source(path("source"));
                if (encrypt) {
                    streams_->encryptStream(source, key, result);
                } else {
                    streams_->decryptStream(source, key, result);
                }
                o.bytes = result.bytes();
            }));
        } catch (const CharacterDoesNotFit&) {
            o.error = kDoesNotFit;
        }
        o.events = std::exchange(events_, {});
        return o;
    }

    std::vector<std::size_t> sizes() const {
        const std::size_t u = unitOf(GetParam());
        // Several pieces, neither the data nor its frame a whole number of them.
        return {0, 1, u - 1, u, u + 1, (3u << 20) + 13};
    }

    platform::testing::ScratchDataHome dataHome_;
    std::unique_ptr<platform::Dispatch> object_;
    StreamedOperations* streams_ = nullptr;
    Events events_;
};

const std::u16string kStreamKey = u"streamed key";

TEST_P(StreamedRoad, EncryptsAsTheInMemoryOperation) {
    for (const std::size_t size : sizes()) {
        SCOPED_TRACE(size);
        const ByteArray plain = randomBytes(size, static_cast<unsigned>(size) + 1);
        const Outcome inMemory = memory(true, plain, kStreamKey);
        const Outcome byStream = streamed(true, plain, kStreamKey);
        if (GetParam().deterministic() || !inMemory.bytes || !byStream.bytes) {
            EXPECT_EQ(byStream, inMemory);
            continue;
        }
        // Random fillers: the same events and length, and memory reads it back.
        EXPECT_EQ(byStream.events, inMemory.events);
        ASSERT_EQ(byStream.bytes->size(), inMemory.bytes->size());
        EXPECT_EQ(memory(false, *byStream.bytes, kStreamKey).bytes, plain);
    }
}

TEST_P(StreamedRoad, DecryptsAsTheInMemoryOperationWhatItMadeAndWhatItDidNot) {
    for (const std::size_t size : sizes()) {
        SCOPED_TRACE(size);
        ByteArray plain = randomBytes(size, static_cast<unsigned>(size) + 2);
        // DS2's file operations drop a last space; its byte operations keep it.
        if (!plain.empty()) plain.back() = ' ';
        const Outcome made = memory(true, plain, kStreamKey);
        ASSERT_TRUE(made.bytes);
        for (const ByteArray& input :
             {*made.bytes, randomBytes(size, static_cast<unsigned>(size))}) {
            const Outcome inMemory = memory(false, input, kStreamKey);
            EXPECT_EQ(streamed(false, input, kStreamKey), inMemory);
        }
    }
}

// No key argument: the object's own key, or the class's refusal to work without one.
TEST_P(StreamedRoad, WithoutAKeyArgumentFailsOrSucceedsAsInMemory) {
    const ByteArray plain = randomBytes(100, 3);
    for (const bool encrypt : {true, false}) {
        SCOPED_TRACE(encrypt);
        const Outcome byStream = streamed(encrypt, plain, u"");
        object_ = make();
        streams_ = platform::queryInterface<StreamedOperations>(*object_);
        const Outcome inMemory = memory(encrypt, plain, u"");
        if (!GetParam().deterministic() && encrypt && inMemory.bytes) {
            EXPECT_EQ(byStream.events, inMemory.events);
            EXPECT_EQ(byStream.bytes->size(), inMemory.bytes->size());
        } else {
            EXPECT_EQ(byStream, inMemory);
        }
        object_ = make();
        streams_ = platform::queryInterface<StreamedOperations>(*object_);
    }
}

// A text Rijndael encrypted with a character beyond the code page decrypts to no bytes.
TEST(StreamedRijndael, RefusesADecryptedCharacterWithoutAByte) {
    clsRijndael rijndael;
    const ByteArray cipher =
        platform::text::toAnsi(rijndael.EncryptString(u"caf\u00E9 \u0100", kStreamKey));
    platform::testing::ScratchFolder folder;
    platform::testing::writeFile(folder.path("cipher"), cipher);
    Collected result;
    EXPECT_THROW(
        rijndael.decryptStream(std::filesystem::path(folder.path("cipher")), kStreamKey, result),
        CharacterDoesNotFit);
}

INSTANTIATE_TEST_SUITE_P(Classes, StreamedRoad, ::testing::ValuesIn(streamingClasses()),
                         [](const auto& info) { return info.param.className(); });

}  // namespace
}  // namespace ravelin::fileroads
