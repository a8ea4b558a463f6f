#pragma once

#include <span>

#include "platform/component/ServerModule.h"

namespace ravelin {

// The library's thirteen published classes; a reserved line has no create function yet.
std::span<const platform::ClassEntry> classTable();

}  // namespace ravelin
