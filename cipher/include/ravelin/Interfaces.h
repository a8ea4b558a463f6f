#pragma once

#include <string_view>

#include "ravelin/PatternCipher.h"

// The default interfaces of the pattern classes. A host gets one from a created object with
// platform::queryInterface<ravelin::_clsTEA>(object).
namespace ravelin {

#define RAVELIN_PATTERN_INTERFACE(name)                           \
    class name : public PatternCipher {                           \
    public:                                                       \
        static constexpr std::string_view kInterfaceName = #name; \
    }

// The default interface of Ravelin.clsTEA: TEA on the framed block format (8-byte blocks).
RAVELIN_PATTERN_INTERFACE(_clsTEA);
// The default interface of Ravelin.clsBlowfish: Blowfish on the framed block format.
RAVELIN_PATTERN_INTERFACE(_clsBlowfish);
// The default interface of Ravelin.clsDES: DES on the framed block format.
RAVELIN_PATTERN_INTERFACE(_clsDES);
// The default interface of Ravelin.clsGost: GOST on the framed block format.
RAVELIN_PATTERN_INTERFACE(_clsGost);
// The default interface of Ravelin.clsSkipjack: Skipjack on the framed block format.
RAVELIN_PATTERN_INTERFACE(_clsSkipjack);
// The default interface of Ravelin.clsRC4: RC4, the same length out as in.
RAVELIN_PATTERN_INTERFACE(_clsRC4);
// The default interface of Ravelin.clsSimpleXOR: a repeating-key XOR, the same length out as in.
RAVELIN_PATTERN_INTERFACE(_clsSimpleXOR);
// The default interface of Ravelin.clsCryptAPI: RC4 under a session key the system's cryptographic
// service derives from the key's MD5.
RAVELIN_PATTERN_INTERFACE(_clsCryptAPI);

#undef RAVELIN_PATTERN_INTERFACE

}  // namespace ravelin
