/*
 * Turns one line of a host script into a typed statement. parseStatement sorts out blank lines and
 * comments, cuts the rest into tokens, and lets the first token choose the form. Small converters
 * then check each token and build the statement's fields from it. Tokens are views into the
 * caller's line, so names are copied into strings before the statement leaves. A line that breaks
 * a rule ends in malformed, which throws ParseError.
 */
#include "tools/ravelin/ScriptParser.h"

#include "tools/common/Literal.h"

namespace ravelin::host {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The ranges are spelled out, so the locale has no say and a byte outside ASCII is refused.
bool isNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9');
}

bool isName(std::string_view s) {
    if (s.empty() || !isNameStart(s.front())) return false;
    for (const char c : s) {
        if (!isNameChar(c)) return false;
    }
    return true;
}

// Looser than isName: a digit may lead, and dots and hyphens may follow, as in Ravelin.clsTEA.
// Whether such a class exists is not checked here.
bool isProgId(std::string_view s) {
    if (s.empty() || s.front() == '.') return false;
    for (const char c : s) {
        if (!isNameChar(c) && c != '.' && c != '-') return false;
    }
    return true;
}

[[noreturn]] void malformed(std::string message) {
    throw ParseError(std::move(message));
}

std::string quoted(std::string_view token) {
    return tools::shownToken(token, true);
}

// Blank-separated tokens; a quoted text is one token, blanks and escaped quotes included.
std::vector<std::string_view> tokenize(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && isBlank(line[i])) ++i;
        // Trailing blanks end here, so an empty token is never pushed; argument relies on that
        // when it reads front().
        if (i == line.size()) return tokens;
        std::size_t end = i;
        if (line[i] == '"') {
            // The length counts both quotes: for "a b" it is 5, which puts end just past the
            // closing quote.
            const std::size_t length = tools::quotedTextLength(line.substr(i));
            if (length == std::string_view::npos) malformed("a text needs its closing quote");
            end = i + length;
            // Without this check "a"b would pass as two tokens.
            if (end < line.size() && !isBlank(line[end])) {
                malformed("a blank must follow the closing quote of a text");
            }
        } else {
            while (end < line.size() && !isBlank(line[end])) ++end;
        }
        tokens.push_back(line.substr(i, end - i));
        i = end;
    }
}

std::string objectName(std::string_view token) {
    if (!isName(token)) malformed("bad object name " + quoted(token));
    return std::string(token);
}

std::string memberName(std::string_view token) {
    if (!isName(token)) malformed("bad member name " + quoted(token));
    return std::string(token);
}

std::string variableName(std::string_view token) {
    if (token.size() < 2 || token.front() != '$' || !isName(token.substr(1))) {
        malformed("bad variable " + quoted(token) + " (variables are written $NAME)");
    }
    return std::string(token.substr(1));
}

// Literal errors become ParseError, so one exception type covers every malformed line.
platform::Variant literal(std::string_view token) {
    try {
        return tools::parseLiteral(token);
    } catch (const tools::LiteralError& e) {
        malformed(e.what());
    }
}

Argument argument(std::string_view token) {
    // Only the bare dash means omitted; a quoted "-" starts with its quote and becomes a text
    // literal.
    if (token == "-") return OmittedArgument{};
    if (token.front() == '$') return VariableArgument{variableName(token)};
    return LiteralArgument{literal(token)};
}

std::vector<Argument> arguments(const std::vector<std::string_view>& tokens, std::size_t first) {
    std::vector<Argument> args;
    for (std::size_t i = first; i < tokens.size(); ++i) args.push_back(argument(tokens[i]));
    return args;
}

void expectCount(const std::vector<std::string_view>& tokens, std::size_t count,
                 std::string_view form) {
    if (tokens.size() != count) malformed("expected " + std::string(form));
}

}  // namespace

std::optional<Statement> parseStatement(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // scripts saved with CRLF
    const auto first = line.find_first_not_of(" \t");
    // A # opens a comment only as the first character that is not blank; further on it belongs to
    // a token.
    if (first == std::string_view::npos || line[first] == '#') return std::nullopt;

    // A character that is not blank was found above, so there is at least one token and front() is
    // valid.
    const auto tokens = tokenize(line);
    const std::string_view keyword = tokens.front();
    if (keyword == "new") {
        expectCount(tokens, 3, "new OBJ PROGID");
        if (!isProgId(tokens[2])) malformed("bad class identifier " + quoted(tokens[2]));
        return NewStatement{objectName(tokens[1]), std::string(tokens[2])};
    }
    if (keyword == "set") {
        expectCount(tokens, 3, "set $VAR VALUE");
        return SetStatement{variableName(tokens[1]), literal(tokens[2])};
    }
    if (keyword == "put") {
        // Four tokens are the least: put, object, property and value. In put c Key "a" 1 the
        // arguments start at index 3, and the last of them is the value.
        if (tokens.size() < 4) malformed("expected put OBJ PROPERTY [ARG...] VALUE");
        return PutStatement{objectName(tokens[1]), memberName(tokens[2]), arguments(tokens, 3)};
    }
    if (keyword == "call") {
        if (tokens.size() < 3) malformed("expected call OBJ MEMBER [ARG...]");
        return CallStatement{objectName(tokens[1]), memberName(tokens[2]), arguments(tokens, 3)};
    }
    if (keyword == "print") {
        expectCount(tokens, 2, "print $VAR");
        return PrintStatement{variableName(tokens[1])};
    }
    malformed("unknown statement " + quoted(keyword));
}

}  // namespace ravelin::host
