#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/ravelin/KeyInput.h"

namespace ravelin::cli {

enum class Direction { Encrypt, Decrypt };

struct CipherRequest {
    Direction direction = Direction::Encrypt;
    std::string progId;
    KeyOptions key;  // read only once the command is known to be able to run
    std::optional<std::int32_t> minKeyLength;
    bool overwrite = false;
    std::string source;  // "-": standard input
    std::string dest;    // "-": standard output
};

// Runs the class's EncryptFile / DecryptFile, or, for "-" and for classes without file
// operations, its byte operation (else its string operation) in memory. The class is driven
// only through its type information, so every class of the table is served the same way.
// Returns the exit status; throws tools::UsageError.
int runCipher(const CipherRequest& request);

}  // namespace ravelin::cli
