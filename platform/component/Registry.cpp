#include "platform/component/Registry.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <system_error>

#include "platform/component/Error.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/Suggestion.h"
#include "platform/text/Unicode.h"

namespace platform {
namespace {

struct LoadedLibrary {
    std::filesystem::path path;
    void* handle = nullptr;
    entry::GetClassObjectFn getClassObject = nullptr;
    entry::CanUnloadFn canUnload = nullptr;
    entry::ListClassesFn listClasses = nullptr;  // optional
};

// Module-level data exists once per thread (the apartment model). Identifiers match without
// regard to case, as the command and the scripting host match them.
struct RegistryState {
    std::map<std::string, std::function<Dispatch*()>, text::LessIgnoringCase> inProcess;
    std::vector<LoadedLibrary> libraries;
    std::map<std::string, Registration, text::LessIgnoringCase> fallbacks;
    std::vector<std::filesystem::path> fallbackLibraries;
};
// What one thread registers or loads is unknown to the others, so a thread that creates objects
// needs its own in-process classes and fallbacks. Registration files are shared by all.
thread_local RegistryState state;

// How a user registers the suite's own libraries, and how a host serves them without
// registration; the error for an identifier that nothing serves names both.
struct RegistrationAdvice {
    std::string_view prefix;
    std::string_view advice;
};
constexpr RegistrationAdvice kAdvice[] = {
    {"Ravelin.",
     "run `ravelin register` to register the cipher classes, or have the host serve the "
     "installed library without registering (C++: ravelin::useInstalledLibrary())"},
    {"Skiffline.",
     "have the host serve the installed library without registering (C++: "
     "skiffline::useInstalledLibrary()), or register the library through its "
     "ComponentRegisterServer entry point"},
    {"Brevant.",
     "have the host serve the installed library without registering (C++: "
     "brevant::useInstalledLibrary()), or register the library through its "
     "ComponentRegisterServer entry point"},
};
constexpr std::string_view kGeneralAdvice =
    "register the library that serves it (its ComponentRegisterServer entry point), or have the "
    "host serve it without registering (platform::addFallbackLibrary)";

std::string_view adviceFor(std::string_view progId) {
    // The prefixes end in a dot, so "Ravelin.clsTEA" gets the first advice while "RavelinX.clsA"
    // falls through to the general one.
    for (const auto& a : kAdvice) {
        if (progId.starts_with(a.prefix)) return a.advice;
    }
    return kGeneralAdvice;
}

[[noreturn]] void cannotCreate(std::string_view progId, const std::string& hint) {
    throw Error::standard(errc::kCannotCreateObject, text::fromUtf8(progId), text::fromUtf8(hint));
}

// The identifier on offer that `progId` most likely misspells. The library part ("Ravelin.")
// and the class part are told apart, so that a long identifier does not pass for a slip of
// another merely by sharing its prefix: classes of the same library are compared by their class
// part, the others whole.
std::optional<std::string> likelyMeant(std::string_view progId,
                                       std::span<const std::string> onOffer) {
    const auto prefixOf = [](std::string_view id) { return id.substr(0, id.find('.') + 1); };
    const std::string_view prefix = prefixOf(progId);
    std::vector<std::string> sameLibrary, sameLibraryParts, others;
    for (const auto& id : onOffer) {
        if (!prefix.empty() && text::equalIgnoringCase(prefixOf(id), prefix)) {
            sameLibrary.push_back(id);
            sameLibraryParts.push_back(id.substr(prefix.size()));
        } else {
            others.push_back(id);
        }
    }
    if (const auto i = text::nearest(progId.substr(prefix.size()), sameLibraryParts)) {
        return sameLibrary[*i];
    }
    if (const auto i = text::nearest(progId, others)) return others[*i];
    return std::nullopt;
}

// A misspelled identifier is more likely than a missing library when one of the identifiers on
// offer is a slip away from it.
[[noreturn]] void notRegistered(std::string_view progId, std::span<const std::string> onOffer) {
    if (const auto meant = likelyMeant(progId, onOffer)) {
        cannotCreate(progId, std::string(progId) +
                                 " is neither registered nor served by a library " +
                                 "this host added; did you mean " + *meant + "?");
    }
    cannotCreate(progId, std::string(progId) + " is not registered (no entry in " +
                             registryFolder().string() + "): " + std::string(adviceFor(progId)));
}

constexpr std::string_view kEntrySuffix = ".class";

std::filesystem::path entryPath(std::string_view progId) {
    return registryFolder() / (std::string(progId) + std::string(kEntrySuffix));
}

// The identifiers of the registration entries, as their files spell them.
std::vector<std::string> registeredIdentifiers() {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(registryFolder(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > kEntrySuffix.size() && name.ends_with(kEntrySuffix)) {
            names.push_back(name.substr(0, name.size() - kEntrySuffix.size()));
        }
    }
    return names;
}

// The identifier becomes a file name in the registry folder, so separators are refused: "../x"
// fails at its slash. A leading dot is refused too, while "Ravelin.clsTEA" passes.
bool isSafeProgId(std::string_view progId) {
    if (progId.empty() || progId.size() > 200) return false;
    for (const char c : progId) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return progId.front() != '.';
}

// The library, loaded once; null with the reason in `why` when it cannot serve classes.
LoadedLibrary* loadLibrary(const std::filesystem::path& path, std::string& why) {
    for (auto& lib : state.libraries) {
        if (lib.path == path) return &lib;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        why = reason ? reason : "it cannot be loaded";
        return nullptr;
    }
    LoadedLibrary lib{
        path, handle,
        reinterpret_cast<entry::GetClassObjectFn>(dlsym(handle, entry::kGetClassObject)),
        reinterpret_cast<entry::CanUnloadFn>(dlsym(handle, entry::kCanUnload)),
        reinterpret_cast<entry::ListClassesFn>(dlsym(handle, entry::kListClasses))};
    if (!lib.getClassObject || !lib.canUnload) {
        dlclose(handle);
        why = "it is not a component library";
        return nullptr;
    }
    state.libraries.push_back(lib);
    return &state.libraries.back();
}

// The factory of the library for the class (its class id, or its identifier for a fallback
// library); null when the library does not serve it.
ClassFactory* factoryFrom(LoadedLibrary& lib, const std::string& classKey) {
    ClassFactory* factory = nullptr;
    // On success the library counts the factory as held, and the caller must release it;
    // createWith() does so.
    if (lib.getClassObject(classKey.c_str(), &factory) != entry::kOk) return nullptr;
    return factory;
}

ObjectRef createWith(ClassFactory* factory, std::string_view progId);

// Every identifier this thread could create: its in-process classes, its fallback registrations,
// the registration entries, and what the fallback libraries (and any other library loaded) say
// they serve.
std::vector<std::string> identifiersOnOffer() {
    std::vector<std::string> ids = registeredIdentifiers();
    for (const auto& [id, create] : state.inProcess) ids.push_back(id);
    for (const auto& [id, registration] : state.fallbacks) ids.push_back(id);
    for (const auto& path : state.fallbackLibraries) {
        std::string why;
        loadLibrary(path, why);
    }
    for (const auto& lib : state.libraries) {
        if (!lib.listClasses) continue;
        lib.listClasses(
            [](void* context, const char* progId, std::size_t length) {
                static_cast<std::vector<std::string>*>(context)->emplace_back(progId, length);
            },
            &ids);
    }
    return ids;
}

}  // namespace

std::filesystem::path userDataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative or empty XDG_DATA_HOME is ignored, and an unset or empty HOME gives
    // /tmp/.local/share.
    if (xdg && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "share";
}

std::filesystem::path registryFolder() {
    return userDataFolder() / "component-registry";
}

void writeRegistration(const Registration& r) {
    if (!isSafeProgId(r.progId)) cannotCreate(r.progId, "not a valid identifier");
    std::error_code ec;
    // A failure here is not checked: without the folder the temporary file cannot be opened, and
    // the stream test below reports that.
    std::filesystem::create_directories(registryFolder(), ec);
    const auto path = entryPath(r.progId);
    // A name of this writer's own (process and call), so that registrations racing in one
    // folder never write into each other's temporary file.
    static std::atomic<unsigned> writes{0};
    // For process 4321 the first write of "Ravelin.clsTEA" goes to
    // "Ravelin.clsTEA.class.4321-0.tmp". It lies in the registry folder, so the rename stays
    // within one file system.
    const auto temporary = path.string() + "." + std::to_string(::getpid()) + "-" +
                           std::to_string(writes.fetch_add(1)) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "clsid=" << r.clsid << "\nlibrary=" << r.library.string()
            << "\ndescription=" << r.description << "\n";
        if (!out) {
            std::filesystem::remove(temporary, ec);
            throw Error::standard(errc::kPathFileAccess, text::fromUtf8(temporary));
        }
    }
    // The block above has closed the stream by now. The rename replaces an existing entry in one
    // step, so a reader finds the old entry or the new one, not a mixture.
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        // Saved first, because the remove below overwrites ec.
        const int error = ec.value();
        std::filesystem::remove(temporary, ec);
        throw Error::fromErrno(error, text::fromUtf8(path.string()));
    }
}

