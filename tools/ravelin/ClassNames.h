#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/component/ServerModule.h"

namespace ravelin::cli {

// The library's classes that this process serves, sorted by identifier.
std::vector<platform::ClassEntry> servedClasses();
// Serves them to the calling thread without registration: registrations made in the process
// count for the thread that made them, so every thread that creates objects calls this first.
void serveClassesInProcess();

// The identifier a user meant: a served class's identifier in any case, or its short name
// (blowfish, clsBlowfish); anything else as given, for the classes of other libraries.
std::string resolveProgId(std::string_view given);

// "no class X; did you mean Ravelin.clsBlowfish?", for a usage error.
std::string noClassMessage(std::string_view given);

}  // namespace ravelin::cli
