/*
 * Keeps late-bound sinks under rising cookies and raises over a copy of the list, so a sink may
 * connect or disconnect while it runs.
 */
#include "platform/component/Events.h"

#include <algorithm>

namespace platform {

int EventSource::connect(EventSink sink) {
    sinks_.emplace_back(nextCookie_, std::move(sink));
    return nextCookie_++;
}

void EventSource::disconnect(int cookie) {
    std::erase_if(sinks_, [cookie](const auto& s) { return s.first == cookie; });
}

void EventSource::raise(DispId id, std::span<Variant> args) const {
    const auto snapshot = sinks_;
    for (const auto& s : snapshot) s.second(id, args);
}

}  // namespace platform
