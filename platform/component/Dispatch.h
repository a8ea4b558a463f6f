#pragma once

#include <atomic>
#include <span>
#include <string_view>

#include "platform/component/Events.h"
#include "platform/component/Export.h"
#include "platform/component/TypeInfo.h"
#include "platform/component/Variant.h"

namespace platform {

// The base of every published object: its type information, late-bound calls and its events.
// C++ hosts reach the same object through its default interface (a class derived from this one).
class PLATFORM_EXPORT Dispatch {
public:
    Dispatch() = default;
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;
    virtual ~Dispatch();

    // The class's type information: its members, events and enumerations.
    virtual const ClassInfo& classInfo() const = 0;

    // The object as the named interface ("_clsTEA"), or null when it does not offer it.
    virtual void* queryInterface(std::string_view interfaceName);

    // Arguments in declared order (for a property write: its arguments, then the value); the
    // ones a by-reference parameter rewrites are written back into the caller's variants.
    Variant invoke(DispId id, MemberKind kind, std::span<Variant> args);
    // The same, the member named in any case; error 438 when the class has no such member.
    Variant invoke(std::string_view name, MemberKind kind, std::span<Variant> args);

    // The object's events, for late-bound sinks.
    EventSource& eventSource() { return events_; }

    // Set by the serving library's factory, so that it can tell when no object is left.
    void countIn(std::atomic<int>* liveObjects);

private:
    EventSource events_;
    std::atomic<int>* liveObjects_ = nullptr;
};

// The base of a published class that implements the C++ interface I (a Dispatch that names
// itself with I::kInterfaceName): the object answers for I as well, and for whatever the
// interfaces I derives from answer for (PatternCipher below _clsTEA, say).
template <class I>
class Implements : public I {
public:
    // Answers for I, then for what I's own bases answer for.
    void* queryInterface(std::string_view interfaceName) override {
        if (interfaceName == I::kInterfaceName) return static_cast<I*>(this);
        return I::queryInterface(interfaceName);
    }
};

// The object as the C++ interface I (which names itself with I::kInterfaceName), or null.
template <class I>
I* queryInterface(Dispatch& object) {
    return static_cast<I*>(object.queryInterface(I::kInterfaceName));
}
// The same for an object reference; null for a null reference.
template <class I>
I* queryInterface(const ObjectRef& object) {
    return object ? queryInterface<I>(*object) : nullptr;
}

}  // namespace platform
