#pragma once

#include <string>
#include <string_view>

#include "platform/component/Dispatch.h"

namespace ravelin {

// The random generator as C++ hosts call it. Every number is drawn from a generator re-seeded
// within the call from volatile system readings: slow by design, and never reproducible.
// A host gets it from a created object with platform::queryInterface<ravelin::_clsECG>(object).
class _clsECG : public platform::Dispatch {
public:
    // The name platform::queryInterface asks the object for.
    static constexpr std::string_view kInterfaceName = "_clsECG";

    // Lower + floor(u * (Upper - Lower + 1)) for a freshly seeded u in [0, 1): a whole number
    // from Lower to Upper for whole bounds Lower <= Upper. No bounds are checked.
    virtual double RandomNumber(double Lower, double Upper, double CustomSeed = 0) = 0;
    // One character for each whole x from 1 to Length (none for Length < 1), each of an ANSI
    // code from 1 to 255.
    virtual std::u16string RandomString(double Length) = 0;
};

}  // namespace ravelin
