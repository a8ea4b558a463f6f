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

    // What stepping each of the units first, first + stride, ... up to last would raise, without
    // visiting the units that cannot.
    void stepRange(std::size_t first, std::size_t last, std::size_t stride) {
        for (;;) {
            const auto from = std::max<std::int64_t>(threshold_, static_cast<std::int64_t>(first));
            const auto behind = static_cast<std::size_t>(from) - first;
            const std::size_t t = first + (behind + stride - 1) / stride * stride;
            if (t > last) return;
            step(t);
        }
    }

    // work(begin, end) over the units [begin, end) of the pass, in stretches that each end at the
    // next unit that can raise, where the schedule steps: the events of a step after every unit.
    // Units are stride bytes long (begin and end a whole number of them apart), stepped at their
    // first byte.
    template <class Work>
    void runStretches(std::size_t begin, std::size_t end, Work&& work) {
        runStretches(begin, end, 1, work);
    }
    template <class Work>
    void runStretches(std::size_t begin, std::size_t end, std::size_t stride, Work&& work) {
        while (begin < end) {
            const std::size_t behind = threshold_ > static_cast<std::int64_t>(begin)
                                           ? static_cast<std::size_t>(threshold_) - begin
                                           : 0;
            const std::size_t stop =
                std::min(begin + (behind + stride - 1) / stride * stride, end - stride);
            work(begin, stop + stride);
            step(stop);
            begin = stop + stride;
        }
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

// A pass over the units 0..length-1 done in stretches (ProgressSchedule::runStretches), closed.
template <class Work>
void runInStretches(std::size_t length, ProgressEvent& progress, Work&& work) {
    ProgressSchedule schedule(length, progress);
    schedule.runStretches(0, length, work);
    schedule.close();
}

}  // namespace ravelin
