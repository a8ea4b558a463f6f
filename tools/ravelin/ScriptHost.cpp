#include "tools/ravelin/ScriptHost.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <new>
#include <ostream>

#include "platform/component/Error.h"
#include "platform/component/Registry.h"
#include "platform/component/Utf8.h"
#include "tools/common/Literal.h"

namespace ravelin::host {

using platform::MemberKind;
using platform::Variant;
using tools::formatError;
using tools::formatLiteral;

namespace {

// No statement needs more; a longer line is a mistake (a data file given as the script, or
// /dev/zero) and is refused before it fills the memory.
constexpr std::size_t kLongestLine = std::size_t{1} << 20;

// The next line without its line break, false at the end of the script. Throws ParseError for a
// line longer than kLongestLine.
bool nextLine(std::istream& script, std::string& line) {
    line.clear();
    std::streambuf& in = *script.rdbuf();
    for (int c = in.sbumpc();; c = in.sbumpc()) {
        // A last line without a line break still counts; an empty rest means the end.
        if (c == std::char_traits<char>::eof()) return !line.empty();
        if (c == '\n') return true;
        // Tested before the byte is added, so a line of exactly 1 MiB is accepted and the next
        // byte is refused.
        if (line.size() == kLongestLine) throw ParseError("longer than 1 MiB");
        line.push_back(static_cast<char>(c));
    }
}

bool namesAKey(std::string_view name) {
    const auto is = [&](std::string_view word) {
        return std::ranges::equal(name, word, [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        });
    };
    return is("key") || is("password");
}

// A text given as a key (a key argument, or the value put into Key) that the class would make
// "?" of is refused, as every surface that takes keys refuses it.
void checkKeys(const platform::MemberInfo& member, const std::vector<Variant>& values) {
    for (std::size_t i = 0; i < values.size() && i < member.params.size(); ++i) {
        if (values[i].type() == platform::VarType::Text && namesAKey(member.params[i].name)) {
            platform::checkKeyFitsCodePage(values[i].toText(), u"ravelin host");
        }
    }
}

}  // namespace

int ScriptHost::run(std::istream& script, std::ostream& diagnostics) {
    std::string line;
    // Counts lines that hold no statement too, so the number in a message matches the script as an
    // editor shows it.
    for (std::size_t number = 1;; ++number) {
        try {
            if (!nextLine(script, line)) break;
            if (const auto statement = parseStatement(line)) execute(*statement);
        } catch (const ParseError& e) {
            // Pushes out earlier results before the message is written to the other stream.
            out_.flush();
            diagnostics << "ravelin host: line " << number << ": " << e.what() << '\n';
            return 2;
        }
        // Flushed after each line, so a program that feeds the script through a pipe can read each
        // answer before it sends more.
        out_.flush();
    }
    return 0;
}

void ScriptHost::execute(const Statement& statement) {
    std::visit([this](const auto& s) { run(s); }, statement);
}

void ScriptHost::run(const NewStatement& s) {
    reportFailure([&] {
        platform::ObjectRef created = platform::createObject(s.progId);
        const platform::ClassInfo& info = created->classInfo();
        // The handler keeps the address of this host, which must therefore stay in place for as
        // long as the object can raise events.
        created->eventSource().connect([this, &info](platform::DispId id, std::span<Variant> args) {
            printEvent(info, id, args);
        });
        // Reached only when creation and connection succeeded; after a failure the name still
        // refers to its earlier object, if it had one.
        objects_.insert_or_assign(s.object, std::move(created));
    });
}

void ScriptHost::run(const SetStatement& s) {
    variables_.insert_or_assign(s.variable, s.value);
}

// A property write may be declared as a put or a put-by-reference; a call invokes a method or
// reads a property.
void ScriptHost::run(const PutStatement& s) {
    invoke(s.object, s.property, {MemberKind::PropertyPut, MemberKind::PropertyPutRef},
           s.arguments);
}

void ScriptHost::run(const CallStatement& s) {
    invoke(s.object, s.member, {MemberKind::Method, MemberKind::PropertyGet}, s.arguments);
}

void ScriptHost::run(const PrintStatement& s) {
    out_ << formatLiteral(variable(s.variable)) << '\n';
}

const platform::ObjectRef& ScriptHost::object(const std::string& name) const {
    const auto it = objects_.find(name);
    if (it == objects_.end()) throw ParseError("unknown object " + name);
    return it->second;
}

Variant& ScriptHost::variable(const std::string& name) {
    const auto it = variables_.find(name);
    if (it == variables_.end()) throw ParseError("variable $" + name + " was never set");
    return it->second;
}

void ScriptHost::invoke(const std::string& objectName, const std::string& memberName,
                        std::initializer_list<MemberKind> kinds,
                        const std::vector<Argument>& arguments) {
    const platform::ObjectRef& target = object(objectName);
    const platform::MemberInfo* member = nullptr;
    for (const MemberKind kind : kinds) {
        if (!member) member = target->classInfo().findByName(memberName, kind);
    }
    std::vector<Variant> values;
    values.reserve(arguments.size());
    for (const auto& a : arguments) {
        if (const auto* l = std::get_if<LiteralArgument>(&a))
            values.push_back(l->value);
        else if (const auto* v = std::get_if<VariableArgument>(&a))
            values.push_back(variable(v->name));
        else
            values.push_back(Variant::missing());
    }
    // What a member wrote before it failed stays written, as for any by-reference argument.
    const auto writeBack = [&] {
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            if (const auto* v = std::get_if<VariableArgument>(&arguments[i])) {
                variables_.insert_or_assign(v->name, std::move(values[i]));
            }
        }
    };
    reportFailure([&] {
        if (!member) throw platform::Error::standard(platform::errc::kNotSupported);
        checkKeys(*member, values);
        Variant result;
        try {
            result = target->invoke(member->id, member->kind, values);
        } catch (...) {
            writeBack();
            throw;
        }
        writeBack();
        if (member->result != platform::VarType::Void) {
            out_ << "result " << formatLiteral(result) << '\n';
        }
    });
}

void ScriptHost::printEvent(const platform::ClassInfo& info, platform::DispId id,
                            std::span<Variant> args) {
    const platform::EventInfo* event = info.findEvent(id);
    out_ << "event " << (event ? event->name : std::to_string(id));
    for (const auto& a : args) out_ << ' ' << formatLiteral(a);
    out_ << '\n';
    // Flushed at once, because an event may come in the middle of a long call, well before the
    // flush that follows the statement.
    out_.flush();
}

// Handles errors of the component platform and lack of memory; any other exception passes through
// to the caller.
void ScriptHost::reportFailure(const std::function<void()>& action) {
    try {
        action();
    } catch (const platform::Error& e) {
        out_ << formatError(e) << '\n';
    } catch (const std::bad_alloc&) {
        out_ << formatError(platform::Error::standard(platform::errc::kOutOfMemory)) << '\n';
    }
}

}  // namespace ravelin::host
