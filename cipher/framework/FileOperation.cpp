#include "cipher/framework/FileOperation.h"

#include "cipher/framework/modEncryption.h"
#include "platform/files/Files.h"

namespace ravelin {

void transformFile(const std::u16string& sourceFile, const std::u16string& destFile,
                   const std::function<void(platform::ByteArray&)>& transform,
                   const platform::Error& missingSource) {
    if (!modEncryption::PathExists(sourceFile)) throw missingSource;
    platform::ByteArray buffer =
        platform::files::readWholeFile(platform::files::toPath(sourceFile));
    transform(buffer);
    platform::files::replaceFile(platform::files::toPath(destFile), buffer);
}

bool tryTransformFile(const std::u16string& inFile, const std::u16string& outFile, bool overwrite,
                      const std::function<bool(platform::ByteArray&)>& transform) {
    try {
        if (!modEncryption::PathExists(inFile)) return false;
        if (!overwrite && modEncryption::PathExists(outFile)) return false;
        platform::ByteArray buffer =
            platform::files::readWholeFile(platform::files::toPath(inFile));
        if (!transform(buffer)) return false;
        platform::files::replaceFile(platform::files::toPath(outFile), buffer);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

platform::Error missingSourceError(std::u16string_view cipherName, std::u16string_view operation,
                                   std::u16string source) {
    std::u16string description = u"Error in ";
    description.append(cipherName).append(u" ").append(operation);
    description.append(u" procedure (Source file does not exist).");
    return platform::Error(platform::kObjectErrorBase, std::move(description), std::move(source));
}

}  // namespace ravelin
