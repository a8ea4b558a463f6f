#include "cipher/service/clsECG.h"

#include <cmath>
#include <limits>
#include <utility>

#include "cipher/framework/ByteOrder.h"
#include "platform/component/ClassBuilder.h"
#include "platform/component/Error.h"
#include "platform/random/Generator.h"
#include "platform/random/SystemReadings.h"

namespace ravelin {
namespace ecg {
namespace {

// (multiplier, addend) of each accumulator of the text hash.
constexpr std::pair<std::int64_t, std::int64_t> kHashAccumulators[] = {
    {1765, 1066}, {815, 1801}, {1364, 1083}, {1624, 1564}, {1454, 1905}};
constexpr std::int64_t kHashModulus = 1048576;
constexpr int kHashFinalRounds = 7;

constexpr double kIdentifierDivisor = 32766;

}  // namespace

std::int64_t textHash(std::string_view ansiText) {
    std::int64_t sum = 0;
    for (const auto& [multiplier, addend] : kHashAccumulators) {
        std::int64_t a = 0;
        for (const char c : ansiText) {
            // The reduction at each step keeps a below 2^20, so the product stays far inside 64
            // bits. For "1" (code 49) the first accumulator becomes 49 * 1765 + 1066 = 87551.
            a = ((a + static_cast<unsigned char>(c)) * multiplier + addend) % kHashModulus;
        }
        for (int i = 0; i < kHashFinalRounds; ++i) a = (a * multiplier + addend) % kHashModulus;
        sum += a;
    }
    return sum;
}

double identifierNumber(const std::array<std::uint8_t, 16>& identifier) {
    double sum = 0;
    // The last four bytes are not used. A sum of 81915 gives 2.5 and rounds to 2.
    for (std::size_t i = 0; i < 12; i += 4) sum += bytes::asSigned(bytes::load32le(&identifier[i]));
    // nearbyint rounds half to even in the default rounding mode; fmod keeps the dividend's sign.
    return std::fmod(std::nearbyint(sum / kIdentifierDivisor), kIdentifierDivisor);
}

std::int32_t firstSeed(std::int32_t x, std::int32_t tickCount, std::int32_t y) {
    // Widening first means only the total has to fit: 2147483647 + 1 - 1 passes, although a
    // partial sum does not fit 32 bits.
    const std::int64_t sum = std::int64_t{x} + tickCount + y;
    if (sum < std::numeric_limits<std::int32_t>::min() ||
        sum > std::numeric_limits<std::int32_t>::max()) {
        throw platform::Error::standard(platform::errc::kOverflow);
    }
    return static_cast<std::int32_t>(sum);
}

}  // namespace ecg

double clsECG::RandomNumber(double Lower, double Upper, double CustomSeed) {
    namespace sys = platform::random;
    auto& generator = sys::threadGenerator();

    // Pointer 0, 0, no windows and no identifier when the source cannot answer.
    sys::DrawReadings readings;
    const bool identified = sys::readForDraw(readings);
    const sys::PointerPosition first = readings.pointer;
    const std::int32_t t1 = sys::tickCount();
    generator.seed(ecg::firstSeed(first.x, t1, first.y));

    const auto n = static_cast<std::int64_t>(std::floor(double{generator.next()} * 1000000));
    const auto h = static_cast<double>(ecg::textHash(std::to_string(n + first.x - first.y)));

    const double a = readings.titleLengths, b = readings.cornerSum;
    const double x2 = readings.pointerAgain.x, y2 = readings.pointerAgain.y;
    const double s = Lower + Upper;
    const double t2 = sys::tickCount();
    const double t3 = sys::tickCount();
    generator.seed(t3 + a + b + x2 + y2);

    const double m = std::floor(double{generator.next()} * 9999999999.0) + 1;
    const double g = identified ? ecg::identifierNumber(readings.identifier) : 0;
    generator.seed(g + h + s + a + x2 + y2 + t2 + m + b + CustomSeed);

    return Lower + std::floor(double{generator.next()} * (Upper - Lower + 1));
}

// A text holds at most 2^31 - 1 characters (its length is a signed 32-bit count); a longer one
// could never be returned, so it is refused before the first of its slow characters is drawn.
std::u16string clsECG::RandomString(double Length) {
    if (Length >= 2147483648.0) throw platform::Error::standard(platform::errc::kOverflow);
    builder_.clear();
    // A fractional Length is cut down (2.7 gives two characters); zero, negative and NaN give an
    // empty text.
    for (double x = 1; x <= Length; ++x) {
        // Always a whole number from 1 to 255.
        const double code = std::nearbyint(RandomNumber(1, 255, 0));
        builder_.append(static_cast<std::uint8_t>(code));
    }
    std::u16string text = builder_.text();
    builder_.clear();
    return text;
}

const platform::ClassInfo& clsECG::classInfo() const {
    using platform::optional;
    static const platform::ClassInfo info =
        platform::ClassBuilder("Ravelin", "clsECG")
            .method<&clsECG::RandomNumber>("RandomNumber",
                                           {"Lower", "Upper", optional("CustomSeed")})
            .method<&clsECG::RandomString>("RandomString", {"Length"})
            .build();
    return info;
}

void* clsECG::queryInterface(std::string_view name) {
    // The cast comes before the conversion to void*, so the caller can turn the pointer back into
    // the interface.
    if (name == kInterfaceName) return static_cast<_clsECG*>(this);
    return platform::Dispatch::queryInterface(name);
}

}  // namespace ravelin