void removeRegistration(std::string_view progId) {
    if (!isSafeProgId(progId)) return;
    std::error_code ec;
    // An entry that does not exist is no error, so removing twice does no harm.
    std::filesystem::remove(entryPath(progId), ec);
}

std::optional<Registration> findRegistration(std::string_view progId) {
    if (!isSafeProgId(progId)) return std::nullopt;
    std::string spelled(progId);
    std::ifstream in(entryPath(spelled));
    if (!in) {
        // The entry's file is named as its library spells the identifier.
        const auto names = registeredIdentifiers();
        const auto it = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
            return text::equalIgnoringCase(name, progId);
        });
        if (it == names.end()) return std::nullopt;
        spelled = *it;
        in.open(entryPath(spelled));
        if (!in) return std::nullopt;
    }
    Registration r{spelled, {}, {}, {}};
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const auto key = line.substr(0, eq);
        const auto value = line.substr(eq + 1);
        if (key == "clsid")
            r.clsid = value;
        else if (key == "library")
            r.library = value;
        else if (key == "description")
            r.description = value;
    }
    if (r.clsid.empty() || r.library.empty()) return std::nullopt;
    return r;
}

void registerInProcess(std::string progId, std::function<Dispatch*()> create) {
    state.inProcess.insert_or_assign(std::move(progId), std::move(create));
}

