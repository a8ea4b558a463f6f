#include "platform/component/TypeInfo.h"

#include <algorithm>

#include "platform/text/AsciiCase.h"

namespace platform {
using text::equalIgnoringCase;

std::optional<DispId> ClassInfo::idOfName(std::string_view name) const {
    for (const auto& m : members) {
        if (equalIgnoringCase(m.name, name)) return m.id;
    }
    for (const auto& e : events) {
        if (equalIgnoringCase(e.name, name)) return e.id;
    }
    return std::nullopt;
}

// The kind is part of the key because a property's read and write forms can share one id.
const MemberInfo* ClassInfo::find(DispId id, MemberKind kind) const {
    for (const auto& m : members) {
        if (m.id == id && m.kind == kind) return &m;
    }
    return nullptr;
}

const MemberInfo* ClassInfo::findByName(std::string_view name, MemberKind kind) const {
    for (const auto& m : members) {
        if (m.kind == kind && equalIgnoringCase(m.name, name)) return &m;
    }
    return nullptr;
}

const EventInfo* ClassInfo::findEvent(DispId id) const {
    for (const auto& e : events) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

std::string_view varTypeName(VarType type) {
    switch (type) {
        case VarType::Empty:
            return "Empty";
        case VarType::Missing:
            return "Missing";
        case VarType::Void:
            return "void";
        case VarType::Variant:
            return "Variant";
        case VarType::Bool:
            return "Boolean";
        case VarType::I16:
            return "Integer";
        case VarType::I32:
            return "Long";
        case VarType::F64:
            return "Double";
        case VarType::Text:
            return "String";
        case VarType::Bytes:
            return "Byte()";
        case VarType::Object:
            return "Object";
        case VarType::Enum:
            return "Enum";
    }
    return "?";
}

std::string_view memberKindName(MemberKind kind) {
    switch (kind) {
        case MemberKind::Method:
            return "method";
        case MemberKind::PropertyGet:
            return "propget";
        case MemberKind::PropertyPut:
            return "propput";
        case MemberKind::PropertyPutRef:
            return "propputref";
    }
    return "?";
}

}  // namespace platform
