#include "cipher/library/tests/FileRoads.h"

namespace ravelin::fileroads {
namespace {

// Several hundred MiB: what a file of any size does, with memory as the reference.
TEST_P(FileRoad, SeveralHundredMiB) {
    roundTrip((300u << 20) + 7);
}

INSTANTIATE_TEST_SUITE_P(Classes, FileRoad, ::testing::ValuesIn(kClasses),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ravelin::fileroads
