#pragma once

#include <string>
#include <string_view>

#include "cipher/framework/FileOperation.h"
#include "cipher/framework/PatternSurface.h"
#include "cipher/framework/ProgressSchedule.h"
#include "platform/text/CodePage.h"
#include "platform/text/Unicode.h"
#include "ravelin/PatternCipher.h"
#include "ravelin/StreamedOperations.h"

namespace ravelin {

// What the pattern classes share above their byte operations: the key argument rule, and the
// string operations, which reach the cipher only through the class's own byte operations. Each
// class streams its own file operations (FileOperation.h), with the same results as its byte
// operations on the whole file; the same road, without the file operations' own steps, is its
// streamed byte operations (StreamedOperations.h). A class describes its surface once, in
// kSurface (PatternSurface.h), and hands it to this base.
template <class Interface>
class PatternCipherBase : public Interface, public StreamedOperations {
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

    void encryptStream(const std::filesystem::path& source, const std::u16string& key,
                       ResultSink& result) override {
        streamFile(FileDirection::Encrypt, source, key, result);
    }
    void decryptStream(const std::filesystem::path& source, const std::u16string& key,
                       ResultSink& result) override {
        streamFile(FileDirection::Decrypt, source, key, result);
    }

    void* queryInterface(std::string_view name) override {
        if (name == Interface::kInterfaceName) return static_cast<Interface*>(this);
        if (name == StreamedOperations::kInterfaceName) {
            return static_cast<StreamedOperations*>(this);
        }
        return Interface::queryInterface(name);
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
    // The class's byte operation of this direction over the whole source, a piece at a time
    // (FileOperation.h), once the key argument is applied: its file road and its streamed road.
    virtual void transformPieces(FileDirection direction, const fileroad::SourceFile& source,
                                 fileroad::Output& output) = 0;

    // The byte-by-byte road of a class whose byte operation keeps the length and runs the
    // progress schedule byte by byte (runInStretches): start(length) makes the pass's state (and
    // raises what the class raises before the first byte), then pass(state, at, begin, end)
    // transforms the bytes [begin, end) of the file, at pointing at byte begin.
    template <class Start, class Pass>
    void transformByteByByte(const fileroad::SourceFile& source, fileroad::Output& output,
                             Start&& start, Pass&& pass) {
        auto state = start(source.size());
        ProgressSchedule schedule(source.size(), this->Progress);
        fileroad::sameLength(
            source, output, [&](std::uint8_t* data, std::uint64_t offset, std::size_t size) {
                schedule.runStretches(offset, offset + size,
                                      [&](std::size_t begin, std::size_t end) {
                                          pass(state, data + (begin - offset), begin, end);
                                      });
            });
        schedule.close();
    }

    // The error of F1.
    platform::Error missingSource(FileDirection direction) const {
        return fileroad::missingSourceError(
            surface_.cipherName,
            direction == FileDirection::Encrypt ? u"EncryptFile" : u"DecryptFile", errorSource());
    }

private:
    // F1 and the source's opening, the key argument, the pieces, the rename.
    void transformFile(FileDirection direction, const std::u16string& source,
                       const std::u16string& dest, const std::u16string& key) {
        fileroad::FileOperation file(source, dest, missingSource(direction));
        applyKeyArgument(key);
        transformPieces(direction, file.source(), file.output());
        file.commit();
    }

    void streamFile(FileDirection direction, const std::filesystem::path& source,
                    const std::u16string& key, ResultSink& result) {
        fileroad::streamToSink(source, result,
                               [&](const fileroad::SourceFile& file, fileroad::Output& output) {
                                   applyKeyArgument(key);
                                   transformPieces(direction, file, output);
                               });
    }

    const PatternSurface& surface_;
};

}  // namespace ravelin
