#pragma once

#include <string>
#include <string_view>

#include "cipher/framework/FileOperation.h"
#include "cipher/framework/ProgressSchedule.h"
#include "platform/component/ClassBuilder.h"
#include "platform/text/CodePage.h"
#include "platform/text/Unicode.h"
#include "ravelin/PatternCipher.h"

namespace ravelin {

// What the pattern classes share above their byte operations: the key argument rule, and the
// string operations, which reach the cipher only through the class's own byte operations. Each
// class streams its own file operations (FileOperation.h), with the same results as its byte
// operations on the whole file.
template <class Interface>
class PatternCipherBase : public Interface {
public:
    std::u16string EncryptString(const std::u16string& Text,
                                 const std::u16string& Key = {}) override {
        ByteArray buffer = platform::text::toAnsi(Text);
        this->EncryptByte(buffer, Key);
        return platform::text::fromAnsi(buffer);
    }
    std::u16string DecryptString(const std::u16string& Text,
                                 const std::u16string& Key = {}) override {
        ByteArray buffer = platform::text::toAnsi(Text);
        this->DecryptByte(buffer, Key);
        return platform::text::fromAnsi(buffer);
    }
    void* queryInterface(std::string_view name) override {
        if (name == Interface::kInterfaceName) return static_cast<Interface*>(this);
        return platform::Dispatch::queryInterface(name);
    }

protected:
    // cipherName is the name the class's error descriptions use ("TEA", "Gost", "Skipjack").
    explicit PatternCipherBase(std::u16string_view cipherName) : cipherName_(cipherName) {}

    // A non-empty key argument goes through the class's own Key property first.
    void applyKeyArgument(const std::u16string& key) {
        if (!key.empty()) this->setKey(key);
    }

    std::u16string errorSource() const {
        return platform::text::fromUtf8(this->classInfo().progId());
    }
    std::u16string_view cipherName() const { return cipherName_; }
    // The file road of a class whose byte operation keeps the length and runs the progress
    // schedule byte by byte (runInStretches): after the key argument, start(length) makes the
    // pass's state (and raises what the class raises before the first byte), then
    // pass(state, at, begin, end) transforms the bytes [begin, end) of the file, at pointing at
    // byte begin.
    template <class Start, class Pass>
    void transformFileByteByByte(const std::u16string& source, const std::u16string& dest,
                                 const std::u16string& key, std::u16string_view operation,
                                 Start&& start, Pass&& pass) {
        fileroad::FileOperation file(source, dest, missingSource(operation));
        applyKeyArgument(key);
        auto state = start(file.source().size());
        ProgressSchedule schedule(file.source().size(), this->Progress);
        fileroad::sameLength(file.source(), file.output(),
                             [&](std::uint8_t* data, std::uint64_t offset, std::size_t size) {
                                 schedule.runStretches(offset, offset + size,
                                                       [&](std::size_t begin, std::size_t end) {
                                                           pass(state, data + (begin - offset),
                                                                begin, end);
                                                       });
                             });
        schedule.close();
        file.commit();
    }

    // The error of F1 for operation ("EncryptFile" or "DecryptFile").
    platform::Error missingSource(std::u16string_view operation) const {
        return fileroad::missingSourceError(cipherName_, operation, errorSource());
    }

private:
    std::u16string_view cipherName_;
};

// The type information of a pattern class: the common seven in interface order (dispatch
// identifiers from 0x60030001, Key 0x68030000) and Progress (1). A class whose byte operations
// publish an always-empty text result binds encryptByteText / decryptByteText instead; one whose
// Key takes a leading MinKeyLength binds setKeyWithMinimum; one without events says
// kRaisesProgress = false. keyArgument names the key argument of the byte and string operations
// (the file operations always call theirs Key).
template <class C>
platform::ClassBuilder patternClass(std::string className, const char* keyArgument = "Key") {
    using platform::optional;
    platform::ClassBuilder b("Ravelin", std::move(className));
    if constexpr (requires { &C::decryptByteText; }) {
        b.method<&C::decryptByteText>("DecryptByte", {"byteArray", optional(keyArgument)});
    } else {
        b.method<&C::DecryptByte>("DecryptByte", {"byteArray", optional(keyArgument)});
    }
    b.method<&C::DecryptFile>("DecryptFile", {"SourceFile", "DestFile", optional("Key")});
    b.method<&C::DecryptString>("DecryptString", {"Text", optional(keyArgument)});
    if constexpr (requires { &C::encryptByteText; }) {
        b.method<&C::encryptByteText>("EncryptByte", {"byteArray", optional(keyArgument)});
    } else {
        b.method<&C::EncryptByte>("EncryptByte", {"byteArray", optional(keyArgument)});
    }
    b.method<&C::EncryptFile>("EncryptFile", {"SourceFile", "DestFile", optional("Key")});
    b.method<&C::EncryptString>("EncryptString", {"Text", optional(keyArgument)});
    if constexpr (requires { &C::setKeyWithMinimum; }) {
        b.propertyPut<&C::setKeyWithMinimum>(
            "Key", {platform::Param("MinKeyLength").optional().ofEnum("TWOFISHKEYLENGTH"), "Key"});
    } else {
        b.propertyPut<&C::setKey>("Key", {"Key"});
    }
    bool raisesProgress = true;
    if constexpr (requires { C::kRaisesProgress; }) raisesProgress = C::kRaisesProgress;
    if (raisesProgress) b.event<std::int32_t&>("Progress", {"Percent"}, 1);
    return b;
}

}  // namespace ravelin
