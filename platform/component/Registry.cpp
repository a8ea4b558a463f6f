#include "platform/component/Registry.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <system_error>

#include "platform/component/Error.h"
#include "platform/text/Unicode.h"

namespace platform {
namespace {

struct LoadedLibrary {
    std::filesystem::path path;
    void* handle = nullptr;
    entry::GetClassObjectFn getClassObject = nullptr;
    entry::CanUnloadFn canUnload = nullptr;
};

// Module-level data exists once per thread (the apartment model).
struct RegistryState {
    std::map<std::string, std::function<Dispatch*()>, std::less<>> inProcess;
    std::vector<LoadedLibrary> libraries;
    std::map<std::string, Registration, std::less<>> fallbacks;
};
thread_local RegistryState state;

[[noreturn]] void cannotCreate(std::string_view progId) {
    throw Error::standard(errc::kCannotCreateObject, text::fromUtf8(progId));
}

std::filesystem::path entryPath(std::string_view progId) {
    return registryFolder() / (std::string(progId) + ".class");
}

bool isSafeProgId(std::string_view progId) {
    if (progId.empty() || progId.size() > 200) return false;
    for (const char c : progId) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return progId.front() != '.';
}

LoadedLibrary* loadLibrary(const std::filesystem::path& path) {
    for (auto& lib : state.libraries) {
        if (lib.path == path) return &lib;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    LoadedLibrary lib{
        path, handle,
        reinterpret_cast<entry::GetClassObjectFn>(dlsym(handle, entry::kGetClassObject)),
        reinterpret_cast<entry::CanUnloadFn>(dlsym(handle, entry::kCanUnload))};
    if (!lib.getClassObject || !lib.canUnload) {
        dlclose(handle);
        return nullptr;
    }
    state.libraries.push_back(lib);
    return &state.libraries.back();
}

}  // namespace

std::filesystem::path userDataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "share";
}

std::filesystem::path registryFolder() {
    return userDataFolder() / "component-registry";
}

void writeRegistration(const Registration& r) {
    if (!isSafeProgId(r.progId)) cannotCreate(r.progId);
    std::error_code ec;
    std::filesystem::create_directories(registryFolder(), ec);
    const auto path = entryPath(r.progId);
    // A name of this writer's own (process and call), so that registrations racing in one
    // folder never write into each other's temporary file.
    static std::atomic<unsigned> writes{0};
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
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        const int error = ec.value();
        std::filesystem::remove(temporary, ec);
        throw Error::fromErrno(error, text::fromUtf8(path.string()));
    }
}

void removeRegistration(std::string_view progId) {
    if (!isSafeProgId(progId)) return;
    std::error_code ec;
    std::filesystem::remove(entryPath(progId), ec);
}

std::optional<Registration> findRegistration(std::string_view progId) {
    if (!isSafeProgId(progId)) return std::nullopt;
    std::ifstream in(entryPath(progId));
    if (!in) return std::nullopt;
    Registration r{std::string(progId), {}, {}, {}};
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

ObjectRef createObject(std::string_view progId) {
    if (const auto it = state.inProcess.find(progId); it != state.inProcess.end()) {
        ObjectRef object(it->second());
        if (!object) cannotCreate(progId);
        return object;
    }
    auto registration = findRegistration(progId);
    if (!registration) {
        const auto fallback = state.fallbacks.find(progId);
        if (fallback == state.fallbacks.end()) cannotCreate(progId);
        registration = fallback->second;
    }
    LoadedLibrary* lib = loadLibrary(registration->library);
    if (!lib) cannotCreate(progId);

    ClassFactory* factory = nullptr;
    if (lib->getClassObject(registration->clsid.c_str(), &factory) != entry::kOk || !factory) {
        freeUnusedLibraries();
        cannotCreate(progId);
    }
    // A failure still releases the factory, which would otherwise keep the library loaded for
    // good; what is thrown on is made here, not by the library about to be unloaded.
    Dispatch* object = nullptr;
    std::optional<Error> failure;
    try {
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
        cannotCreate(progId);
    }
    // The deleter is this layer's code, so releasing the last object may unload the library
    // that served it.
    return ObjectRef(object, [](Dispatch* p) {
        delete p;
        freeUnusedLibraries();
    });
}

void freeUnusedLibraries() {
    std::erase_if(state.libraries, [](const LoadedLibrary& lib) {
        if (lib.canUnload() != entry::kOk) return false;
        dlclose(lib.handle);
        return true;
    });
}

std::size_t loadedLibraryCount() {
    return state.libraries.size();
}

}  // namespace platform
