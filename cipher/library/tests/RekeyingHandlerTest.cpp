#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "cipher/library/ClassTable.h"
#include "cipher/testing/ClassFacts.h"
#include "platform/testing/Bytes.h"
#include "platform/testing/RaisesError.h"
#include "platform/testing/ScratchFolder.h"
#include "ravelin/PatternCipher.h"
#include "ravelin/StreamedOperations.h"

// A Progress handler may change the object it listens to: set Key, or call another member that
// applies a key argument. Whatever it does, every road gives what one thread gives, where each
// block or byte after an event is worked on under the key that event's handler left: the large
// DecryptByte and the file and streamed decryptions, which work ahead of their events on the
// machine's threads, included.
namespace ravelin {
namespace {

using platform::testing::ScratchFolder;
using testing::ClassFacts;
using testing::Kind;
using Events = std::vector<std::int32_t>;

// Large enough for the buffer to be decrypted on several threads and for the file to be several
// pieces; not a whole number of either.
constexpr std::size_t kPayload = (6u << 20) + 3;

std::unique_ptr<PatternCipher> make(const ClassFacts& facts) {
    for (const auto& entry : classTable()) {
        if (entry.progId != facts.progId) continue;
        std::unique_ptr<platform::Dispatch> object(entry.create());
        auto* pattern = dynamic_cast<PatternCipher*>(object.get());
        if (pattern) object.release();
        return std::unique_ptr<PatternCipher>(pattern);
    }
    return nullptr;
}

// What the handler does at the event of a percent: a new key through Key, or another member
// called with a key argument (whose own events the handler leaves alone). Two changes at
// neighbouring events, one at the first event (after the first block) and one late.
struct Change {
    std::int32_t percent;
    std::u16string key;
    bool throughAMember;
};
const std::vector<Change> kChanges = {
    {0, u"second", false},
    {30, u"through EncryptString", true},
    {50, u"a much longer fourth key than the others", false},
    {51, u"5", false},
    {97, u"the last one", true},
};

// RAVELIN_THREADS for the scope: at most that many threads, or all the processors for 0.
class Threads {
public:
    explicit Threads(int count) {
        if (const char* old = std::getenv(kName)) saved_ = old;
        count > 0 ? ::setenv(kName, std::to_string(count).c_str(), 1) : ::unsetenv(kName);
    }
    ~Threads() { saved_ ? ::setenv(kName, saved_->c_str(), 1) : ::unsetenv(kName); }
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;

private:
    static constexpr const char* kName = "RAVELIN_THREADS";
    std::optional<std::string> saved_;
};

// The pieces of a streamed result, where they belong.
class Collected final : public ResultSink {
public:
    void write(std::uint64_t offset, std::span<const std::uint8_t> piece) override {
        const std::lock_guard lock(mutex_);
        if (bytes_.size() < offset + piece.size()) bytes_.resize(offset + piece.size());
        std::copy(piece.begin(), piece.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    ByteArray bytes() const { return bytes_; }

private:
    std::mutex mutex_;
    ByteArray bytes_;
};

class RekeyingHandler : public ::testing::TestWithParam<ClassFacts> {
public:
    void SetUp() override {
        object_ = make(GetParam());
        ASSERT_NE(object_, nullptr);
        object_->Progress.connect([this](std::int32_t& percent) { onProgress(percent); });
    }

    // Each operation starts from the first key, the handler's changes armed again.
    void restart() {
        object_->setKey(u"first");
        pending_ = kChanges;
        events_.clear();
    }

    ByteArray decryptBytes(const ByteArray& cipherText) {
        restart();
        ByteArray b = cipherText;
        object_->DecryptByte(b);
        return b;
    }
    ByteArray decryptFile(const ByteArray& cipherText) {
        writeFile(scratch_ / "cipher", cipherText);
        restart();
        object_->DecryptFile(scratch_.path("cipher"), scratch_.path("plain"));
        return platform::testing::readFile(scratch_ / "plain");
    }
    ByteArray decryptStream(const ByteArray& cipherText) {
        writeFile(scratch_ / "cipher", cipherText);
        auto* streamed = static_cast<StreamedOperations*>(
            object_->queryInterface(StreamedOperations::kInterfaceName));
        EXPECT_NE(streamed, nullptr);
        if (!streamed) return {};
        restart();
        Collected result;
        streamed->decryptStream(scratch_ / "cipher", {}, result);
        return result.bytes();
    }

    std::unique_ptr<PatternCipher> object_;
    std::vector<Change> pending_;
    Events events_;
    ScratchFolder scratch_;

private:
    static void writeFile(const std::filesystem::path& file, const ByteArray& bytes) {
        platform::testing::writeFile(file, bytes);
    }
    void onProgress(std::int32_t percent) {
        if (nested_) return;
        events_.push_back(percent);
        if (pending_.empty() || pending_.front().percent != percent) return;
        const Change change = pending_.front();
        pending_.erase(pending_.begin());
        if (!change.throughAMember) {
            object_->setKey(change.key);
            return;
        }
        nested_ = true;
        object_->EncryptString(u"a member called from the handler", change.key);
        nested_ = false;
    }

    bool nested_ = false;
};

// Encryption is one chain on the caller's thread: with the same changes at the same events its
// frame decrypts back only if decryption switches keys at exactly the same blocks.
TEST_P(RekeyingHandler, EveryRoadGivesOneThreadsBytesAndEvents) {
    const ByteArray plain = platform::testing::patternBytes(kPayload, 7);
    restart();
    ByteArray cipherText = plain;
    object_->EncryptByte(cipherText);
    ASSERT_TRUE(pending_.empty()) << "every change was made while encrypting";

    struct Road {
        const char* name;
        ByteArray (RekeyingHandler::*decrypt)(const ByteArray&);
    };
    for (const Road road : {Road{"DecryptByte", &RekeyingHandler::decryptBytes},
                            Road{"DecryptFile", &RekeyingHandler::decryptFile},
                            Road{"decryptStream", &RekeyingHandler::decryptStream}}) {
        SCOPED_TRACE(road.name);
        std::optional<ByteArray> oneThread;
        Events oneThreadEvents;
        {
            const Threads one(1);
            oneThread = (this->*road.decrypt)(cipherText);
            oneThreadEvents = events_;
        }
        EXPECT_TRUE(*oneThread == plain) << "the keys switch at the blocks encryption switched at";
        EXPECT_TRUE(pending_.empty());
        // Two threads, where most of the work starts after a change, and all the processors
        // there are, where all of it starts before the first; on a machine of one processor,
        // the same road again.
        for (const int threads : {2, 0}) {
            const Threads limit(threads);
            for (int run = 0; run < 2; ++run) {
                const ByteArray result = (this->*road.decrypt)(cipherText);
                EXPECT_TRUE(result == *oneThread) << threads << " threads, run " << run;
                EXPECT_EQ(events_, oneThreadEvents) << threads << " threads, run " << run;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, RekeyingHandler,
                         ::testing::ValuesIn(testing::classesWhere([](const ClassFacts& f) {
                             return f.isPattern() && f.raisesProgress;
                         })),
                         [](const auto& info) { return info.param.className(); });

// The empty key set by a handler halfway: the next byte fails as it would have at the start.
TEST(RekeyingHandlerSimpleXOR, TheEmptyKeyHalfwayFailsAtTheNextByte) {
    const auto* facts = testing::factsOf("Ravelin.clsSimpleXOR");
    ASSERT_NE(facts, nullptr);
    const auto object = make(*facts);
    object->Progress.connect([&](std::int32_t& percent) {
        if (percent == 50) object->setKey(u"");
    });
    const ByteArray plain = platform::testing::patternBytes(1000);
    ByteArray b = plain;
    EXPECT_THAT([&] { object->EncryptByte(b, u"key"); },
                platform::testing::RaisesError(platform::errc::kDivisionByZero));
    // 50 follows byte 501, the first at or past 50% of 1000 and one.
    ByteArray expected = plain;
    for (std::size_t p = 0; p <= 501; ++p) expected[p] ^= "key"[p % 3];
    EXPECT_TRUE(b == expected);
}

}  // namespace
}  // namespace ravelin
