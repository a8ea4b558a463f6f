#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "cipher/framework/ProgressSchedule.h"
#include "platform/component/Events.h"

// The events of a byte-by-byte pass as the schedule defines them: a step after every byte, then
// the closing one. The reference for the stream classes, which step only where an event can be.
namespace ravelin::testing {

using ProgressHandler = std::function<void(std::int32_t&)>;

inline void runByteByByte(std::size_t length, const ProgressHandler& handler) {
    platform::EventSource source;
    ProgressEvent progress(source, 1);
    progress.connect(handler);
    ProgressSchedule schedule(length, progress);
    for (std::size_t p = 0; p < length; ++p) schedule.step(p);
    schedule.close();
}

inline std::vector<int> byteByByteEvents(std::size_t length) {
    std::vector<int> events;
    runByteByByte(length, [&](std::int32_t& p) { events.push_back(p); });
    return events;
}

}  // namespace ravelin::testing