void addFallbackRegistration(Registration registration) {
    auto progId = registration.progId;
    state.fallbacks.insert_or_assign(std::move(progId), std::move(registration));
}

void unregisterInProcess(std::string_view progId) {
    if (const auto it = state.inProcess.find(progId); it != state.inProcess.end()) {
        state.inProcess.erase(it);
    }
}

void addFallbackLibrary(std::filesystem::path library) {
    // Adding a library again keeps its first place in the search order.
    if (std::find(state.fallbackLibraries.begin(), state.fallbackLibraries.end(), library) ==
        state.fallbackLibraries.end()) {
        state.fallbackLibraries.push_back(std::move(library));
    }
}

void removeFallbackLibrary(const std::filesystem::path& library) {
    // Ends only the search for new classes: a library already loaded stays until a sweep finds it
    // unused.
    std::erase(state.fallbackLibraries, library);
}

std::filesystem::path libraryBesideComponentLayer(std::string_view fileName) {
    // Asks the loader which file holds this very function, which is the component layer's library.
    // If it cannot tell, the bare file name is returned.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&libraryBesideComponentLayer), &info) ||
        !info.dli_fname) {
        return std::filesystem::path(fileName);
    }
    std::error_code ec;
    // Resolves symbolic links, so the folder is that of the real file and not of a link to it.
    const auto self = std::filesystem::canonical(info.dli_fname, ec);
    return (ec ? std::filesystem::path(info.dli_fname) : self).parent_path() / fileName;
}

