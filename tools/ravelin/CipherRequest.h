#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/ravelin/CipherOperation.h"
#include "tools/ravelin/KeyInput.h"

namespace ravelin::cli {

// `ravelin encrypt|decrypt` as the command line gives it; the options are bound straight to it.
struct CipherRequest {
    Direction direction = Direction::Encrypt;
    std::string progId;  // as typed: any case, or a short name
    KeyOptions key;      // read only once the command is known to be able to run
    std::optional<std::int32_t> minKeyLength;  // in bits: 64, 128, 192 or 256
    bool overwrite = false;
    std::optional<std::string> outputDir;  // many SOURCEs, each to DIR under its own name
    std::vector<std::string> files;        // SOURCE DEST, or with outputDir the SOURCEs
    unsigned jobs = 0;                     // workers of a batch; 0: one for each core
};

// The key lengths --min-key-length takes, in bits, as the help names them.
inline constexpr std::int32_t kMinKeyLengths[] = {64, 128, 192, 256};

}  // namespace ravelin::cli
