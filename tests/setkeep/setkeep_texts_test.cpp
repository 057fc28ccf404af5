// The configuration tool's text table: one row per slot in both languages,
// and a path or number put in place of the first "%s" only.
#include "setkeep/texts.h"

#include <gtest/gtest.h>
#include <string>

using namespace orb;

// A row missing or out of step with the slots shows up as an empty text.
TEST(SetkeepTexts, EverySlotHasATextInBothLanguages)
{
    for (int slot = 0; slot <= static_cast<int>(UiText::OldFileNote); ++slot) {
        SCOPED_TRACE(slot);
        const auto id = static_cast<UiText>(slot);
        EXPECT_NE(std::u16string(uiText(id, UiLanguage::English)), u"");
        EXPECT_NE(std::u16string(uiText(id, UiLanguage::German)), u"");
        EXPECT_EQ(std::u16string(uiText(id, UiLanguage::Other)), uiText(id, UiLanguage::English));
    }
}

TEST(SetkeepTexts, InsertsIntoTheFirstPlaceholderOnly)
{
    EXPECT_EQ(uiText(UiText::LoadedFrom, UiLanguage::German, u"/a/%s.cfg"), u"Einstellungen von /a/%s.cfg");
    EXPECT_EQ(uiText(UiText::RecordsRead, UiLanguage::English, u"12"), u"12 records read");
    EXPECT_EQ(uiText(UiText::FileCorrupted, UiLanguage::English, u"x"), u"Configuration data is corrupted");
    EXPECT_EQ(pageFooter(UiLanguage::German, 12), u"Seite 12");
}
