// The break-and-resume table over 100 MiB: the sender or the receiver killed at many places.
#include "tools/skiffline/tests/BreakAndResume.h"

namespace skiffline::testing {
namespace {

TEST_F(BreakAndResume, EveryBreakOf100MiBEndsWithTheSameFile) {
    std::vector<Break> breaks;
    for (const double at : {0.01, 0.25, 0.5, 0.75, 0.99}) {
        breaks.push_back({"the sender killed", Killed::Sender, at});
        breaks.push_back({"the receiver killed", Killed::Receiver, at});
    }
    breakAndResumeEach(breaks, 100u << 20);
}

}  // namespace
}  // namespace skiffline::testing
