/*
 * Checks that the language and decimal-separator settings fall back to their defaults on missing
 * or unusable text, and that the writers store them under the "Settings" keys, including the
 * spelling "DecSeperator".
 */
#include "tracepull/settings.h"

#include <gtest/gtest.h>
#include "platform/memory_profile_store.h"

using namespace orb;

TEST(Settings, StoredValuesReadBackWithTheirDefaults)
{
    struct Case {
        const char* stored; // nullptr: missing
        long language;      // default 1
        long separator;     // default 1
    };
    // Language accepts only 0 or 1 and otherwise gives the default, so "2" reads as 1. The
    // separator maps any whole number other than 1 to 0, so "7" reads as 0, while text that is not
    // a number, such as "x" or "1x", gives the default.
    const Case cases[] = {
        {nullptr, 1, 1}, {"0", 0, 0}, {"1", 1, 1}, {"2", 1, 0}, {"7", 1, 0}, {"x", 1, 1}, {"1x", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "missing");
        MemoryProfileStore profile;
        if (c.stored) {
            profile.writeString("Settings", "Language", c.stored);
            // The same text goes under both keys, so each case checks both readers.
            profile.writeString("Settings", "DecSeperator", c.stored);
        }
        EXPECT_EQ(readLanguageSetting(profile, kLanguageEnglish), c.language);
        EXPECT_EQ(readDecSeparatorSetting(profile, kDecimalComma), c.separator);
    }
}

TEST(Settings, WrittenUnderTheirOwnNames)
{
    MemoryProfileStore profile;
    writeLanguageSetting(profile, kLanguageGerman);
    writeDecSeparatorSetting(profile, kDecimalComma);
    writeTransferFolder(profile, "/data/x/");
    EXPECT_EQ(profile.readString("Settings", "Language", ""), "0");
    EXPECT_EQ(profile.readString("Settings", "DecSeperator", ""), "1");
    EXPECT_EQ(readTransferFolder(profile, "/default/"), "/data/x/");
    EXPECT_EQ(readTransferFolder(MemoryProfileStore(), "/default/"), "/default/");
    // The default folder appends "/DataTransfer/" to the given home: "/home/u" becomes
    // "/home/u/DataTransfer/".
    EXPECT_EQ(defaultTransferFolder("/home/u"), "/home/u/DataTransfer/");
    EXPECT_EQ(uiLanguage(defaultLanguageSetting(true)), UiLanguage::German);
    EXPECT_EQ(uiLanguage(defaultLanguageSetting(false)), UiLanguage::English);
}
