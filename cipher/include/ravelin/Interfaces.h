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

RAVELIN_PATTERN_INTERFACE(_clsTEA);
RAVELIN_PATTERN_INTERFACE(_clsBlowfish);
RAVELIN_PATTERN_INTERFACE(_clsDES);
RAVELIN_PATTERN_INTERFACE(_clsGost);
RAVELIN_PATTERN_INTERFACE(_clsSkipjack);
RAVELIN_PATTERN_INTERFACE(_clsRC4);
RAVELIN_PATTERN_INTERFACE(_clsSimpleXOR);
RAVELIN_PATTERN_INTERFACE(_clsCryptAPI);

#undef RAVELIN_PATTERN_INTERFACE

}  // namespace ravelin
