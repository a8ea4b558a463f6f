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

// A dispatch identifier: the number of a member or event in its class's type information.
using DispId = std::int32_t;

// What a member of the type information is: a method, or a property's reading, writing or by-
// reference writing member.
enum class MemberKind : std::uint8_t { Method, PropertyGet, PropertyPut, PropertyPutRef };

// One declared parameter of a member or event.
struct ParamInfo {
    // The parameter's published name.
    std::string name;
    // Its automation type.
    VarType type = VarType::Variant;
    // Whether a caller may leave it out (it then receives Missing).
    bool optional = false;
    // Whether it is passed by reference (the member may write back into it).
    bool byRef = true;
    std::string enumName;  // for VarType::Enum
};

class Dispatch;
// Calls the bound C++ member with the arguments in declared order; omitted ones are Missing.
using Invoker = Variant (*)(Dispatch& self, std::span<Variant* const> args);

// One member of a class: a method, or one side of a property.
struct MemberInfo {
    // Its dispatch identifier, shared by the reading and writing sides of a property.
    DispId id = 0;
    // Method, or which side of a property.
    MemberKind kind = MemberKind::Method;
    // Its published name.
    std::string name;
    std::vector<ParamInfo> params;  // for property writes, the value is the last one
    // The automation type of its result (VarType::Void: none).
    VarType result = VarType::Void;
    // The call into the C++ member bound to it.
    Invoker invoke = nullptr;
};

// One event of a class's source interface.
struct EventInfo {
    // Its dispatch identifier.
    DispId id = 0;
    // Its published name.
    std::string name;
    // Its arguments, in order; by-reference ones carry a handler's change back.
    std::vector<ParamInfo> params;
};

// A published enumeration: its name and its constants in declared order.
struct EnumInfo {
    // The enumeration's name (TWOFISHKEYLENGTH).
    std::string name;
    // Each constant's name and value.
    std::vector<std::pair<std::string, std::int32_t>> values;
};

// Everything a late-bound host learns of one published class.
struct PLATFORM_EXPORT ClassInfo {
    std::string library;    // "Ravelin"
    std::string className;  // "clsTEA"
    // The members, in declared order.
    std::vector<MemberInfo> members;
    // The events of the source interface.
    std::vector<EventInfo> events;
    // The enumerations the class publishes.
    std::vector<EnumInfo> enums;

    // The identifier the class is created by: "Ravelin.clsTEA".
    std::string progId() const { return library + "." + className; }
    // The name of its default interface: "_clsTEA".
    std::string defaultInterface() const { return "_" + className; }
    // The name of its event interface: "__clsTEA".
    std::string eventInterface() const { return "__" + className; }

    // Name lookup ignores case, as automation does.
    std::optional<DispId> idOfName(std::string_view name) const;
    // The member of that identifier and kind, or null.
    const MemberInfo* find(DispId id, MemberKind kind) const;
    // The member of that name (in any case) and kind, or null.
    const MemberInfo* findByName(std::string_view name, MemberKind kind) const;
    // The event of that identifier, or null.
    const EventInfo* findEvent(DispId id) const;
};

// The type's name as the type library prints it.
PLATFORM_EXPORT std::string_view varTypeName(VarType type);
// The kind's name as the type library prints it.
PLATFORM_EXPORT std::string_view memberKindName(MemberKind kind);

}  // namespace platform
