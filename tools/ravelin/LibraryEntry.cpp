/*
 * Finds the shared library that belongs to this program and calls its register or unregister
 * function. findLibrary tries fixed places relative to the executable, then the build tree;
 * runEntryPoint loads what it found, looks up the function by name and turns each failure into a
 * message and an exit status.
 */
#include "tools/ravelin/LibraryEntry.h"

#include <dlfcn.h>

#include <iostream>
#include <memory>

#include "platform/component/Registry.h"
#include "tools/common/ExitStatus.h"
#include "tools/common/UsageError.h"

namespace ravelin::cli {
namespace {

// The link leads to the real executable, so a program started through a symbolic link still looks
// beside its own file.
std::filesystem::path programFolder() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

}  // namespace

std::optional<std::filesystem::path> findLibrary() {
    const auto here = programFolder();
    const std::filesystem::path candidates[] = {
        here / ".." / RAVELIN_INSTALL_LIBDIR / RAVELIN_LIBRARY_NAME,
        here / ".." / "lib" / RAVELIN_LIBRARY_NAME,
        RAVELIN_BUILD_TREE_LIBRARY,
    };
    for (const auto& candidate : candidates) {
        std::error_code ec;
        // The first regular file wins, and the path is tidied for messages: /usr/bin/../lib/x
        // becomes /usr/lib/x.
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate.lexically_normal();
    }
    return std::nullopt;
}

int runEntryPoint(EntryPoint which) {
    const auto library = findLibrary();
    if (!library) {
        std::cerr << "ravelin: cannot find " << RAVELIN_LIBRARY_NAME << " beside this program\n";
        return tools::kExitOperationFailed;
    }
    // RTLD_NOW makes an unresolved symbol fail here, with a message, rather than in the middle of
    // a registration. The handle closes the library on return, so entry must not be used after
    // this function.
    const std::unique_ptr<void, int (*)(void*)> handle(
        dlopen(library->c_str(), RTLD_NOW | RTLD_LOCAL), dlclose);
    if (!handle) {
        std::cerr << "ravelin: cannot load " << library->string() << ": " << dlerror() << '\n';
        return tools::kExitOperationFailed;
    }
    const bool registering = which == EntryPoint::Register;
    const char* name = registering ? platform::entry::kRegister : platform::entry::kUnregister;
    const auto entry = reinterpret_cast<platform::entry::RegisterFn>(dlsym(handle.get(), name));
    if (!entry) {
        std::cerr << "ravelin: " << library->string() << " has no entry point " << name << '\n';
        return tools::kExitOperationFailed;
    }
    if (const int code = entry(); code != platform::entry::kOk) {
        std::cerr << "ravelin: " << (registering ? "registration" : "unregistration")
                  << " failed (code " << code << ")\n";
        return tools::kExitOperationFailed;
    }
    std::cout << (registering ? "registered the classes of " : "unregistered the classes of ")
              << library->string() << (registering ? " in " : " from ")
              << platform::registryFolder().string() << '\n';
    return tools::kExitSucceeded;
}

}  // namespace ravelin::cli
