#pragma once

#include <string>

#include "cipher/framework/CipherEnvelope.h"
#include "cipher/framework/FramedFile.h"
#include "cipher/framework/PatternCipherBase.h"
#include "ravelin/FileLimits.h"

namespace ravelin {

// A pattern class whose byte operations are the framed block format around BlockCipher (see
// CipherEnvelope.h). The derived class owns the key: its setKey prepares blockCipher(). A block
// transform that throws stops the pass with the frame built and the earlier blocks encrypted.
template <class Interface, class BlockCipher>
class FramedCipher : public PatternCipherBase<Interface>, public FileLimits {
public:
    void* queryInterface(std::string_view name) override {
        if (name == FileLimits::kInterfaceName) return static_cast<FileLimits*>(this);
        return PatternCipherBase<Interface>::queryInterface(name);
    }
    std::uint64_t largestSourceToEncrypt() const override {
        return envelope::maxPayload(BlockCipher::Layout::kBlockSize);
    }
    std::uint64_t largestSourceToDecrypt() const override {
        return envelope::maxCipherTextLength(BlockCipher::Layout::kBlockSize);
    }

    void EncryptByte(ByteArray& byteArray, const std::u16string& Key = {}) override;
    void DecryptByte(ByteArray& byteArray, const std::u16string& Key = {}) override;

protected:
    explicit FramedCipher(const PatternSurface& surface) : PatternCipherBase<Interface>(surface) {}

    using typename PatternCipherBase<Interface>::FileDirection;
    void transformPieces(FileDirection direction, const fileroad::SourceFile& source,
                         fileroad::Output& output) override;

    // Every change of the key goes through here: a decryption running ahead of its events on
    // other threads learns from the count that a handler changed the key (AheadOfEvents.h).
    BlockCipher& blockCipher() {
        ++keyGeneration_;
        return cipher_;
    }
    const BlockCipher& blockCipher() const { return cipher_; }

private:
    std::u16string sizeError() const {
        std::u16string d = u"Incorrect size descriptor in ";
        d.append(this->cipherName()).append(u" decryption");
        return d;
    }

    BlockCipher cipher_;
    std::uint64_t keyGeneration_ = 0;
};

// Defined outside the class, so that a cipher can have them instantiated once, in its own file,
// where its block transforms are inlined into the frame's loops: its header declares
//   extern template class FramedCipher<_clsName, NameBlockCipher>;
// and its source file says `template class FramedCipher<_clsName, NameBlockCipher>;`.
template <class Interface, class BlockCipher>
void FramedCipher<Interface, BlockCipher>::EncryptByte(ByteArray& byteArray,
                                                       const std::u16string& Key) {
    this->applyKeyArgument(Key);
    envelope::encrypt(cipher_, byteArray, this->Progress);
}

template <class Interface, class BlockCipher>
void FramedCipher<Interface, BlockCipher>::DecryptByte(ByteArray& byteArray,
                                                       const std::u16string& Key) {
    this->applyKeyArgument(Key);
    envelope::decrypt(cipher_, byteArray, this->Progress, sizeError(), this->errorSource(),
                      &keyGeneration_);
}

template <class Interface, class BlockCipher>
void FramedCipher<Interface, BlockCipher>::transformPieces(FileDirection direction,
                                                           const fileroad::SourceFile& source,
                                                           fileroad::Output& output) {
    if (direction == FileDirection::Encrypt) {
        envelope::encryptFile(cipher_, source, output, this->Progress);
    } else {
        envelope::decryptFile(
            cipher_, source, output, this->Progress,
            platform::Error(platform::kObjectErrorBase, sizeError(), this->errorSource()),
            &keyGeneration_);
    }
}

}  // namespace ravelin
