#pragma once

#include <iosfwd>
#include <span>

#include "platform/component/TypeInfo.h"

namespace ravelin::cli {

// The type library as hosts see it: per class its default and event interfaces, every member
// with its dispatch identifier, kind, parameters and result, and its enumerations.
void printTypeLibrary(std::ostream& out, std::span<const platform::ClassInfo* const> classes);

}  // namespace ravelin::cli
