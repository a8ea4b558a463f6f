// The host-script language on arbitrary lines: each line parses to nothing (blank or comment),
// to a statement, or fails with a ParseError whose message shows no control character; no other
// failure gets out. A parsed statement written back in canonical form parses to the same
// statement, and every literal prints as printable ASCII that reads back to the same value.
#include <cmath>
#include <string>
#include <string_view>

#include "fuzz/FuzzInput.h"
#include "tools/common/Literal.h"
#include "tools/ravelin/ScriptParser.h"

namespace {

using namespace ravelin::host;
using namespace tools;
using platform::Variant;

bool printable(std::string_view s) {
    for (const unsigned char c : s) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

bool sameValue(const Variant& a, const Variant& b) {
    if (a.type() == Variant::Type::F64 && b.type() == Variant::Type::F64) {
        const double x = a.toF64(), y = b.toF64();
        if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
        return x == y && std::signbit(x) == std::signbit(y);
    }
    return a == b;
}

// The one spelling of a value, and it reads back as the value.
std::string canonical(const Variant& value) {
    const std::string text = formatLiteral(value);
    FUZZ_CHECK(printable(text));
    const Variant back = parseLiteral(text);
    FUZZ_CHECK(sameValue(back, value));
    FUZZ_CHECK(formatLiteral(back) == text);
    return text;
}

std::string canonical(const Argument& a) {
    if (const auto* l = std::get_if<LiteralArgument>(&a)) return canonical(l->value);
    if (const auto* v = std::get_if<VariableArgument>(&a)) return "$" + v->name;
    return "-";
}

std::string canonical(const std::vector<Argument>& args) {
    std::string out;
    for (const auto& a : args) out += " " + canonical(a);
    return out;
}

std::string canonical(const Statement& s) {
    struct Writer {
        std::string operator()(const NewStatement& n) { return "new " + n.object + " " + n.progId; }
        std::string operator()(const SetStatement& n) {
            return "set $" + n.variable + " " + canonical(n.value);
        }
        std::string operator()(const PutStatement& n) {
            return "put " + n.object + " " + n.property + canonical(n.arguments);
        }
        std::string operator()(const CallStatement& n) {
            return "call " + n.object + " " + n.member + canonical(n.arguments);
        }
        std::string operator()(const PrintStatement& n) { return "print $" + n.variable; }
    };
    return std::visit(Writer{}, s);
}

void checkLine(std::string_view line) {
    std::optional<Statement> statement;
    try {
        statement = parseStatement(line);
    } catch (const ParseError& e) {
        FUZZ_CHECK(printable(e.what()));
        return;
    }
    if (!statement) return;
    const std::string written = canonical(*statement);
    std::optional<Statement> again;
    try {
        again = parseStatement(written);
    } catch (const ParseError&) {
        FUZZ_CHECK(!"the canonical form of a statement parses");
    }
    FUZZ_CHECK(again && canonical(*again) == written);
}

void checkLiteral(std::string_view token) {
    try {
        canonical(parseLiteral(token));
    } catch (const LiteralError& e) {
        FUZZ_CHECK(printable(e.what()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view script(reinterpret_cast<const char*>(bytes), size);
    std::size_t start = 0;
    while (start <= script.size()) {
        const std::size_t end = std::min(script.find('\n', start), script.size());
        const std::string_view line = script.substr(start, end - start);
        checkLine(line);
        checkLiteral(line);
        start = end + 1;
    }
    return 0;
}
