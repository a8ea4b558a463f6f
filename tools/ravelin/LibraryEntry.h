#pragma once

#include <filesystem>
#include <optional>

namespace ravelin::cli {

// libravelin.so as installed beside this program ($ORIGIN/../lib), or else the one of the
// build tree this program was built in.
std::optional<std::filesystem::path> findLibrary();

enum class EntryPoint { Register, Unregister };

// Loads the library and runs its register or unregister entry point. Returns the exit status.
int runEntryPoint(EntryPoint which);

}  // namespace ravelin::cli
