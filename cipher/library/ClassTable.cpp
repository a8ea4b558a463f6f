#include "cipher/library/ClassTable.h"

#include "cipher/block64/clsBlowfish.h"
#include "cipher/block64/clsDES.h"
#include "cipher/block64/clsGost.h"
#include "cipher/block64/clsSkipjack.h"
#include "cipher/block64/clsTEA.h"
#include "cipher/service/clsCryptAPI.h"
#include "cipher/service/clsECG.h"
#include "cipher/stream/clsDS2.h"
#include "cipher/stream/clsRC4.h"
#include "cipher/stream/clsSimpleXOR.h"
#include "cipher/wide/clsRijndael.h"
#include "cipher/wide/clsSerpent.h"
#include "cipher/wide/clsTwofish.h"

namespace ravelin {
namespace {

using platform::createInstanceOf;

// clang-format off
// One line per class: identifier, class id, description, create function (nullptr: reserved).
constexpr platform::ClassEntry kClasses[] = {
    {"Ravelin.clsBlowfish",  "6f1e2a40-9c1d-4b7e-8a31-0c5d2e7b1001", "Blowfish-construction block cipher, framed CBC, 64-bit blocks", &createInstanceOf<clsBlowfish>},
    {"Ravelin.clsCryptAPI",  "6f1e2a40-9c1d-4b7e-8a31-0c5d2e7b1002", "RC4 with an MD5-derived 40-bit session key from the system cryptographic service", &createInstanceOf<clsCryptAPI>},
    {"Ravelin.clsDES",       "6f1e2a40-9c1d-4b7e-8a31-0c5d2e7b1003", "DES block cipher, framed CBC, 64-bit blocks", &createInstanceOf<clsDES>},
    {"Ravelin.clsDS2",       "6f1e2a40-9c1d-4b7e-8a31-0c5d2e7b1004", "DS2 byte cipher with its own frame and hexadecimal form", &createInstanceOf<clsDS2>},
    {"Ravelin.clsECG",       "6f1e2a40-9c1d-4b7e-8a31-0c5d2e7b1005", "Entropy-gathering random numbers and random strings", &createInstanceOf<clsECG>},
    {"Ravelin.clsGost",      "6f1e2a40-9c1d-4b7e-8a31-0c5d2e7b1006", "GOST 28147-89-construction block cipher, framed CBC, 64-bit blocks", &createInstanceOf<clsGost>},
    {"Ravelin.clsRC4",       "6f1e2a40-9c1d-4b7e-8a31-0c5d2e7b1007", "RC4 stream cipher", &createInstanceOf<clsRC4>},
    {"Ravelin.clsRijndael",  "6f1e2a40-9c1d-4b7e-8a31-0c5d2e7b1008", "Rijndael with 256-bit block and key, text and file surface", &createInstanceOf<clsRijndael>},
    {"Ravelin.clsSerpent",   "6f1e2a40-9c1d-4b7e-8a31-0c5d2e7b1009", "Serpent block cipher, text surface", &createInstanceOf<clsSerpent>},
    {"Ravelin.clsSimpleXOR", "6f1e2a40-9c1d-4b7e-8a31-0c5d2e7b100a", "Repeating-key XOR", &createInstanceOf<clsSimpleXOR>},
    {"Ravelin.clsSkipjack",  "6f1e2a40-9c1d-4b7e-8a31-0c5d2e7b100b", "Skipjack block cipher, framed CBC, 64-bit blocks", &createInstanceOf<clsSkipjack>},
    {"Ravelin.clsTwofish",   "6f1e2a40-9c1d-4b7e-8a31-0c5d2e7b100c", "Twofish block cipher, framed CBC, 128-bit blocks", &createInstanceOf<clsTwofish>},
    {"Ravelin.clsTEA",       "6f1e2a40-9c1d-4b7e-8a31-0c5d2e7b100d", "TEA block cipher (signed-shift variant), framed CBC, 64-bit blocks", &createInstanceOf<clsTEA>},
};
// clang-format on

}  // namespace

std::span<const platform::ClassEntry> classTable() {
    return kClasses;
}

}  // namespace ravelin
