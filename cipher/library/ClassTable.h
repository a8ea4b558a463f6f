#pragma once

#include <span>

#include "platform/component/ServerModule.h"

namespace ravelin {

// The library's thirteen published classes.
std::span<const platform::ClassEntry> classTable();

}  // namespace ravelin
