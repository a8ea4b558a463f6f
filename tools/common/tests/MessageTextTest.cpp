// What the commands let through to a terminal: plain text, and the input echoed in messages.
#include <gtest/gtest.h>

#include <string>

#include "tools/common/Literal.h"
#include "tools/common/PlainText.h"

namespace tools {
namespace {

bool plain(std::string_view s) {
    return isPlainText(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

TEST(PlainText, IsValidUtf8WithoutControlsButTabAndLineBreaks) {
    const std::pair<const char*, bool> cases[] = {
        {"", true},
        {"line one\r\nline\ttwo\n", true},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x91", true},  // two, three and four bytes
        {"bell\x07", false},
        {"\x1B[2J", false},
        {"del\x7F", false},
        {"\xC2\x9B"
         "2J",
         false},                      // a C1 control, encoded
        {"caf\xC3", false},           // cut in the middle of a character
        {"\xC0\xAF", false},          // an overlong form
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // beyond Unicode
        {"\xFF", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(plain(text), expected) << text;
        // The same answer for the text fed a byte at a time, characters cut across pieces.
        PlainTextCheck check;
        for (const char c : std::string_view(text)) {
            check.feed(std::span(reinterpret_cast<const std::uint8_t*>(&c), 1));
        }
        EXPECT_EQ(check.plain(), expected) << text;
    }
    EXPECT_FALSE(plain(std::string("nul\0", 4)));
}

TEST(PlainText, BytesThatCanStandInItAreThoseOfSomePlainText) {
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        // Some plain text holds the byte: alone, as a lead byte, or as a continuation byte.
        const char c = char(b);
        const bool somewhere = plain(std::string{c}) || plain(std::string{'\xC3', c}) ||
                               plain(std::string{c, '\xA0'}) ||
                               plain(std::string{c, '\xA0', '\x80'}) ||
                               plain(std::string{c, '\x80', '\x80'}) ||
                               plain(std::string{c, '\x90', '\x80', '\x80'}) ||
                               plain(std::string{c, '\x80', '\x80', '\x80'});
        EXPECT_EQ(canBeInPlainText(byte), somewhere) << b;
    }
}

TEST(MessageText, NamesAreShownWholeAndTokensCut) {
    const std::string longPath = "/home/user/" + std::string(200, 'd') + "/caf\xC3\xA9.txt";
    EXPECT_EQ(shownName(longPath), longPath);
    EXPECT_EQ(shownName("two\nlines"), "\"two\\nlines\"");
    EXPECT_EQ(shownName("\x1B]0;title\x07"), "\"\\x1B]0;title\\x07\"");

    EXPECT_EQ(shownToken("hex:0A"), "hex:0A");
    EXPECT_EQ(shownToken("hex:0A", true), "\"hex:0A\"");
    const std::string token = "\xC3\xA9" + std::string(100, 'x');  // cut after 64 bytes
    EXPECT_EQ(shownToken(token), "\"\\xE9" + std::string(62, 'x') + "\"... (102 bytes)");
}

}  // namespace
}  // namespace tools
