#pragma once

#include <cstdint>
#include <functional>

#include "platform/component/Error.h"

namespace platform::testing {

// The number of the Error that f raises, or 0 when it raises none.
inline std::int32_t errorNumberOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.number();
    }
    return 0;
}

}  // namespace platform::testing
