#pragma once

#include <array>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "platform/component/Export.h"
#include "platform/component/TypeInfo.h"
#include "platform/component/Variant.h"
#include "platform/component/VariantTraits.h"

namespace platform {

// Late-bound hosts receive every event of an object as its dispatch identifier and arguments;
// what they write into a by-reference argument reaches the raising side.
using EventSink = std::function<void(DispId id, std::span<Variant> args)>;

// The late-bound side of an object's events: the sinks connected to it, each seeing every event.
class PLATFORM_EXPORT EventSource {
public:
    // Connects a sink; the number returned disconnects it.
    int connect(EventSink sink);
    // Disconnects the sink connect returned this number for.
    void disconnect(int cookie);
    // Whether any sink is connected.
    bool hasSinks() const { return !sinks_.empty(); }
    // Hands the event to every sink in turn; what a sink writes into an argument is what the next
    // one sees.
    void raise(DispId id, std::span<Variant> args) const;

private:
    std::vector<std::pair<int, EventSink>> sinks_;
    int nextCookie_ = 1;
};

namespace detail {
template <class T>
struct EventArg {
    using Value = std::remove_cvref_t<T>;
    static Variant pack(const Value& v) { return Variant(v); }
    static void unpack(const Variant& from, T to) {
        // Only reference arguments carry a handler's changes back.
        if constexpr (isWrittenBack<T>) to = VariantTraits<Value>::from(from);
    }
};
}  // namespace detail

// One event of an object, raised synchronously on the caller's thread. C++ hosts connect a
// callable with the event's own signature; late-bound sinks of the object's source see it too.
template <class... Args>
class Event {
public:
    // The event of that dispatch identifier, raised through source as well.
    Event(EventSource& source, DispId id) : source_(source), id_(id) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Connects a handler; the number returned disconnects it.
    int connect(std::function<void(Args...)> handler) {
        handlers_.emplace_back(nextCookie_, std::move(handler));
        return nextCookie_++;
    }
    // Disconnects the handler connect returned this number for.
    void disconnect(int cookie) {
        std::erase_if(handlers_, [cookie](const auto& h) { return h.first == cookie; });
    }
    // Whether any handler or sink would see the event.
    bool connected() const { return !handlers_.empty() || source_.hasSinks(); }
    // The event's dispatch identifier.
    DispId id() const { return id_; }

    void operator()(Args... args) {
        if (!handlers_.empty()) {
            // A handler may connect or disconnect while it runs.
            const auto snapshot = handlers_;
            for (const auto& h : snapshot) h.second(args...);
        }
        if (source_.hasSinks()) {
            std::array<Variant, sizeof...(Args)> packed{detail::EventArg<Args>::pack(args)...};
            source_.raise(id_, packed);
            std::size_t i = 0;
            (detail::EventArg<Args>::unpack(packed[i++], args), ...);
        }
    }

private:
    EventSource& source_;
    DispId id_;
    std::vector<std::pair<int, std::function<void(Args...)>>> handlers_;
    int nextCookie_ = 1;
};

}  // namespace platform
