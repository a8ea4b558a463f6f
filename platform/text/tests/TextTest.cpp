/*
 * Checks the code page, Unicode and hexadecimal conversions against fixed values and by round
 * trips. Valid input is converted in both directions and must come back unchanged. Input that
 * cannot be represented is checked in one direction only, because its replacement no longer tells
 * what it was.
 */
#include <gtest/gtest.h>

#include "platform/text/CodePage.h"
#include "platform/text/Hex.h"
#include "platform/text/Unicode.h"

namespace platform::text {
namespace {

TEST(CodePage, EveryByteValueSurvivesTheRoundTrip) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    const std::u16string text = fromAnsi(all);
    ASSERT_EQ(text.size(), 256u);
    EXPECT_EQ(toAnsi(text), all);
    // Holds only because the five undefined bytes have characters of their own that map back to
    // them.
    EXPECT_TRUE(fitsAnsi(text));
}

TEST(CodePage, IsWindows1252WithItsUndefinedBytesMappedToThemselves) {
    const std::pair<std::uint8_t, char16_t> map[] = {
        {0x41, u'A'},      {0x80, u'\u20AC'}, {0x81, u'\u0081'}, {0x8A, u'\u0160'},
        {0x8D, u'\u008D'}, {0x8F, u'\u008F'}, {0x90, u'\u0090'}, {0x92, u'\u2019'},
        {0x9D, u'\u009D'}, {0x9F, u'\u0178'}, {0xA0, u'\u00A0'}, {0xE9, u'\u00E9'},
        {0xFF, u'\u00FF'}, {0x00, u'\0'},
    };
    for (const auto& [byte, c] : map) {
        EXPECT_EQ(ansiToChar(byte), c) << int(byte);
        // charToAnsi returns an optional, so a character without a byte compares unequal here,
        // even for byte 0.
        EXPECT_EQ(charToAnsi(c), byte) << int(byte);
    }
}

TEST(CodePage, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    // U+0080 is a C1 control that Windows-1252 does not carry (its byte 80 is the euro sign).
    const std::u16string text = u"a\u0100\u20AC\u4E2D\u0080z\xD83D\xDE00";
    // The conversion works on code units, not characters: the surrogate pair at the end becomes
    // two question marks, and the result has as many bytes as the text has units.
    EXPECT_EQ(toAnsi(text), (Bytes{'a', '?', 0x80, '?', '?', 'z', '?', '?'}));
    EXPECT_FALSE(fitsAnsi(text));
    EXPECT_FALSE(charToAnsi(u'\u0100').has_value());
    EXPECT_TRUE(fitsAnsi(u"plain \u00E9t\u00E9 \u2014 \u20AC5"));
}

TEST(Unicode, ConvertsBetweenUtf8AndUtf16) {
    // The row with an embedded NUL gives its length explicitly, since a plain literal would end at
    // the NUL.
    const std::pair<std::string, std::u16string> cases[] = {
        {"", u""},
        {"plain", u"plain"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},  // U+1F600 as a surrogate pair
        {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},  // U+10FFFF, the last code point
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& [utf8, utf16] : cases) {
        EXPECT_EQ(fromUtf8(utf8), utf16) << utf8;
        EXPECT_EQ(toUtf8(utf16), utf8) << utf8;
    }
}

TEST(Unicode, IllFormedInputBecomesReplacementCharacters) {
    // The number of U+FFFD matters as much as their presence: each malformed sequence here must
    // collapse into one, and the ordinary character after it must survive. The literal "\xFF" is
    // kept apart from "a" because a hexadecimal escape would otherwise take the 'a' as a further
    // digit.
    const std::pair<std::string, std::u16string> fromBadUtf8[] = {
        {"a\x80z", u"a\uFFFDz"},          // stray continuation byte
        {"a\xC3", u"a\uFFFD"},            // truncated at the end
        {"\xE2\x82z", u"\uFFFDz"},        // truncated before an ASCII byte
        {"\xC0\xAF", u"\uFFFD"},          // overlong '/'
        {"\xED\xA0\x80", u"\uFFFD"},      // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD"},  // beyond U+10FFFF
        {"\xFF"
         "a",
         u"\uFFFDa"},  // never a UTF-8 byte
    };
    for (const auto& [utf8, utf16] : fromBadUtf8) EXPECT_EQ(fromUtf8(utf8), utf16);

    // Each unpaired surrogate is replaced by itself, so the reversed pair gives two replacements,
    // each EF BF BD in UTF-8.
    const std::pair<std::u16string, std::string> fromBadUtf16[] = {
        {u"a\xD800z", "a\xEF\xBF\xBDz"},                // lone high surrogate
        {u"\xDC00", "\xEF\xBF\xBD"},                    // lone low surrogate
        {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // pair in the wrong order
        {u"x\xD83D", "x\xEF\xBF\xBD"},                  // high surrogate at the end
    };
    for (const auto& [utf16, utf8] : fromBadUtf16) EXPECT_EQ(toUtf8(utf16), utf8);
}

TEST(Hex, TwoUpperCaseDigitsPerByte) {
    const Bytes bytes{0x00, 0x01, 0x7F, 0x80, 0xAB, 0xFF};
    EXPECT_EQ(toHex(bytes), "00017F80ABFF");
    EXPECT_EQ(toHex16(bytes.data(), bytes.size()), u"00017F80ABFF");
    EXPECT_EQ(toHex(Bytes{}), "");

    Bytes decoded;
    EXPECT_TRUE(fromHex("00017f80AbFF", decoded));
    EXPECT_EQ(decoded, bytes);
    // decoded still holds six bytes from the call before, so this also shows that empty input
    // succeeds and clears old contents.
    EXPECT_TRUE(fromHex("", decoded));
    EXPECT_TRUE(decoded.empty());
    // "0", "ABC" and " 00" fail by their odd length; the others have an even length and fail at a
    // character that is no digit, so neither a "0x" prefix nor a sign is accepted.
    for (const char* bad : {"0", "ABC", "0G", " 00", "0x00", "+1"}) {
        EXPECT_FALSE(fromHex(bad, decoded)) << bad;
    }
    EXPECT_EQ(hexDigitValue('f'), 15);
    // U+FF10 is the full-width zero: only ASCII digits count.
    EXPECT_EQ(hexDigitValue(U'\uFF10'), -1);
}

}  // namespace
}  // namespace platform::text
