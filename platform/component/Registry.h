#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component/Dispatch.h"
#include "platform/component/Export.h"

namespace platform {

// Handed out by a library's get-class-object entry point; the library counts it as held until
// it is released.
class PLATFORM_EXPORT ClassFactory {
public:
    // A new object of the class.
    virtual Dispatch* createInstance() = 0;
    // Gives the factory back; it is not used again.
    virtual void release() = 0;

protected:
    ~ClassFactory() = default;
};

// The four entry points every component library exports, by these names, and a fifth that a
// library may add: the identifiers it serves, which let an error name the one a caller most
// likely meant.
namespace entry {
// Writes a registration entry for each class the library serves; entry::RegisterFn.
inline constexpr char kRegister[] = "ComponentRegisterServer";
// Removes those entries; entry::RegisterFn.
inline constexpr char kUnregister[] = "ComponentUnregisterServer";
// Hands out a class's factory; entry::GetClassObjectFn.
inline constexpr char kGetClassObject[] = "ComponentGetClassObject";
// Whether nothing of the library is held any more; entry::CanUnloadFn.
inline constexpr char kCanUnload[] = "ComponentCanUnloadNow";
// Optional: lists the identifiers the library serves; entry::ListClassesFn.
inline constexpr char kListClasses[] = "ComponentListClasses";
// The register and unregister entry points: kOk, or kRegistrationFailed.
using RegisterFn = int (*)();
// The class is named by its class id, or by its identifier ("Ravelin.clsTEA") in any case.
using GetClassObjectFn = int (*)(const char* clsid, ClassFactory** factory);
// The can-unload entry point: kOk when nothing is held, else kFalse.
using CanUnloadFn = int (*)();
// Calls `each` once for every identifier the library serves (the text is not NUL-terminated).
using EachClassFn = void (*)(void* context, const char* progId, std::size_t length);
// The list-classes entry point.
using ListClassesFn = void (*)(EachClassFn each, void* context);
// Success.
inline constexpr int kOk = 0;
inline constexpr int kFalse = 1;  // can-unload: something is still held
// The library does not serve the class asked for.
inline constexpr int kClassNotAvailable = -2147221231;
// A registration entry could not be written.
inline constexpr int kRegistrationFailed = -2147220473;
}  // namespace entry

// A registration entry: what createObject needs to serve an identifier.
struct Registration {
    std::string progId;  // "Ravelin.clsTEA"
    // The class id the library serves the class by.
    std::string clsid;
    // The library that serves it.
    std::filesystem::path library;
    // What the class is, for listings.
    std::string description;
};

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
PLATFORM_EXPORT std::filesystem::path userDataFolder();
// The folder of registration entries, under the user's data folder.
PLATFORM_EXPORT std::filesystem::path registryFolder();
// Writes the entry, replacing one of the same identifier; error 429 for an identifier that cannot
// name an entry, a file error when the folder cannot be written.
PLATFORM_EXPORT void writeRegistration(const Registration& registration);
// Removes the entry of the identifier, if there is one.
PLATFORM_EXPORT void removeRegistration(std::string_view progId);
// The entry of the identifier (in any case), or none when there is no well-formed one.
PLATFORM_EXPORT std::optional<Registration> findRegistration(std::string_view progId);

// Creates the object registered under the identifier, which matches without regard to case: a
// class registered in this process, one served by the library that its registration entry
// names, or one that a fallback serves. Error 429 ("Component can't create object", the
// identifier as its source) when none can be made, with a hint that says why and what to do,
// or which identifier the caller likely meant.
PLATFORM_EXPORT ObjectRef createObject(std::string_view progId);

// In-process classes take precedence over registration entries (test doubles use this).
PLATFORM_EXPORT void registerInProcess(std::string progId, std::function<Dispatch*()> create);
// Takes back registerInProcess.
PLATFORM_EXPORT void unregisterInProcess(std::string_view progId);

// A registration used only when no registration entry names the identifier: how a program finds
// the component library installed beside it without the user registering it first.
PLATFORM_EXPORT void addFallbackRegistration(Registration registration);
// The same for every class a component library serves, asked for by identifier: when no
// registration entry or fallback registration names an identifier, the libraries added here are
// asked for it in turn. The library is loaded only when one of its classes is first created.
PLATFORM_EXPORT void addFallbackLibrary(std::filesystem::path library);
// Takes back addFallbackLibrary.
PLATFORM_EXPORT void removeFallbackLibrary(const std::filesystem::path& library);
// Where a component library installed with this layer is: the folder this layer's own library
// was loaded from, joined with the file name ("libravelin.so.1").
PLATFORM_EXPORT std::filesystem::path libraryBesideComponentLayer(std::string_view fileName);

// Unloads every loaded library whose can-unload entry point says nothing of it is held. Also
// runs by itself whenever an object made by a loaded library is released.
PLATFORM_EXPORT void freeUnusedLibraries();
// How many libraries createObject has loaded and not yet unloaded (on this thread).
PLATFORM_EXPORT std::size_t loadedLibraryCount();

}  // namespace platform
