#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/component/Error.h"
#include "platform/component/Variant.h"

namespace ravelin {

// The whole-file road of the pattern classes: the source must exist, is read whole, transformed
// in memory, and only then replaces the destination (atomically, so a failure anywhere leaves
// an earlier destination as it was, even when source and destination are one file).
void transformFile(const std::u16string& sourceFile, const std::u16string& destFile,
                   const std::function<void(platform::ByteArray&)>& transform,
                   const platform::Error& missingSource);

// The file road of the classes whose file operations answer with a Boolean instead of raising:
// False when InFile does not exist, when OutFile exists and Overwrite is False, when the
// transform refuses (returns false) and when anything on the way fails; True once OutFile has
// been replaced, atomically, by the transformed bytes.
bool tryTransformFile(const std::u16string& inFile, const std::u16string& outFile, bool overwrite,
                      const std::function<bool(platform::ByteArray&)>& transform);

// "Error in <cipher name> EncryptFile procedure (Source file does not exist)." and its siblings.
platform::Error missingSourceError(std::u16string_view cipherName, std::u16string_view operation,
                                   std::u16string source);

}  // namespace ravelin
