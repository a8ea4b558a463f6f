#include "platform/component/ServerModule.h"

#include <dlfcn.h>

#include "platform/component/Error.h"
#include "platform/text/AsciiCase.h"

namespace platform {

class ServerModule::Factory final : public ClassFactory {
public:
    Factory(const ClassEntry& entry, ServerModule& module) : entry_(entry), module_(module) {
        module_.heldFactories_.fetch_add(1);
    }
    Dispatch* createInstance() override {
        Dispatch* object = entry_.create();
        // Ties the object to the module's live count, which keeps the library loaded after the
        // factory is released.
        object->countIn(&module_.liveObjects_);
        return object;
    }
    void release() override {
        // The count drops before the factory deletes itself, so the caller must not use the
        // pointer again.
        module_.heldFactories_.fetch_sub(1);
        delete this;
    }

private:
    const ClassEntry& entry_;
    ServerModule& module_;
};

ServerModule::ServerModule(std::span<const ClassEntry> classes, const void* anyAddressInLibrary)
    : classes_(classes), anchor_(anyAddressInLibrary) {}

int ServerModule::registerServer() {
    Dl_info info{};
    if (!dladdr(anchor_, &info) || !info.dli_fname) return entry::kRegistrationFailed;
    std::error_code ec;
    // An absolute path, so the entry works from whatever folder a host runs in.
    const auto library = std::filesystem::canonical(info.dli_fname, ec);
    if (ec) return entry::kRegistrationFailed;
    try {
        for (const auto& c : classes_) {
            writeRegistration(
                {std::string(c.progId), std::string(c.clsid), library, std::string(c.description)});
        }
    } catch (const Error&) {
        return entry::kRegistrationFailed;
    }
    return entry::kOk;
}

int ServerModule::unregisterServer() {
    for (const auto& c : classes_) removeRegistration(c.progId);
    return entry::kOk;
}

int ServerModule::getClassObject(const char* clsid, ClassFactory** factory) {
    if (!factory) return entry::kClassNotAvailable;
    *factory = nullptr;
    for (const auto& c : classes_) {
        if (clsid && (c.clsid == clsid || text::equalIgnoringCase(c.progId, clsid))) {
            *factory = new Factory(c, *this);
            return entry::kOk;
        }
    }
    return entry::kClassNotAvailable;
}

void ServerModule::listClasses(entry::EachClassFn each, void* context) const {
    for (const auto& c : classes_) each(context, c.progId.data(), c.progId.size());
}

int ServerModule::canUnloadNow() const {
    return liveObjects_.load() == 0 && heldFactories_.load() == 0 ? entry::kOk : entry::kFalse;
}

void ServerModule::registerInProcess() const {
    for (const auto& c : classes_) platform::registerInProcess(std::string(c.progId), c.create);
}

}  // namespace platform
