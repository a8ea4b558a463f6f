#include "platform/component/EventPump.h"

#include <memory>
#include <utility>

namespace platform {
namespace {
// Shared, so that a pump which replaces itself while it runs is kept alive until it returns.
thread_local std::shared_ptr<const std::function<void()>> threadPump;
}  // namespace

std::function<void()> setEventPump(std::function<void()> pump) {
    auto previous = std::exchange(
        threadPump,
        pump ? std::make_shared<const std::function<void()>>(std::move(pump)) : nullptr);
    return previous ? *previous : std::function<void()>();
}

bool hasEventPump() {
    return threadPump != nullptr;
}

void pumpEvents() {
    if (!threadPump) return;
    const auto running = threadPump;
    (*running)();
}

}  // namespace platform
