/*
 * Maps each published class identifier to its class id, a description for whoever picks a class,
 * and the function that creates an instance. The rows sit in an unnamed namespace, so other
 * sources reach them through classTable(), whose span LibraryEntryPoints.cpp passes to its
 * ServerModule. That module is a namespace-scope object constructed while the library loads.
 * Because the table is constexpr, it is complete before any such constructor runs, whatever order
 * the sources are initialised in. A row that called a function at run time to fill a field would
 * lose that guarantee.
 */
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
// One line per class: identifier, class id, description, create function.
constexpr platform::ClassEntry kClasses[] = {
    {"Ravelin.clsBlowfish",  "6f1e2a40-9c1d-4b7e-8a31-0c5d2e7b1001", "Blowfish construction, framed CBC with 64-bit blocks: a wrong key is refused by the length field; no integrity check; data comes back exactly", &createInstanceOf<clsBlowfish>},
    {"Ravelin.clsCryptAPI",  "6f1e2a40-9c1d-4b7e-8a31-0c5d2e7b1002", "RC4 with an MD5-derived 40-bit session key from the system cryptographic service: a key that weak can be searched, and one key gives every file the same keystream; no integrity check, a wrong key gives garbage", &createInstanceOf<clsCryptAPI>},
    {"Ravelin.clsDES",       "6f1e2a40-9c1d-4b7e-8a31-0c5d2e7b1003", "DES (56-bit key), framed CBC with 64-bit blocks: a wrong key is refused by the length field; no integrity check; data comes back exactly", &createInstanceOf<clsDES>},
    {"Ravelin.clsDS2",       "6f1e2a40-9c1d-4b7e-8a31-0c5d2e7b1004", "DS2 byte cipher with its own frame and hexadecimal form: no integrity check, a wrong key gives garbage; data comes back exactly", &createInstanceOf<clsDS2>},
    {"Ravelin.clsECG",       "6f1e2a40-9c1d-4b7e-8a31-0c5d2e7b1005", "Random numbers and random strings from system readings: predictable, not for keys or other secrets", &createInstanceOf<clsECG>},
    {"Ravelin.clsGost",      "6f1e2a40-9c1d-4b7e-8a31-0c5d2e7b1006", "GOST 28147-89 construction, framed CBC with 64-bit blocks: a wrong key is refused by the length field; no integrity check; data comes back exactly", &createInstanceOf<clsGost>},
    {"Ravelin.clsRC4",       "6f1e2a40-9c1d-4b7e-8a31-0c5d2e7b1007", "RC4 stream cipher: one key gives every file the same keystream, so two files under it reveal each other; no integrity check, a wrong key gives garbage", &createInstanceOf<clsRC4>},
    {"Ravelin.clsRijndael",  "6f1e2a40-9c1d-4b7e-8a31-0c5d2e7b1008", "Rijndael with 256-bit block and key, each block encrypted alone (equal blocks show): a wrong key is refused by the length field; no integrity check; data comes back exactly", &createInstanceOf<clsRijndael>},
    {"Ravelin.clsSerpent",   "6f1e2a40-9c1d-4b7e-8a31-0c5d2e7b1009", "Serpent, each 16-byte block encrypted alone (equal blocks show): no integrity check, a wrong key gives garbage; data comes back with the zero fill of its last block", &createInstanceOf<clsSerpent>},
    {"Ravelin.clsSimpleXOR", "6f1e2a40-9c1d-4b7e-8a31-0c5d2e7b100a", "Repeating-key XOR: a little known plaintext gives the key away; no integrity check, a wrong key gives garbage", &createInstanceOf<clsSimpleXOR>},
    {"Ravelin.clsSkipjack",  "6f1e2a40-9c1d-4b7e-8a31-0c5d2e7b100b", "Skipjack, framed CBC with 64-bit blocks: a wrong key is refused by the length field; no integrity check; data comes back exactly", &createInstanceOf<clsSkipjack>},
    {"Ravelin.clsTwofish",   "6f1e2a40-9c1d-4b7e-8a31-0c5d2e7b100c", "Twofish, framed CBC with 128-bit blocks: a wrong key is refused by the length field; no integrity check; data comes back exactly", &createInstanceOf<clsTwofish>},
    {"Ravelin.clsTEA",       "6f1e2a40-9c1d-4b7e-8a31-0c5d2e7b100d", "TEA (signed-shift variant), framed CBC with 64-bit blocks: a wrong key is refused by the length field; no integrity check; data comes back exactly", &createInstanceOf<clsTEA>},
};
// clang-format on

}  // namespace

// The span takes its length from the array type, so a row added to or removed from kClasses is
// counted here with no second number to keep in step: thirteen rows now give a span of size 13.
// The comment in ClassTable.h states the count in words and has to be changed by hand.
std::span<const platform::ClassEntry> classTable() {
    // The span points into the library's own static storage and copies nothing. It stays valid
    // while the library is loaded, and so do the create functions in its rows; after an unload
    // neither may be used.
    return kClasses;
}

}  // namespace ravelin
