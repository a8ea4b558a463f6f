#include <gtest/gtest.h>

#include <string>

#include "platform/text/ControlEscape.h"
#include "platform/text/Unicode.h"

namespace platform::text {
namespace {

TEST(ControlEscape, Utf8ControlsAndBrokenSequencesAreEscaped) {
    const struct {
        std::string in, out;
    } kCases[] = {
        {"plain text", "plain text"},
        {"\x1b]0;owned\x07\x1b[2J", "\\x1B]0;owned\\x07\\x1B[2J"},
        {"tab\tline\nreturn\r", "tab\\x09line\\x0Areturn\\x0D"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7F"},
        {"csi \xc2\x9b"
         "2J",
         "csi \\x9B2J"},  // U+009B, a C1 control, in UTF-8
        {"raw \x9b"
         "2J",
         "raw \\x9B2J"},  // the same byte alone, not UTF-8
        {"\xc2\xa0nbsp \xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80",
         "\xc2\xa0nbsp \xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80"},
        {"overlong \xc0\x8a", "overlong \\xC0\\x8A"},
        {"surrogate \xed\xa0\x80", "surrogate \\xED\\xA0\\x80"},
        {"cut \xe6\x97", "cut \\xE6\\x97"},
        {"too big \xf4\x90\x80\x80", "too big \\xF4\\x90\\x80\\x80"},
        {"", ""},
    };
    for (const auto& c : kCases) EXPECT_EQ(withControlsEscaped(c.in), c.out) << c.in;
}

TEST(ControlEscape, Utf16ControlsAreEscapedAndTheRestPasses) {
    const struct {
        std::u16string in, out;
    } kCases[] = {
        {u"plain text", u"plain text"},
        {u"\x1b]0;owned\x07\x1b[2J", u"\\x1B]0;owned\\x07\\x1B[2J"},
        {u"tab\tline\nreturn\r", u"tab\\x09line\\x0Areturn\\x0D"},
        {std::u16string(u"nul\0end", 7), u"nul\\x00end"},
        {u"del\x7f c1 \x80\x9b\x9f", u"del\\x7F c1 \\x80\\x9B\\x9F"},
        {u"\u00A0nbsp \u00E9 \u65E5 \U0001F600", u"\u00A0nbsp \u00E9 \u65E5 \U0001F600"},
        {u"lone \xD800 half", u"lone \xD800 half"},
        {u"", u""},
    };
    for (const auto& c : kCases) EXPECT_EQ(withControlsEscaped(c.in), c.out) << toUtf8(c.in);
}

// A well-formed text means the same through either face.
TEST(ControlEscape, BothFacesAgreeOnWellFormedText) {
    for (const std::u16string text : {u"a\tb\r\n\x1b[0m\x7f\x85 \u00E9\u65E5\U0001F600", u"x"}) {
        EXPECT_EQ(withControlsEscaped(toUtf8(text)), toUtf8(withControlsEscaped(text)));
    }
}

}  // namespace
}  // namespace platform::text
