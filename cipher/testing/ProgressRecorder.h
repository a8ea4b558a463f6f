#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "cipher/framework/ProgressSchedule.h"
#include "platform/component/Events.h"

namespace ravelin::testing {

// A Progress event of its own, for driving the framed block format and the progress schedule
// directly, that collects the Percent values of the passes it is given; a handler may rewrite
// each value on its way back.
struct ProgressRecorder {
    platform::EventSource source;
    ProgressEvent progress{source, 1};
    std::vector<std::int32_t> events;
    std::function<void(std::int32_t&)> rewrite;

    ProgressRecorder() {
        progress.connect([this](std::int32_t& p) {
            events.push_back(p);
            if (rewrite) rewrite(p);
        });
    }
};

}  // namespace ravelin::testing
