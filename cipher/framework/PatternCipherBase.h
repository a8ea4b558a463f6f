#pragma once

#include <string>
#include <string_view>

#include "cipher/framework/FileOperation.h"
#include "cipher/framework/PatternSurface.h"
#include "platform/text/CodePage.h"
#include "platform/text/Unicode.h"
#include "ravelin/PatternCipher.h"

namespace ravelin {

// What the pattern classes share above their byte operations: the key argument rule, and the
// string and file operations, which reach the cipher only through the class's own byte
// operations. A class describes its surface once, in kSurface (PatternSurface.h), and hands it
// to this base.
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
            missingSourceError(surface_.cipherName, u"EncryptFile", errorSource()));
    }
    void DecryptFile(const std::u16string& SourceFile, const std::u16string& DestFile,
                     const std::u16string& Key = {}) override {
        transformFile(
            SourceFile, DestFile, [&](ByteArray& b) { this->DecryptByte(b, Key); },
            missingSourceError(surface_.cipherName, u"DecryptFile", errorSource()));
    }

    // The byte operations of a surface whose byte operations also return a text, always empty.
    std::u16string encryptByteReturningText(ByteArray& byteArray, const std::u16string& Key) {
        this->EncryptByte(byteArray, Key);
        return {};
    }
    std::u16string decryptByteReturningText(ByteArray& byteArray, const std::u16string& Key) {
        this->DecryptByte(byteArray, Key);
        return {};
    }

    void* queryInterface(std::string_view name) override {
        if (name == Interface::kInterfaceName) return static_cast<Interface*>(this);
        return platform::Dispatch::queryInterface(name);
    }

protected:
    explicit PatternCipherBase(const PatternSurface& surface) : surface_(surface) {}

    // A non-empty key argument goes through the class's own Key property first.
    void applyKeyArgument(const std::u16string& key) {
        if (!key.empty()) this->setKey(key);
    }

    std::u16string errorSource() const {
        return platform::text::fromUtf8(this->classInfo().progId());
    }
    // The name the class's error descriptions use ("Incorrect size descriptor in <name> ...").
    std::u16string_view cipherName() const { return surface_.cipherName; }

private:
    const PatternSurface& surface_;
};

}  // namespace ravelin
