#pragma once

#include <string_view>

#include "platform/component/ErrorReporter.h"

// The library's error-report object, the source its own failures carry, and the steps that go on
// past a failure.
namespace skiffline {

// The source that the library's own failures carry.
inline constexpr std::u16string_view kErrorSource = u"Skiffline";

// The library's error-report object: one per thread, shared by every control of that thread and
// never released while the library is loaded.
platform::ErrorReporter& errorReport();

// Cancel, the socket error handlers and the set-up go on past a failing step.
template <class Step>
void ignoringFailure(Step&& step) noexcept {
    try {
        step();
    } catch (...) {
    }
}

}  // namespace skiffline
