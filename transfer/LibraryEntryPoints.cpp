// The only symbols libskiffline exports: the four entry points of a component library.
#include "transfer/ClassTable.h"

namespace {
int anchor;
platform::ServerModule module(skiffline::classTable(), &anchor);
}  // namespace

PLATFORM_COMPONENT_ENTRY_POINTS(module)
