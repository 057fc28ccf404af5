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
