#pragma once

#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <string>

#include "platform/component/Dispatch.h"
#include "tools/ravelin/ScriptParser.h"

namespace ravelin::host {

// Runs host scripts the way an automation host would: objects are created by identifier and
// driven only through their type information and late-bound calls, so every class that can
// be created is served without the host knowing it. Events, results and errors are printed as
// they happen; an error does not stop the script.
class ScriptHost {
public:
    explicit ScriptHost(std::ostream& out) : out_(out) {}

    // Returns the exit status: 0, or 2 when a malformed line stopped the script (its line
    // number and the reason go to `diagnostics`).
    int run(std::istream& script, std::ostream& diagnostics);

    // Throws ParseError for an unknown object or a variable that was never set.
    void execute(const Statement& statement);

private:
    void run(const NewStatement& s);
    void run(const SetStatement& s);
    void run(const PutStatement& s);
    void run(const CallStatement& s);
    void run(const PrintStatement& s);

    const platform::ObjectRef& object(const std::string& name) const;
    platform::Variant& variable(const std::string& name);
    // Looks the member up as the first of `kinds` that the class has, resolves the arguments,
    // makes the call, and writes what the member left in by-reference arguments back into
    // their variables, also when the call failed.
    void invoke(const std::string& objectName, const std::string& memberName,
                std::initializer_list<platform::MemberKind> kinds,
                const std::vector<Argument>& arguments);
    void printEvent(const platform::ClassInfo& info, platform::DispId id,
                    std::span<platform::Variant> args);
    void reportFailure(const std::function<void()>& action);

    std::ostream& out_;
    std::map<std::string, platform::ObjectRef, std::less<>> objects_;
    std::map<std::string, platform::Variant, std::less<>> variables_;
};

}  // namespace ravelin::host
