#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/library/ClassTable.h"
#include "fuzz/FuzzInput.h"
#include "platform/component/Dispatch.h"
#include "platform/component/Error.h"
#include "platform/component/Registry.h"

// The cipher objects as a late-bound host sees them: created by identifier, called by member
// name with variants, their events recorded, their errors checked against the documented ones.
namespace fuzz {

inline platform::ObjectRef makeObject(std::string_view progId) {
    static const bool registered = [] {
        for (const auto& c : ravelin::classTable()) {
            if (c.create) platform::registerInProcess(std::string(c.progId), c.create);
        }
        return true;
    }();
    (void)registered;
    return platform::createObject(progId);
}

inline platform::Variant call(platform::Dispatch& object, std::string_view member,
                              std::vector<platform::Variant>& args) {
    return object.invoke(member, platform::MemberKind::Method, args);
}

inline void putKey(platform::Dispatch& object, std::vector<platform::Variant> args) {
    object.invoke("Key", platform::MemberKind::PropertyPut, args);
}

inline const platform::MemberInfo* member(
    platform::Dispatch& object, std::string_view name,
    platform::MemberKind kind = platform::MemberKind::Method) {
    return object.classInfo().findByName(name, kind);
}

// Every Progress value an object raises, in order.
class ProgressLog {
public:
    explicit ProgressLog(platform::Dispatch& object) {
        object.eventSource().connect(
            [this](platform::DispId id, std::span<platform::Variant> args) {
                FUZZ_CHECK(id == 1 && args.size() == 1);
                values.push_back(args[0].toI32());
            });
    }
    void clear() { values.clear(); }
    // The schedule of a pass that completed: non-decreasing percents within 0..100, closing 100.
    bool completedPass() const {
        if (values.empty() || values.back() != 100) return false;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (values[i] < 0 || values[i] > 100) return false;
            if (i > 0 && values[i] < values[i - 1]) return false;
        }
        return true;
    }

    std::vector<std::int32_t> values;
};

// An error is documented when it carries one of the expected numbers with its conventional
// description, or the library's own number with one of the class's own descriptions.
inline bool documented(const platform::Error& e, std::initializer_list<std::int32_t> general,
                       std::initializer_list<std::u16string_view> own = {}) {
    if (e.number() == platform::kObjectErrorBase) {
        for (const auto d : own) {
            if (e.description() == d) return true;
        }
        return false;
    }
    for (const auto n : general) {
        if (e.number() == n) return e.description() == platform::standardDescription(n);
    }
    return false;
}

}  // namespace fuzz
