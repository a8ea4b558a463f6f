#pragma once

#include <string>
#include <string_view>

#include "cipher/framework/FileOperation.h"
#include "cipher/framework/PatternSurface.h"
#include "cipher/framework/ProgressSchedule.h"
#include "platform/text/CodePage.h"
#include "platform/text/Unicode.h"
#include "ravelin/PatternCipher.h"

namespace ravelin {

// What the pattern classes share above their byte operations: the key argument rule, and the
// What the pattern classes share above their byte operations: the key argument rule, and the
// string operations, which reach the cipher only through the class's own byte operations. Each
// class streams its own file operations (FileOperation.h), with the same results as its byte
// operations on the whole file. A class describes its surface once, in kSurface
// (PatternSurface.h), and hands it to this base.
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
    // The byte operations of a surface whose byte operations also return a text, always empty.
    std::u16string encryptByteReturningText(ByteArray& byteArray, const std::u16string& Key) {
        this->EncryptByte(byteArray, Key);
        return {};
    }
    std::u16string decryptByteReturningText(ByteArray& byteArray, const std::u16string& Key) {
        this->DecryptByte(byteArray, Key);
        return {};
    }

    void EncryptFile(const std::u16string& SourceFile, const std::u16string& DestFile,
                     const std::u16string& Key = {}) override {
        transformFile(FileDirection::Encrypt, SourceFile, DestFile, Key);
    }
    void DecryptFile(const std::u16string& SourceFile, const std::u16string& DestFile,
                     const std::u16string& Key = {}) override {
        transformFile(FileDirection::Decrypt, SourceFile, DestFile, Key);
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

    enum class FileDirection { Encrypt, Decrypt };
    // The class's file road: its byte operation over the whole file, a piece at a time
    // (FileOperation.h), with F1's error from missingSource(direction).
    virtual void transformFile(FileDirection direction, const std::u16string& source,
                               const std::u16string& dest, const std::u16string& key) = 0;

    // The file road of a class whose byte operation keeps the length and runs the progress
    // schedule byte by byte (runInStretches): after the key argument, start(length) makes the
    // pass's state (and raises what the class raises before the first byte), then
    // pass(state, at, begin, end) transforms the bytes [begin, end) of the file, at pointing at
    // byte begin.
    template <class Start, class Pass>
    void transformFileByteByByte(const std::u16string& source, const std::u16string& dest,
                                 const std::u16string& key, FileDirection direction, Start&& start,
                                 Pass&& pass) {
        fileroad::FileOperation file(source, dest, missingSource(direction));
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

    // The error of F1.
    platform::Error missingSource(FileDirection direction) const {
        return fileroad::missingSourceError(
            surface_.cipherName,
            direction == FileDirection::Encrypt ? u"EncryptFile" : u"DecryptFile", errorSource());
    }

private:
    const PatternSurface& surface_;
};

}  // namespace ravelin
