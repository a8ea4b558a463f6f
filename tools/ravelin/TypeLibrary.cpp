/*
 * Prints the type information of classes as an indented text listing. printTypeLibrary writes the
 * library's name once and then hands each class to printClass, which lists its members, events and
 * enumerations through the small formatting helpers. It reads only the ClassInfo objects it is
 * given, which must stay alive during the call.
 */
#include "tools/ravelin/TypeLibrary.h"

#include <cstdio>
#include <ostream>
#include <string>

namespace ravelin::cli {
namespace {

using platform::ParamInfo;
using platform::VarType;

// The cast shows a negative identifier by its bit pattern: -4 becomes 0xFFFFFFFC. With its
// terminator the text takes 11 characters of the 16.
std::string hexId(platform::DispId id) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(id));
    return buffer;
}

// An enumeration is shown by its own name, since the type alone would not say which one it is.
std::string typeName(VarType type, const std::string& enumName) {
    return type == VarType::Enum ? enumName : std::string(platform::varTypeName(type));
}

// Optional ByRef Key As String
std::string parameters(const std::vector<ParamInfo>& params) {
    std::string out = "(";
    for (std::size_t i = 0; i < params.size(); ++i) {
        const ParamInfo& p = params[i];
        if (i > 0) out += ", ";
        if (p.optional) out += "Optional ";
        out += p.byRef ? "ByRef " : "ByVal ";
        out += p.name + " As " + typeName(p.type, p.enumName);
    }
    return out + ")";
}

void printClass(std::ostream& out, const platform::ClassInfo& info) {
    out << "class " << info.progId() << '\n';
    out << "  interface " << info.defaultInterface() << " (default)\n";
    for (const auto& m : info.members) {
        out << "    " << hexId(m.id) << ' ' << platform::memberKindName(m.kind) << ' ' << m.name
            << parameters(m.params);
        // A member without a result gets no As part.
        if (m.result != VarType::Void) out << " As " << platform::varTypeName(m.result);
        out << '\n';
    }
    if (!info.events.empty()) {
        out << "  interface " << info.eventInterface() << " (events)\n";
        for (const auto& e : info.events) {
            out << "    " << hexId(e.id) << " event " << e.name << parameters(e.params) << '\n';
        }
    }
    for (const auto& e : info.enums) {
        out << "  enum " << e.name << '\n';
        for (const auto& [name, value] : e.values) out << "    " << name << " = " << value << '\n';
    }
}

}  // namespace

void printTypeLibrary(std::ostream& out, std::span<const platform::ClassInfo* const> classes) {
    for (std::size_t i = 0; i < classes.size(); ++i) {
        // The heading is taken from the first class, so the classes are expected to share one
        // library; an empty span prints nothing.
        if (i == 0) out << "library " << classes[i]->library << "\n";
        out << '\n';
        printClass(out, *classes[i]);
    }
}

}  // namespace ravelin::cli
