#pragma once

#include <atomic>
#include <span>
#include <string_view>

#include "platform/component/Dispatch.h"
#include "platform/component/Export.h"
#include "platform/component/Registry.h"

namespace platform {

// One line of a library's class table.
struct ClassEntry {
    // The identifier: "Ravelin.clsTEA".
    std::string_view progId;
    // The class id.
    std::string_view clsid;
    // What the class is, for listings and registration entries.
    std::string_view description;
    // Makes a new object of the class.
    Dispatch* (*create)();
};

template <class T>
// A create function for the class table: a new T.
Dispatch* createInstanceOf() {
    return new T();
}

// What a component library's entry points do, given its class table. The library keeps one
// instance and exports the entry points with PLATFORM_COMPONENT_ENTRY_POINTS.
class PLATFORM_EXPORT ServerModule {
public:
    // anyAddressInLibrary locates the library file for the registration entries.
    ServerModule(std::span<const ClassEntry> classes, const void* anyAddressInLibrary);

    // The register entry point: an entry for every class of the table, naming this library.
    int registerServer();
    // The unregister entry point: removes those entries.
    int unregisterServer();
    // By class id, or by identifier for hosts that add the library as a fallback.
    int getClassObject(const char* clsid, ClassFactory** factory);
    // The can-unload entry point: kOk when no object or factory of the library is held.
    int canUnloadNow() const;
    // The identifiers of the table, for the suggestions of createObject's errors.
    void listClasses(entry::EachClassFn each, void* context) const;

    // The class table.
    std::span<const ClassEntry> classes() const { return classes_; }
    // Serves the table's classes to this process without registration entries.
    void registerInProcess() const;

private:
    class Factory;

    std::span<const ClassEntry> classes_;
    const void* anchor_;
    std::atomic<int> liveObjects_{0};
    std::atomic<int> heldFactories_{0};
};

}  // namespace platform

#define PLATFORM_COMPONENT_ENTRY_POINTS(module)                                               \
    extern "C" PLATFORM_EXPORT int ComponentRegisterServer() {                                \
        return (module).registerServer();                                                     \
    }                                                                                         \
    extern "C" PLATFORM_EXPORT int ComponentUnregisterServer() {                              \
        return (module).unregisterServer();                                                   \
    }                                                                                         \
    extern "C" PLATFORM_EXPORT int ComponentGetClassObject(const char* clsid,                 \
                                                           ::platform::ClassFactory** f) {    \
        return (module).getClassObject(clsid, f);                                             \
    }                                                                                         \
    extern "C" PLATFORM_EXPORT int ComponentCanUnloadNow() {                                  \
        return (module).canUnloadNow();                                                       \
    }                                                                                         \
    extern "C" PLATFORM_EXPORT void ComponentListClasses(::platform::entry::EachClassFn each, \
                                                         void* context) {                     \
        (module).listClasses(each, context);                                                  \
    }
