// The literals and statements of the scripting host, read and printed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tools/common/Literal.h"
#include "tools/ravelin/ScriptParser.h"

namespace ravelin::host {
namespace {

using platform::ByteArray;
using platform::Variant;
using namespace tools;

struct Printed {
    Variant value;
    const char* literal;
};

// Each value's one printed form, which reads back to the same value.
TEST(Literal, PrintedFormsReadBackToTheSameValue) {
    const Printed cases[] = {
        {Variant(u"plain text"), "\"plain text\""},
        {Variant(u""), "\"\""},
        {Variant(u"q\"b\\t\tr\rn\n"), "\"q\\\"b\\\\t\\tr\\rn\\n\""},
        {Variant(std::u16string{0x00, 0x1F, 0x7F, 0x80, 0xFF}), "\"\\x00\\x1F\\x7F\\x80\\xFF\""},
        {Variant(std::u16string{0x0100, 0x20AC, 0xD83D, 0xDE00, 0xFFFF}),
         "\"\\u0100\\u20AC\\uD83D\\uDE00\\uFFFF\""},
        {Variant(ByteArray{}), "hex:"},
        {Variant(ByteArray{0x00, 0x0A, 0xAB, 0xFF}), "hex:000AABFF"},
        {Variant(std::int16_t{-32768}), "i16:-32768"},
        {Variant(std::int16_t{32767}), "i16:32767"},
        {Variant(std::int32_t{-2147483647 - 1}), "i32:-2147483648"},
        {Variant(std::int32_t{0}), "i32:0"},
        {Variant(3.0), "f64:3"},
        {Variant(0.5), "f64:0.5"},
        {Variant(0.1), "f64:0.1"},
        {Variant(-0.0), "f64:-0"},
        {Variant(1e21), "f64:1e+21"},
        {Variant(5e-324), "f64:5e-324"},
        {Variant(1.7976931348623157e308), "f64:1.7976931348623157e+308"},
        {Variant(std::numeric_limits<double>::infinity()), "f64:inf"},
        {Variant(true), "bool:true"},
        {Variant(false), "bool:false"},
    };
    // Compares the type and the printed text and not the values themselves, because == would take
    // -0.0 and 0.0 for equal while their texts, f64:-0 and f64:0, differ.
    for (const auto& c : cases) {
        EXPECT_EQ(formatLiteral(c.value), c.literal);
        const Variant back = parseLiteral(c.literal);
        EXPECT_EQ(back.type(), c.value.type()) << c.literal;
        EXPECT_EQ(formatLiteral(back), c.literal);
    }
    // These two stand outside the table: the empty value prints as a word that parseLiteral
    // refuses, and NaN is unequal even to itself, so it is checked with isnan.
    EXPECT_EQ(formatLiteral(Variant()), "empty");
    EXPECT_TRUE(std::isnan(parseLiteral("f64:nan").toF64()));
}

TEST(Literal, InputAcceptsOtherSpellingsOfTheSameValue) {
    // Pairs of what a script may contain and the one form it is printed in. Hexadecimal digits may
    // have either case, a raw tab may stand in a string, and leading zeros do not mean octal:
    // i16:007 is 7. The integer -0 becomes 0, unlike the f64 one, which keeps its sign.
    const std::pair<const char*, const char*> cases[] = {
        {"hex:0a1bCd", "hex:0A1BCD"},
        {"\"\\xe9\\u20ac\"", "\"\\xE9\\u20AC\""},
        {"\"\xC3\xA9\xE2\x82\xAC\"", "\"\\xE9\\u20AC\""},  // UTF-8 in the script
        {"\"\\u0041\\x42\"", "\"AB\""},
        {"\"a b\tc\"", "\"a b\\tc\""},
        {"f64:3.0", "f64:3"},
        {"f64:5E-1", "f64:0.5"},
        {"f64:1e21", "f64:1e+21"},
        {"i32:-0", "i32:0"},
        {"i16:007", "i16:7"},
    };
    for (const auto& [input, printed] : cases) {
        EXPECT_EQ(formatLiteral(parseLiteral(input)), printed) << input;
    }
}

TEST(Literal, MalformedLiteralsAreRefused) {
    // Several entries are one step outside what is accepted: i16:32768 is one past the largest
    // value, hex:ABC has half a byte, and in the entry with the word trailing the backslash takes
    // the closing quote, which leaves the string open. f64:1e999 overflows and is refused,
    // although infinity has a spelling of its own. Type names and truth values must be in lower
    // case.
    for (const char* bad : {"",
                            "abc",
                            "empty",
                            "\"open",
                            "\"",
                            "\"bad \\q escape\"",
                            "\"\\x4\"",
                            "\"\\xG0\"",
                            "\"\\u12\"",
                            "\"trailing\\\"",
                            "hex:ABC",
                            "hex:GG",
                            "hex: 00",
                            "i16:32768",
                            "i16:-32769",
                            "i16:",
                            "i16:+1",
                            "i16:1.0",
                            "i32:2147483648",
                            "i32:0x10",
                            "i32:1e3",
                            "f64:",
                            "f64:1,5",
                            "f64:0x1p3",
                            "f64:1e999",
                            "bool:TRUE",
                            "bool:1",
                            "I32:1",
                            "\"a\"b"}) {
        EXPECT_THROW(parseLiteral(bad), LiteralError) << bad;
    }
}

TEST(Literal, ErrorsPrintNumberAndQuotedDescription) {
    EXPECT_EQ(
        formatError(platform::Error(-2147221504, u"Incorrect size descriptor in TEA decryption")),
        "error -2147221504 \"Incorrect size descriptor in TEA decryption\"");
    EXPECT_EQ(formatError(platform::Error(9, u"Subscript out of range")),
              "error 9 \"Subscript out of range\"");
    // A line break in a description is escaped, so a printed error keeps to one line.
    EXPECT_EQ(formatError(platform::Error(5, u"two\r\nlines")), "error 5 \"two\\r\\nlines\"");
}

TEST(Statement, BlankAndCommentLinesAreSkipped) {
    // No value means there is nothing to run, as opposed to the exception for a malformed line.
    // The lone carriage return is what remains of a blank line in a script with CRLF line ends.
    for (const char* line : {"", "   ", "\t", "# comment", "   # indented comment", "\r"}) {
        EXPECT_FALSE(parseStatement(line).has_value()) << line;
    }
}

TEST(Statement, ArgumentsAreLiteralsVariablesOrOmitted) {
    // The carriage return at the end is not part of the last argument. The dash holds the place of
    // an omitted argument, so the count is 4 and the text after it stays third.
    const auto s = parseStatement("call t DecryptByte $b - \"a \\\"quoted\\\" key\" i32:5\r");
    ASSERT_TRUE(s);
    const auto& call = std::get<CallStatement>(*s);
    EXPECT_EQ(call.object, "t");
    EXPECT_EQ(call.member, "DecryptByte");
    ASSERT_EQ(call.arguments.size(), 4u);
    EXPECT_EQ(std::get<VariableArgument>(call.arguments[0]).name, "b");
    EXPECT_TRUE(std::holds_alternative<OmittedArgument>(call.arguments[1]));
    EXPECT_EQ(std::get<LiteralArgument>(call.arguments[2]).value.toText(), u"a \"quoted\" key");
    EXPECT_EQ(std::get<LiteralArgument>(call.arguments[3]).value.toI32(), 5);

    // Tabs and runs of blanks separate words just as one blank does. The value to be put is the
    // last argument, after the omitted one. The statement is copied out because the optional it
    // comes from is a temporary.
    const auto put = std::get<PutStatement>(*parseStatement("put  tf\tKey - \"k\""));
    EXPECT_EQ(put.property, "Key");
    ASSERT_EQ(put.arguments.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<OmittedArgument>(put.arguments[0]));

    const auto created = std::get<NewStatement>(*parseStatement("new t Ravelin.clsTEA"));
    EXPECT_EQ(created.object, "t");
    EXPECT_EQ(created.progId, "Ravelin.clsTEA");
    EXPECT_EQ(std::get<SetStatement>(*parseStatement("set $b hex:00")).variable, "b");
    EXPECT_EQ(std::get<PrintStatement>(*parseStatement("print $b")).variable, "b");
}

TEST(Statement, MalformedLinesAreRefused) {
    // Keywords must be in lower case, object names cannot begin with a digit or $, and words after
    // a complete statement are refused. The value of set has to be a literal, so neither $c nor a
    // dash will do. A put needs at least a value after the property. A closing quote must be
    // followed by a separator.
    for (const char* line : {"frob t",
                             "New t Ravelin.clsTEA",
                             "new t",
                             "new t Ravelin.clsTEA extra",
                             "new $t Ravelin.clsTEA",
                             "new t Ravelin/clsTEA",
                             "set b hex:00",
                             "set $b",
                             "set $b $c",
                             "set $b -",
                             "set $ hex:",
                             "set $b hex:0",
                             "put t Key",
                             "put t \"Key\" \"k\"",
                             "call t",
                             "call 1t Member",
                             "call t Member \"open",
                             "call t Member \"closed\"glued",
                             "call t Member bare",
                             "print b",
                             "print $b $c",
                             "print"}) {
        // Lines whose only fault is a literal, such as set $b hex:0, are also reported as
        // ParseError, so a caller has one type to catch.
        EXPECT_THROW(parseStatement(line), ParseError) << line;
    }
}

}  // namespace
}  // namespace ravelin::host
