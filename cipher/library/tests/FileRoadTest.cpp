#include "cipher/library/tests/FileRoads.h"

namespace ravelin::fileroads {
namespace {

TEST_P(FileRoad, SmallSizesAndPieceBoundariesGiveWhatMemoryGives) {
    const std::size_t b = GetParam().block;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, b - 1, b, b + 1}) {
        if (size > 0 || b > 1) roundTrip(size);
    }
    // Several pieces, neither the file nor its frame a whole number of them.
    roundTrip((5u << 20) / 2 + 13);
}

INSTANTIATE_TEST_SUITE_P(Classes, FileRoad, ::testing::ValuesIn(kClasses),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ravelin::fileroads
