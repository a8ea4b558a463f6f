#pragma once

// The component layer is a shared library of its own: every library and host of the suite
// links the one copy, so that objects, errors and registrations mean the same in all of them.
#define PLATFORM_EXPORT __attribute__((visibility("default")))
