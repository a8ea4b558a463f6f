/*
 * Runs the pattern classes through parameterised suites, each class compared with its row of
 * facts. The suites share one fixture: SetUp creates the object by its progId and records its
 * Progress events, and tests then call it directly or through invoke. Encryption and decryption
 * rewrite the caller's buffer, so many checks are round trips, often finished by a second object
 * that must agree on the key. The filter at each instantiation decides which classes a suite sees,
 * and some test bodies rely on it. The last test needs no fixture and compares the two tables
 * themselves.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "cipher/library/ClassTable.h"
#include "cipher/testing/ClassFacts.h"
#include "cipher/testing/SameCipher.h"
#include "platform/testing/Bytes.h"
#include "platform/testing/RaisesError.h"
#include "platform/testing/ScratchFolder.h"
#include "platform/text/CodePage.h"
#include "ravelin/PatternCipher.h"

// The common seven of the pattern classes, every class of the class table held to its row of the
// facts table: the type information, and each class through every road (the byte, string and file
// operations of the C++ interface and the same members invoked late-bound).
namespace ravelin {
namespace {

namespace fs = std::filesystem;
using platform::MemberKind;
using platform::Variant;
using platform::testing::RaisesError;
using testing::ClassFacts;
using testing::Kind;

const ByteArray kAbc{0x61, 0x62, 0x63};

// Gives null both for a progId the class table lacks and for a class that is no PatternCipher, so
// a caller has one check to make.
std::unique_ptr<PatternCipher> make(const ClassFacts& facts) {
    for (const auto& entry : classTable()) {
        if (entry.progId != facts.progId) continue;
        std::unique_ptr<platform::Dispatch> object(entry.create());
        auto* pattern = dynamic_cast<PatternCipher*>(object.get());
        if (!pattern) return nullptr;
        // Ownership moves only once the cast has succeeded. Before that the Dispatch pointer still
        // owns the object and destroys it on the early return; without the release two owners
        // would delete it.
        object.release();
        return std::unique_ptr<PatternCipher>(pattern);
    }
    return nullptr;
}

// The string members carry ciphertext as one character per byte, so a byte buffer has to go
// through the code page before it can be passed to them or compared with their result.
std::u16string text(const ByteArray& b) {
    return platform::text::fromAnsi(b);
}

// GoogleTest appends this to the test name and accepts only letters, digits and underscores, with
// no name twice in a suite.
std::string nameOf(const ::testing::TestParamInfo<ClassFacts>& info) {
    return info.param.className();
}

// Each test gets a fresh object of its class, with its Progress events recorded, and a data
// folder of its own (where a class on the system's service keeps its key container).
class PatternClass : public ::testing::TestWithParam<ClassFacts> {
protected:
    void SetUp() override {
        object_ = make(GetParam());
        // A fatal failure in SetUp keeps the test body from running, so the tests use object_
        // without checking it again.
        ASSERT_NE(object_, nullptr) << GetParam().progId << " is not a pattern class";
        object_->Progress.connect([this](std::int32_t& p) { events_.push_back(p); });
    }
    // No handler is connected to this second object, so what it does leaves events_ alone and
    // cannot disturb a check on the events of object_.
    std::unique_ptr<PatternCipher> fresh() const { return make(GetParam()); }
    // The arguments are taken by reference because the late-bound members write back into them:
    // tests read args[0] after the call to see the rewritten buffer.
    Variant invoke(std::string_view name, std::vector<Variant>& args,
                   MemberKind kind = MemberKind::Method) {
        return object_->invoke(name, kind, args);
    }
    // Empties the record as it hands it over, so each call returns only the events raised since
    // the one before. A test that checks several operations in turn has to call it after each.
    std::vector<std::int32_t> takeEvents() { return std::exchange(events_, {}); }

    // Declared before object_, so it is set up before the object is created and is still there
    // when the object is destroyed.
    platform::testing::ScratchDataHome home_;
    std::unique_ptr<PatternCipher> object_;
    std::vector<std::int32_t> events_;
};

using PatternTypeInformation = PatternClass;

TEST_P(PatternTypeInformation, ListsTheCommonSevenInOrder) {
    const ClassFacts& facts = GetParam();
    const platform::ClassInfo& info = object_->classInfo();
    const std::string name = facts.className();
    EXPECT_EQ(info.progId(), facts.progId);
    EXPECT_EQ(info.defaultInterface(), "_" + name);
    EXPECT_EQ(info.eventInterface(), "__" + name);
    EXPECT_EQ(object_->queryInterface("_" + name), object_.get());

    const std::string key(facts.keyArgument);
    struct Method {
        const char* name;
        std::vector<std::string> params;
        platform::VarType result;
    };
    using platform::VarType;
    const auto byteResult = [](bool text) { return text ? VarType::Text : VarType::Void; };
    // The position in this table is part of the expectation, since the dispatch id is worked out
    // from it. A row added or moved changes the id expected of the rows after it.
    const Method methods[] = {
        {"DecryptByte", {"byteArray", key}, byteResult(facts.decryptByteReturnsText)},
        {"DecryptFile", {"SourceFile", "DestFile", "Key"}, VarType::Void},
        {"DecryptString", {"Text", key}, VarType::Text},
        {"EncryptByte", {"byteArray", key}, byteResult(facts.encryptByteReturnsText)},
        {"EncryptFile", {"SourceFile", "DestFile", "Key"}, VarType::Void},
        {"EncryptString", {"Text", key}, VarType::Text},
    };
    for (std::size_t i = 0; i < std::size(methods); ++i) {
        // The ids run on from 0x60030001 in table order: DecryptByte at index 0 has 0x60030001 and
        // EncryptString at index 5 has 0x60030006.
        const auto* m = info.find(platform::DispId(0x60030001 + i), MemberKind::Method);
        ASSERT_NE(m, nullptr) << i;
        EXPECT_EQ(m->name, methods[i].name);
        std::vector<std::string> params;
        for (const auto& p : m->params) {
            params.push_back(p.name);
            EXPECT_TRUE(p.byRef) << m->name << " " << p.name;
        }
        EXPECT_EQ(params, methods[i].params) << m->name;
        EXPECT_TRUE(m->params.back().optional) << m->name << ": the key argument may be left out";
        EXPECT_EQ(m->result, methods[i].result) << m->name;
    }

    // Put and get of a property would share one id, so the lookup tells them apart by kind: the
    // same id must be found as a put and not as a get.
    const auto* put = info.find(0x68030000, MemberKind::PropertyPut);
    ASSERT_NE(put, nullptr);
    EXPECT_EQ(put->name, "Key");
    EXPECT_EQ(info.find(0x68030000, MemberKind::PropertyGet), nullptr) << "Key is write-only";
    // A class with a key length enumeration takes it as an optional argument in front of the
    // value, so Key is the last parameter in both shapes and is checked with back(). The count is
    // asserted first because params[0] and back() are read next.
    ASSERT_EQ(put->params.size(), facts.keyEnum.empty() ? 1u : 2u);
    EXPECT_EQ(put->params.back().name, "Key");
    if (!facts.keyEnum.empty()) {
        EXPECT_EQ(put->params[0].name, "MinKeyLength");
        EXPECT_TRUE(put->params[0].optional);
        EXPECT_EQ(put->params[0].type, VarType::Enum);
        EXPECT_EQ(put->params[0].enumName, facts.keyEnum);
        ASSERT_EQ(info.enums.size(), 1u);
        EXPECT_EQ(info.enums[0].name, facts.keyEnum);
    } else {
        EXPECT_TRUE(info.enums.empty());
    }

    // A class that raises no Progress must list no event at all, rather than one that never fires.
    if (facts.raisesProgress) {
        ASSERT_EQ(info.events.size(), 1u);
        ASSERT_NE(info.findEvent(1), nullptr);
        EXPECT_EQ(info.findEvent(1)->name, "Progress");
        ASSERT_EQ(info.findEvent(1)->params.size(), 1u);
        EXPECT_EQ(info.findEvent(1)->params[0].name, "Percent");
        EXPECT_EQ(info.findEvent(1)->params[0].type, VarType::I32);
        EXPECT_TRUE(info.findEvent(1)->params[0].byRef);
    } else {
        EXPECT_TRUE(info.events.empty());
    }
}

// What the byte operations return late-bound: nothing, or the always-empty text.
TEST_P(PatternTypeInformation, ByteOperationResults) {
    const ClassFacts& facts = GetParam();
    const ByteArray data = platform::testing::patternBytes(9);
    std::vector<Variant> args = {Variant(data), Variant(u"results")};
    // An empty text and an empty Variant are different results to a late-bound caller, so the two
    // cases are compared as Variants and not by whether they look empty.
    const auto expected = [](bool text) { return text ? Variant(std::u16string()) : Variant(); };
    EXPECT_EQ(invoke("EncryptByte", args), expected(facts.encryptByteReturnsText));
    // Works on the args the encryption has just rewritten, so the last check, that args[0] is the
    // data again, proves the round trip as well.
    EXPECT_EQ(invoke("DecryptByte", args), expected(facts.decryptByteReturnsText));
    EXPECT_EQ(args[0], Variant(data));
}

INSTANTIATE_TEST_SUITE_P(Classes, PatternTypeInformation,
                         ::testing::ValuesIn(testing::classesWhere([](const ClassFacts& f) {
                             return f.isPattern();
                         })),
                         nameOf);

// The framed classes: frames of whole blocks, with fresh filler words every time.
using FramedClass = PatternClass;

TEST_P(FramedClass, FramesOfWholeBlocks) {
    const std::size_t blockSize = GetParam().blockSize;
    object_->setKey(u"frame key");
    std::vector<std::size_t> sizes;
    // Forty-one sizes in a row reach each remainder of a block of up to 41 bytes, including the
    // sizes where the frame grows by one block.
    for (std::size_t size = 0; size <= 40; ++size) sizes.push_back(size);
    sizes.push_back(1000);
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const ByteArray data = platform::testing::patternBytes(size);
        ByteArray first = data, second = data;
        object_->EncryptByte(first);
        object_->EncryptByte(second);
        // The frame adds 12 bytes and rounds up to whole blocks. With a block of 8, 3 bytes give
        // 15 and so 16, 4 bytes give exactly 16, and 5 bytes give 17 and so 24.
        EXPECT_EQ(first.size(), (size + 12 + blockSize - 1) / blockSize * blockSize);
        // Both buffers had the same data, key and object, so only the filler can make them differ.
        // Both must still decrypt to the same bytes.
        EXPECT_NE(first, second) << "fresh filler words every time";
        object_->DecryptByte(first);
        object_->DecryptByte(second);
        EXPECT_EQ(first, data);
        EXPECT_EQ(second, data);
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, FramedClass,
                         ::testing::ValuesIn(testing::classesWhere([](const ClassFacts& f) {
                             return f.kind == Kind::Framed;
                         })),
                         nameOf);

// The classes that refuse the empty key text once they hold another.
using EmptyKeyRefusal = PatternClass;

TEST_P(EmptyKeyRefusal, AnEmptyKeyAfterAnotherIsRefused) {
    // Can be dereferenced unchecked because the suite is instantiated only for classes whose facts
    // hold this value.
    const auto& refusal = *GetParam().emptyKeyAfterAnother;
    // Takes the first key and never sees the empty one, so it stands for the state object_ should
    // still be in after a refusal that keeps the key.
    const auto reference = fresh();
    object_->setKey(u"first key");
    reference->setKey(u"first key");
    EXPECT_THAT([&] { object_->setKey(u""); },
                RaisesError(refusal.number, std::u16string(refusal.description)));
    if (refusal.keepsKey) {
        EXPECT_TRUE(testing::sameCipher(*object_, *reference));
    }
    // Some classes take note of the empty text although they refuse it. For them a second empty
    // assignment is no change and passes; for the others it is a change again and fails again.
    if (refusal.remembersEmpty) {
        EXPECT_NO_THROW(object_->setKey(u"")) << "now equal to the remembered text";
    } else {
        EXPECT_THAT([&] { object_->setKey(u""); }, RaisesError(refusal.number))
            << "still refused: the key text held is not empty";
    }
    // A fresh object holds the empty text already: assigning it changes nothing, raises nothing.
    EXPECT_NO_THROW(fresh()->setKey(u""));
    // The rest compares with the reference, which makes sense only where the refused assignment
    // left the first key working.
    if (!refusal.keepsKey) return;
    // An empty key argument never reaches the property; a non-empty one goes through its rule.
    ByteArray b = {1, 2, 3};
    EXPECT_NO_THROW(object_->EncryptByte(b, u""));
    // The reference decrypts what object_ encrypted, which works only if the empty argument left
    // object_ on the first key. Decrypting with object_ itself would also pass under some other
    // key.
    reference->DecryptByte(b);
    EXPECT_EQ(b, (ByteArray{1, 2, 3}));
    object_->EncryptByte(b, u"first key");
    reference->DecryptByte(b);
    EXPECT_EQ(b, (ByteArray{1, 2, 3}));
}

INSTANTIATE_TEST_SUITE_P(Classes, EmptyKeyRefusal,
                         ::testing::ValuesIn(testing::classesWhere([](const ClassFacts& f) {
                             return f.emptyKeyAfterAnother.has_value();
                         })),
                         nameOf);

// The framed classes whose fresh objects decrypt a known frame: every road of the surface.
class PatternSurface : public PatternClass {
protected:
    std::u16string file(const char* name) const { return scratch_.path(name); }
    void write(const char* name, const ByteArray& b) const {
        platform::testing::writeFile(scratch_ / name, b);
    }
    ByteArray read(const char* name) const { return platform::testing::readFile(scratch_ / name); }

    // The test of a failed decryption counts the entries in this folder, so a file added there
    // changes the number it expects.
    platform::testing::ScratchFolder scratch_;
};

TEST_P(PatternSurface, EveryRoadDecryptsTheKnownFrame) {
    const ByteArray& frame = GetParam().noKeyFrameOfAbc;
    const std::vector<std::int32_t> events{0, 50, 100};

    // No key has been set on object_, which is what the known frame requires. It is copied because
    // DecryptByte rewrites its buffer and the frame is needed again for the other roads.
    ByteArray bytes = frame;
    object_->DecryptByte(bytes);
    EXPECT_EQ(bytes, kAbc);
    EXPECT_EQ(takeEvents(), events);

    EXPECT_EQ(object_->DecryptString(text(frame)), u"abc");
    EXPECT_EQ(takeEvents(), events);

    write("frame", frame);
    object_->DecryptFile(file("frame"), file("plain"));
    EXPECT_EQ(read("plain"), kAbc);
    EXPECT_EQ(takeEvents(), events);

    // Late-bound listeners get an event id and an argument list instead of a typed parameter. The
    // handler from SetUp stays connected and goes on filling events_, which this test no longer
    // reads.
    std::vector<std::int32_t> lateBound;
    object_->eventSource().connect([&](platform::DispId id, std::span<Variant> args) {
        EXPECT_EQ(id, 1);
        lateBound.push_back(args[0].toI32());
    });
    // The key is left out here and in the file call, and passed as empty text in the string call.
    // All three must leave the object without a key, or the frame would not decrypt.
    std::vector<Variant> byteArgs{Variant(frame)};
    invoke("DecryptByte", byteArgs);
    EXPECT_EQ(byteArgs[0], Variant(kAbc)) << "the caller's buffer is rewritten";
    std::vector<Variant> stringArgs{Variant(text(frame)), Variant(u"")};
    // The member name is written in lower case on purpose: late-bound lookup must not depend on
    // case.
    EXPECT_EQ(invoke("decryptstring", stringArgs), Variant(u"abc"));
    EXPECT_EQ(stringArgs[0], Variant(text(frame))) << "Text itself is not modified";
    std::vector<Variant> fileArgs{Variant(file("frame")), Variant(file("plain2"))};
    invoke("DecryptFile", fileArgs);
    EXPECT_EQ(read("plain2"), kAbc);
    // Three late-bound calls with three events each, collected without clearing in between.
    EXPECT_EQ(lateBound, (std::vector<std::int32_t>{0, 50, 100, 0, 50, 100, 0, 50, 100}));
}

TEST_P(PatternSurface, WhatOneRoadEncryptsEveryOtherDecrypts) {
    // Each byte value occurs once, so a value lost in the conversion between bytes and text would
    // show up in the string road.
    ByteArray all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    const std::u16string key = u"a key \u00E9";
    object_->setKey(key);

    // Ciphertexts from each road (all random-prefixed, so they are compared by decryption).
    ByteArray byByte = all;
    object_->EncryptByte(byByte);
    const std::u16string byString = object_->EncryptString(text(all));
    write("plain", all);
    object_->EncryptFile(file("plain"), file("byFile"));
    std::vector<Variant> args{Variant(all)};
    invoke("EncryptByte", args);
    const ByteArray byInvoke = args[0].toBytes();
    for (const ByteArray& c :
         {byByte, platform::text::toAnsi(byString), read("byFile"), byInvoke}) {
        // 256 bytes and the 12 added make 268, rounded up to 272, which is a whole number of
        // blocks of 8 and of 16.
        EXPECT_EQ(c.size(), 272u);
        // A new object for each ciphertext, so that nothing left from the encryption or from the
        // previous round can help. A further one below gets the key only as an argument.
        const auto decrypting = fresh();
        decrypting->setKey(key);
        ByteArray viaByte = c;
        decrypting->DecryptByte(viaByte);
        EXPECT_EQ(viaByte, all);
        EXPECT_EQ(decrypting->DecryptString(text(c)), text(all));
        std::vector<Variant> lateArgs{Variant(c), Variant(key)};
        fresh()->invoke("DecryptByte", MemberKind::Method, lateArgs);
        EXPECT_EQ(lateArgs[0], Variant(all)) << "the key argument was applied";
    }
    EXPECT_NE(byByte, byInvoke);
}

TEST_P(PatternSurface, AnEmptyKeyArgumentKeepsTheKeyAndANonEmptyOneReplacesIt) {
    ByteArray c = kAbc;
    object_->EncryptByte(c, u"first key");
    // Each decryption works on a copy, since c is needed again for the call that omits the key.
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
    ByteArray check = second;
    // A separate object given the same text as a key argument must read the result, which shows
    // that the property put reached the cipher and that both ways of setting a key agree.
    fresh()->DecryptByte(check, u"second key");
    EXPECT_EQ(check, kAbc);

    // A key argument applied once stays for the calls after it.
    const auto other = fresh();
    // The object first works without a key, so the key argument that follows has to replace a
    // state already in use and not just fill a new object.
    EXPECT_EQ(other->DecryptString(text(GetParam().noKeyFrameOfAbc)), u"abc");
    ByteArray keyed = kAbc;
    other->EncryptByte(keyed, u"third key");
    ByteArray back = keyed;
    other->DecryptByte(back);
    EXPECT_EQ(back, kAbc);
}

TEST_P(PatternSurface, AMissingSourceFileIsTheClassErrorAndTouchesNothing) {
    const std::u16string missing = file("missing");
    write("existing", ByteArray{1, 2, 3});
    // Four cases: each operation with a destination that does not exist and with one that does.
    // The error text names the operation, and the error's source is the progId.
    for (const bool encrypt : {true, false}) {
        for (const std::u16string& dest : {file("absent"), file("existing")}) {
            EXPECT_THAT(
                [&] {
                    if (encrypt) {
                        object_->EncryptFile(missing, dest, u"some key");
                    } else {
                        object_->DecryptFile(missing, dest);
                    }
                },
                RaisesError(
                    platform::kObjectErrorBase,
                    GetParam().missingSourceError(encrypt ? u"EncryptFile" : u"DecryptFile"),
                    GetParam().progId16()));
        }
    }
    // The source must be found missing before the destination is opened: no file is created, the
    // existing one keeps its bytes and no event is raised.
    EXPECT_FALSE(fs::exists(scratch_ / "absent"));
    EXPECT_EQ(read("existing"), (ByteArray{1, 2, 3}));
    EXPECT_TRUE(takeEvents().empty());
    // A folder is there, but is no source file either.
    EXPECT_THAT([&] { object_->EncryptFile(scratch_.folder().u16string(), file("absent")); },
                RaisesError(platform::errc::kPathFileAccess));
}

TEST_P(PatternSurface, FileOperationsReplaceTheDestinationExactly) {
    const ByteArray plain = {'f', 'i', 'l', 'e'};
    write("plain", plain);
    // Much longer than the result, so a destination overwritten without being cut short would be
    // noticed. The new content is 4 + 12 = 16 bytes.
    write("dest", ByteArray(5000, 0xEE));
    object_->EncryptFile(file("plain"), file("dest"), u"k");
    EXPECT_EQ(read("dest").size(), 16u) << "nothing kept of the longer file";
    // Source and destination are the same file, so the whole input must have been read before it
    // is replaced. The key is still the one given to the call above.
    object_->DecryptFile(file("dest"), file("dest"));
    EXPECT_EQ(read("dest"), plain);

    // Source and destination one file: replaced by its ciphertext, and back.
    object_->EncryptFile(file("plain"), file("plain"));
    EXPECT_EQ(read("plain").size(), 16u);
    object_->DecryptFile(file("plain"), file("plain"));
    EXPECT_EQ(read("plain"), plain);

    // An empty file is a 16-byte frame, and back to empty.
    write("empty", {});
    object_->EncryptFile(file("empty"), file("empty.enc"));
    // Even no data at all has the 12 added bytes, which round up to 16.
    EXPECT_EQ(read("empty.enc").size(), 16u);
    object_->DecryptFile(file("empty.enc"), file("empty.back"));
    // Existence is checked apart from the content, because an empty plaintext must still produce a
    // file.
    EXPECT_TRUE(fs::exists(scratch_ / "empty.back"));
    EXPECT_TRUE(read("empty.back").empty());
}

TEST_P(PatternSurface, AFailedDecryptFileLeavesTheDestinationAsItWas) {
    write("plain", ByteArray(100, 'p'));
    object_->EncryptFile(file("plain"), file("cipher"), u"right key");
    write("dest", ByteArray{'o', 'l', 'd'});
    // The ciphertext itself is well formed, 100 + 12 = 112 bytes in whole blocks. The failure
    // comes from what the wrong key makes of it, and is reported as the class's size error.
    EXPECT_THAT([&] { object_->DecryptFile(file("cipher"), file("dest"), u"wrong key"); },
                RaisesError(platform::kObjectErrorBase, GetParam().sizeError()));
    EXPECT_EQ(read("dest"), (ByteArray{'o', 'l', 'd'}));
    // The three are plain, cipher and dest.
    EXPECT_EQ(scratch_.entryCount(), 3u) << "no temporary file left behind";
    // The record also holds the events of the EncryptFile above, as nothing has taken them. Only
    // the last entry is looked at.
    EXPECT_NE(takeEvents().back(), 100) << "no closing event after a failed decryption";
}

INSTANTIATE_TEST_SUITE_P(Classes, PatternSurface,
                         ::testing::ValuesIn(testing::classesWhere([](const ClassFacts& f) {
                             return !f.noKeyFrameOfAbc.empty();
                         })),
                         nameOf);

// Every class of the facts table is in the class table, and the other way round.
TEST(ClassTable, ServesExactlyTheDocumentedClasses) {
    std::vector<std::string_view> served;
    for (const auto& entry : classTable()) {
        served.push_back(entry.progId);
        EXPECT_NE(testing::factsOf(entry.progId), nullptr) << entry.progId;
        // Held as a plain Dispatch and not created through make, which would return null for the
        // served classes that are not pattern classes.
        const std::unique_ptr<platform::Dispatch> object(entry.create());
        EXPECT_EQ(object->classInfo().progId(), entry.progId);
    }
    // Each served class was found in the facts above, so equal counts mean that no row of the
    // facts is left over, provided no progId occurs twice.
    EXPECT_EQ(served.size(), testing::classFacts().size());
}

}  // namespace
}  // namespace ravelin
