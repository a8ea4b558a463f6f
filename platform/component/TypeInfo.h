#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component/Export.h"
#include "platform/component/Variant.h"

namespace platform {

using DispId = std::int32_t;

enum class MemberKind : std::uint8_t { Method, PropertyGet, PropertyPut, PropertyPutRef };

struct ParamInfo {
    std::string name;
    VarType type = VarType::Variant;
    bool optional = false;
    bool byRef = true;
    std::string enumName;  // for VarType::Enum
};

class Dispatch;
// Calls the bound C++ member with the arguments in declared order; omitted ones are Missing.
using Invoker = Variant (*)(Dispatch& self, std::span<Variant* const> args);

struct MemberInfo {
    DispId id = 0;
    MemberKind kind = MemberKind::Method;
    std::string name;
    std::vector<ParamInfo> params;  // for property writes, the value is the last one
    VarType result = VarType::Void;
    Invoker invoke = nullptr;
};

struct EventInfo {
    DispId id = 0;
    std::string name;
    std::vector<ParamInfo> params;
};

struct EnumInfo {
    std::string name;
    std::vector<std::pair<std::string, std::int32_t>> values;
};

// Everything a late-bound host learns of one published class.
struct PLATFORM_EXPORT ClassInfo {
    std::string library;    // "Ravelin"
    std::string className;  // "clsTEA"
    std::vector<MemberInfo> members;
    std::vector<EventInfo> events;
    std::vector<EnumInfo> enums;

    std::string progId() const { return library + "." + className; }
    std::string defaultInterface() const { return "_" + className; }
    std::string eventInterface() const { return "__" + className; }

    // Name lookup ignores case, as automation does.
    std::optional<DispId> idOfName(std::string_view name) const;
    const MemberInfo* find(DispId id, MemberKind kind) const;
    const MemberInfo* findByName(std::string_view name, MemberKind kind) const;
    const EventInfo* findEvent(DispId id) const;
};

PLATFORM_EXPORT std::string_view varTypeName(VarType type);
PLATFORM_EXPORT std::string_view memberKindName(MemberKind kind);

}  // namespace platform
