#pragma once

#include <span>

#include "platform/component/ServerModule.h"

namespace ravelin {

// The library's published classes, one entry each.
std::span<const platform::ClassEntry> classTable();

}  // namespace ravelin
