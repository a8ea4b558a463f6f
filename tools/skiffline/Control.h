#pragma once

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
        return platform::createObject(progId);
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
