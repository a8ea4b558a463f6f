#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/component/Events.h"

namespace ravelin {

using ProgressEvent = platform::Event<std::int32_t&>;

// The percent schedule of a pass over L bytes: after the unit at offset t is done, one event
// when t has reached the threshold, then a closing 100 unless the last percent already is 100.
// Callers that work in stretches ask for nextStop() and report only the offsets that reach it.
class ProgressSchedule {
public:
    ProgressSchedule(std::size_t length, ProgressEvent& progress)
        : length_(static_cast<double>(length)), progress_(progress) {}

    // Offsets below this one raise nothing.
    std::int64_t nextStop() const { return threshold_; }

    void step(std::size_t t) {
        if (static_cast<std::int64_t>(t) < threshold_) return;
        const double percent = std::floor(static_cast<double>(t) / length_ * 100.0);
        threshold_ = static_cast<std::int64_t>(std::nearbyint((percent + 1) / 100.0 * length_ + 1));
        last_ = static_cast<std::int32_t>(percent);
        progress_(last_);
    }

    void close() {
        if (last_ == 100) return;
        std::int32_t hundred = 100;
        progress_(hundred);
    }

private:
    double length_;
    ProgressEvent& progress_;
    std::int64_t threshold_ = 0;
    std::int32_t last_ = 0;
};

// A pass over the units 0..length-1 done in stretches: work(begin, end) transforms the units
// [begin, end), and each stretch ends at the next offset that can raise, where the schedule
// steps. The events are exactly those of a step after every unit.
template <class Work>
void runInStretches(std::size_t length, ProgressEvent& progress, Work&& work) {
    ProgressSchedule schedule(length, progress);
    for (std::size_t begin = 0; begin < length;) {
        const auto last = static_cast<std::int64_t>(length - 1);
        const auto stop = static_cast<std::size_t>(
            std::clamp<std::int64_t>(schedule.nextStop(), static_cast<std::int64_t>(begin), last));
        work(begin, stop + 1);
        schedule.step(stop);
        begin = stop + 1;
    }
    schedule.close();
}

}  // namespace ravelin
