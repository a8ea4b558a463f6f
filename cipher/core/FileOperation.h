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

// "Error in Skipjack EncryptFile procedure (Source file does not exist)." and its siblings.
platform::Error missingSourceError(std::u16string_view cipherName, std::u16string_view operation,
                                   std::u16string source);

}  // namespace ravelin
