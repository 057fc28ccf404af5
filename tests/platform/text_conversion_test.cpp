#include "platform/text_conversion.h"

#include <gtest/gtest.h>

using namespace orb;

TEST(TextConversion, Utf8RoundTripsAndEachMalformedSequenceBecomesOneReplacement)
{
    const std::string good = "Übertragungsstörung \xF0\x9F\x98\x80 €";
    EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(good)), good);
    struct Case {
        std::string in;
        std::u16string out;
    };
    const Case cases[] = {
        {"a\xC3", u"a\uFFFD"},                 // cut short at the end
        {"\x80x", u"\uFFFDx"},                 // lone continuation byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},         // overlong "/"
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
        {"\xFF", u"\uFFFD"},
        {"\xE2\x82x", u"\uFFFDx"},            // a cut three-byte sequence is one character
        {"\xF0\x9F\x98", u"\uFFFD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8ToUtf16(c.in), c.out);
    EXPECT_EQ(utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx"); // lone surrogate
}

TEST(TextConversion, SystemTableMapsBothWaysAndLeavesTheRestToTheCaller)
{
    struct Case {
        uint8_t code;
        char16_t character;
    };
    const Case cases[] = {{0x5B, u'\u0104'}, {0x98, u'\u0159'}, {0xFE, u'\u017A'}, {0xDC, u'\u00DC'}};
    for (const Case& c : cases) {
        char16_t character = 0;
        uint8_t code = 0;
        EXPECT_TRUE(systemCharacterOf(c.code, character));
        EXPECT_EQ(character, c.character);
        EXPECT_TRUE(systemCodeOf(c.character, code));
        EXPECT_EQ(code, c.code);
    }
    char16_t character = 0;
    uint8_t code = 0;
    EXPECT_FALSE(systemCharacterOf('A', character)); // plain ASCII is not listed
    EXPECT_FALSE(systemCharacterOf(0xB0, character)); // the degree sign comes from the code page
    EXPECT_FALSE(systemCodeOf(u'[', code));
}
