#pragma once

// Everything a C++ host of the cipher library includes: creating classes by identifier, their
// interfaces and events, late-bound calls, the errors they raise, and UTF-8 conveniences.
//
//     ravelin::useInstalledLibrary();  // or run `ravelin register` once
//     const platform::ObjectRef object = platform::createObject("Ravelin.clsBlowfish");
//     auto* blowfish = platform::queryInterface<ravelin::_clsBlowfish>(object);
//     blowfish->EncryptByte(data, ravelin::keyFromUtf8(key));
//
// Every failure is a platform::Error with a number, a description and a source (the class's
// identifier for the library's own errors).
//
// The pattern classes' interfaces are in ravelin/Interfaces.h; a class with a surface of its own
// has a header named for it without its "cls" (ravelin/DS2.h declares _clsDS2), so that no
// installed header shares its name with one of the library's own.

#include <string>
#include <string_view>

#include "platform/component/Error.h"
#include "platform/component/Registry.h"
#include "platform/component/Utf8.h"
#include "ravelin/DS2.h"
#include "ravelin/ECG.h"
#include "ravelin/Interfaces.h"
#include "ravelin/Library.h"
#include "ravelin/Rijndael.h"
#include "ravelin/Serpent.h"
#include "ravelin/Twofish.h"

namespace ravelin {

// Serves the cipher classes from the library installed beside the component layer, so that a
// host creates them by identifier without the user registering them first. A registration
// entry of the user's (`ravelin register`) still takes precedence.
inline void useInstalledLibrary() {
    platform::addFallbackLibrary(platform::libraryBesideComponentLayer(kLibraryFileName));
}

// A key given in UTF-8, as the classes take it. The classes convert keys through the
// Windows-1252 code page, where a character it lacks becomes "?", so that different keys would
// encrypt alike; such keys (and bytes that are not UTF-8) are refused with error 5 instead.
inline std::u16string keyFromUtf8(std::string_view utf8) {
    std::u16string key = platform::utf16(utf8);
    platform::checkKeyFitsCodePage(key, u"ravelin::keyFromUtf8");
    return key;
}

}  // namespace ravelin
