#pragma once

#include <string>
#include <string_view>

#include "cipher/framework/FileOperation.h"
#include "platform/component/ClassBuilder.h"
#include "platform/text/CodePage.h"
#include "platform/text/Unicode.h"
#include "ravelin/PatternCipher.h"

namespace ravelin {

// What the pattern classes share above their byte operations: the key argument rule, and the
// string and file operations, which reach the cipher only through the class's own byte
// operations.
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
    void EncryptFile(const std::u16string& SourceFile, const std::u16string& DestFile,
                     const std::u16string& Key = {}) override {
        transformFile(
            SourceFile, DestFile, [&](ByteArray& b) { this->EncryptByte(b, Key); },
            missingSourceError(cipherName_, u"EncryptFile", errorSource()));
    }
    void DecryptFile(const std::u16string& SourceFile, const std::u16string& DestFile,
                     const std::u16string& Key = {}) override {
        transformFile(
            SourceFile, DestFile, [&](ByteArray& b) { this->DecryptByte(b, Key); },
            missingSourceError(cipherName_, u"DecryptFile", errorSource()));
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
