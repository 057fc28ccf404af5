#include "tracepull/texts.h"

#include <gtest/gtest.h>

using namespace orb;

TEST(Texts, LanguageColumnsAndPlaceholders)
{
    EXPECT_EQ(text(UiLanguage::German, Text::ColumnNumber), u"Nr.");
    EXPECT_EQ(text(UiLanguage::English, Text::ColumnNumber), u"No.");
    EXPECT_EQ(text(UiLanguage::Other, Text::Quit), u"Quit"); // read as English
    EXPECT_EQ(text(UiLanguage::English, Text::CannotConnect), u"Unable to create connection.");
    EXPECT_EQ(withNumber(text(UiLanguage::English, Text::DownloadAborted), 7), u"Data transfer aborted.\nError 7");
    EXPECT_EQ(withText(text(UiLanguage::German, Text::CannotCreateFolder), u"/x/ä/"),
              u"Verzeichnis kann nicht angelegt werden /x/ä/.");
    // A "%s" in the inserted text is not expanded again.
    EXPECT_EQ(withText(u"a %s b %s", u"%s"), u"a %s b %s");
}

TEST(Texts, Utf8ConversionRoundTripsAndRejectsMalformedBytes)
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
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8ToUtf16(c.in), c.out);
    EXPECT_EQ(utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx"); // lone surrogate
}
