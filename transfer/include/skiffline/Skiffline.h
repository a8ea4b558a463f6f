#pragma once

// Everything a C++ host of the transfer controls includes: creating FileOUT and FileIN by
// identifier, their interfaces and events, the errors they raise, and UTF-8 conveniences. The
// controls run on the host's Qt event loop (a QCoreApplication is enough; a QApplication for
// their forms).
//
//     skiffline::useInstalledLibrary();
//     const platform::ObjectRef object = platform::createObject("Skiffline.FileOUT");
//     auto* sender = platform::queryInterface<skiffline::_FileOUT>(object);

#include "platform/component/Error.h"
#include "platform/component/Registry.h"
#include "platform/component/Utf8.h"
#include "skiffline/Controls.h"
#include "skiffline/Library.h"

namespace skiffline {

// Serves the two controls from the library installed beside the component layer, so that a
// host creates them by identifier without registering them first. A registration entry of the
// user's still takes precedence.
inline void useInstalledLibrary() {
    platform::addFallbackLibrary(platform::libraryBesideComponentLayer(kLibraryFileName));
}

}  // namespace skiffline