ObjectRef createObject(std::string_view progId) {
    if (const auto it = state.inProcess.find(progId); it != state.inProcess.end()) {
        ObjectRef object(it->second());
        if (!object) cannotCreate(progId, "its in-process class made no object");
        return object;
    }
    auto registration = findRegistration(progId);
    if (!registration) {
        if (const auto fallback = state.fallbacks.find(progId); fallback != state.fallbacks.end())
            registration = fallback->second;
    }
    // A registration that no longer works (its library moved or was removed) gives way to the
    // fallback libraries; only when none of them serves the class is it what the error names.
    std::string brokenRegistration;
    if (registration) {
        std::string why;
        if (LoadedLibrary* lib = loadLibrary(registration->library, why)) {
            if (ClassFactory* factory = factoryFrom(*lib, registration->clsid))
                return createWith(factory, progId);
            why = "it does not serve class id " + registration->clsid;
        }
        brokenRegistration = "the library registered for " + std::string(progId) + ", " +
                             registration->library.string() + ", cannot serve it (" + why +
                             "): " + std::string(adviceFor(progId));
    }
    // Identifiers are checked as registration file names are, before any library sees them.
    if (isSafeProgId(progId)) {
        for (const auto& path : state.fallbackLibraries) {
            std::string why;
            LoadedLibrary* lib = loadLibrary(path, why);
            if (!lib) continue;
            if (ClassFactory* factory = factoryFrom(*lib, std::string(progId)))
                return createWith(factory, progId);
        }
    }
    if (!brokenRegistration.empty()) {
        freeUnusedLibraries();
        cannotCreate(progId, brokenRegistration);
    }
    const auto onOffer = identifiersOnOffer();
    freeUnusedLibraries();
    notRegistered(progId, onOffer);
}

namespace {

ObjectRef createWith(ClassFactory* factory, std::string_view progId) {
    // A failure still releases the factory, which would otherwise keep the library loaded for
    // good; what is thrown on is made here, not by the library about to be unloaded.
    Dispatch* object = nullptr;
    std::optional<Error> failure;
    try {
        // The factory is still held here, so a sweep started by a nested createObject() does not
        // unload the library in the middle of the call. It is released only once the object
        // exists.
        object = factory->createInstance();
    } catch (const Error& e) {
        failure = e;
    } catch (...) {
        failure = Error::standard(errc::kCannotCreateObject, text::fromUtf8(progId));
    }
    factory->release();
    if (failure) {
        freeUnusedLibraries();
        throw *failure;
    }
    if (!object) {
        freeUnusedLibraries();
        cannotCreate(progId, "its library made no object");
    }
    // The deleter is this layer's code, so releasing the last object may unload the library
    // that served it.
    return ObjectRef(object, [](Dispatch* p) {
        // The destructor is the library's code, so it must finish before the sweep may unload it.
        // The sweep covers the libraries of the thread that drops the last reference.
        delete p;
        freeUnusedLibraries();
    });
}

}  // namespace

void freeUnusedLibraries() {
    std::erase_if(state.libraries, [](const LoadedLibrary& lib) {
        // Asked before closing, since the entry point is gone afterwards. Returning true removes
        // the entry along with its handle.
        if (lib.canUnload() != entry::kOk) return false;
        dlclose(lib.handle);
        return true;
    });
}

std::size_t loadedLibraryCount() {
    return state.libraries.size();
}

}  // namespace platform
