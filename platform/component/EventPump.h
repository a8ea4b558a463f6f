#pragma once

#include <functional>

#include "platform/component/Export.h"

namespace platform {

// A host with an event loop of its own installs a pump that lets the loop's pending events run;
// the few operations that promise to yield in the middle of their work call pumpEvents(). One
// pump per thread, as module-level data is; without one, pumpEvents() does nothing.
//
// setEventPump returns the pump it replaces, so that a caller can put it back.
PLATFORM_EXPORT std::function<void()> setEventPump(std::function<void()> pump);
// Lets the pending events of this thread's host run, through its pump.
PLATFORM_EXPORT void pumpEvents();
// Whether this thread has a pump: work that yields often can skip the calls while it has none
// and runs none of the host's code that could install one.
PLATFORM_EXPORT bool hasEventPump();

}  // namespace platform
