// The only symbols libravelin exports: the four entry points of a component library.
#include "cipher/library/ClassTable.h"

namespace {
int anchor;
platform::ServerModule module(ravelin::classTable(), &anchor);
}  // namespace

PLATFORM_COMPONENT_ENTRY_POINTS(module)
