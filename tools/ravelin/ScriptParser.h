#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/component/Variant.h"

// The statements of the scripting host, one a line:
//   new OBJ PROGID | set $VAR LITERAL | put OBJ PROPERTY [ARG...] VALUE | call OBJ MEMBER [ARG...]
//   | print $VAR
// Parsing knows nothing of objects or variables that exist; the host checks those when it runs.
namespace ravelin::host {

class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A literal travels as a temporary, a variable by reference, and `-` leaves an optional
// argument out.
struct LiteralArgument {
    platform::Variant value;
};
struct VariableArgument {
    std::string name;  // without the '$'
};
struct OmittedArgument {};
using Argument = std::variant<LiteralArgument, VariableArgument, OmittedArgument>;

struct NewStatement {
    std::string object;
    std::string progId;
};
struct SetStatement {
    std::string variable;
    platform::Variant value;
};
struct PutStatement {
    std::string object;
    std::string property;
    std::vector<Argument> arguments;  // the property's own arguments, then the value
};
struct CallStatement {
    std::string object;
    std::string member;
    std::vector<Argument> arguments;
};
struct PrintStatement {
    std::string variable;
};
using Statement =
    std::variant<NewStatement, SetStatement, PutStatement, CallStatement, PrintStatement>;

// Nothing for a blank line or a comment; throws ParseError for a malformed line.
std::optional<Statement> parseStatement(std::string_view line);

}  // namespace ravelin::host
