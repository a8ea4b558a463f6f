#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "cipher/framework/TextBuilder.h"
#include "ravelin/ECG.h"

namespace ravelin {

// The pieces of the generator's recipe that depend on nothing but their inputs.
namespace ecg {

// Five multiply-add accumulators modulo 2^20 over the ANSI codes of the text, run on seven more
// rounds and summed: a whole number below 5 * 2^20.
std::int64_t textHash(std::string_view ansiText);

// The identifier's first twelve bytes as three signed little-endian words, their sum divided
// by 32766 and rounded half to even, then reduced modulo 32766 keeping its sign.
double identifierNumber(const std::array<std::uint8_t, 16>& identifier);

// The first seed, pointer x + tick count + pointer y, must fit a signed 32-bit integer: error 6
// (overflow) when it does not.
std::int32_t firstSeed(std::int32_t x, std::int32_t tickCount, std::int32_t y);

}  // namespace ecg

class clsECG final : public _clsECG {
public:
    double RandomNumber(double Lower, double Upper, double CustomSeed = 0) override;
    std::u16string RandomString(double Length) override;

    const platform::ClassInfo& classInfo() const override;
    void* queryInterface(std::string_view name) override;

private:
    TextBuilder builder_;
};

}  // namespace ravelin
