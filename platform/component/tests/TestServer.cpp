// A small component library for the registry tests: created by identifier through its
// registration entries, which load it, and unloaded again when its last object goes.
#include "platform/component/ClassBuilder.h"
#include "platform/component/Error.h"
#include "platform/component/ServerModule.h"

namespace {

class Counter final : public platform::Dispatch {
public:
    // Increments before returning, so a new object's first call gives 1. The count belongs to the
    // object and starts over with each one.
    std::int32_t Next() { return ++count_; }
    void Fail() { throw platform::Error(platform::kObjectErrorBase, u"Counter failed on purpose"); }

    const platform::ClassInfo& classInfo() const override {
        static const platform::ClassInfo info = platform::ClassBuilder("TestServer", "Counter")
                                                    .method<&Counter::Next>("Next")
                                                    .method<&Counter::Fail>("Fail")
                                                    .build();
        return info;
    }

private:
    std::int32_t count_ = 0;
};

// Throws before any object exists, so the caller has nothing to release, only the error to pass
// on.
platform::Dispatch* createFailing() {
    throw platform::Error(platform::kObjectErrorBase, u"This class cannot be made",
                          u"TestServer.Failing");
}

// The registry tests repeat these identifiers and ids as literals, so a change here has to be made
// there too.
constexpr platform::ClassEntry kClasses[] = {
    {"TestServer.Counter", "5d0c6a7e-0000-4000-8000-000000000001", "Counts",
     &platform::createInstanceOf<Counter>},
    {"TestServer.Failing", "5d0c6a7e-0000-4000-8000-000000000002", "Throws when made",
     &createFailing},
};

// Only its address is used: it gives the module a location inside this library.
int anchor;
platform::ServerModule module(kClasses, &anchor);

}  // namespace

PLATFORM_COMPONENT_ENTRY_POINTS(module)
