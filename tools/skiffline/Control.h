#pragma once

#include <dlfcn.h>

#include <string>

#include "skiffline/Skiffline.h"

namespace skiffline::cli {

// A transfer control as any host of the library holds one: created by its identifier from the
// library installed beside the component layer (a registration entry of the user's first), kept
// alive by its object and used through its interface.
template <class Interface>
class Control final {
public:
    // Throws the component layer's error when the control cannot be created.
    explicit Control(const char* progId)
        : object_(create(progId)), interface_(interfaceOf(progId)) {}

    Interface* operator->() const { return interface_; }
    Interface& operator*() const { return *interface_; }

private:
    static platform::ObjectRef create(const char* progId) {
        skiffline::useInstalledLibrary();
        platform::ObjectRef object = platform::createObject(progId);
        keepLibraryLoaded();
        return object;
    }

    // The library stays loaded for the rest of the command once it served a control: a batch
    // creates a control for each file, and the component layer unloads a library whose last
    // object is gone, with what it made for the thread (its error report object).
    static void keepLibraryLoaded() {
        [[maybe_unused]] static void* const kept =
            dlopen(skiffline::kLibraryFileName.data(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    }

    Interface* interfaceOf(const char* progId) const {
        if (auto* found = platform::queryInterface<Interface>(object_)) return found;
        throw platform::Error::standard(platform::errc::kCannotCreateObject,
                                        platform::utf16(progId),
                                        u"it has no " + platform::utf16(Interface::kInterfaceName));
    }

    platform::ObjectRef object_;
    Interface* interface_;
};

}  // namespace skiffline::cli
