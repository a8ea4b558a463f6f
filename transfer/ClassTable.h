#pragma once

#include <span>

#include "platform/component/ServerModule.h"

namespace skiffline {

// The library's published controls.
std::span<const platform::ClassEntry> classTable();

}  // namespace skiffline
