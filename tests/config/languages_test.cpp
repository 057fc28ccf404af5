/*
 * Tests the language module. setSystemLanguage picks a row of texts and a code page, and slotText
 * reads a slot of that row. unicodeToSystemText and systemTextToUnicode convert text using the
 * system table for code page 0. A language listener registered on the process stack changes the
 * language from inbound requests. The fixture sets language 1 before each test, and afterwards
 * stops the listener and sets language 1 again, so the global state never carries from one test
 * into the next.
 */
#include "config/languages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/service_client.h"
#include "fieldbus/parameter_record.h"
#include "fieldbus/scheduler.h"

using namespace orb;

namespace {

// Every test starts from the language the process starts with.
class Languages : public ::testing::Test {
protected:
    void SetUp() override { setSystemLanguage(1); }
    void TearDown() override
    {
        stopLanguageListener(processStack());
        setSystemLanguage(1);
    }
};

// The buffer is prefilled with 0x55 so the check for a NUL right after the n returned bytes proves
// the NUL was written. The returned string holds only those n bytes.
std::string toSystem(const std::u16string& text, int size = 64)
{
    std::string buffer(static_cast<size_t>(size), '\x55');
    int n = unicodeToSystemText(text, buffer.data(), size);
    EXPECT_EQ(buffer[static_cast<size_t>(n)], '\0');
    return buffer.substr(0, static_cast<size_t>(n));
}

// Delivers an inbound request to the registered listeners as the stack does.
fieldbus::StackEvent deliver(int16_t service, std::initializer_list<int32_t> integers)
{
    std::vector<int32_t> values(integers);
    ParameterRecord record;
    record.service = service;
    record.integers = values.empty() ? nullptr : values.data();
    record.integerCount = static_cast<int32_t>(values.size());
    fieldbus::StackEvent event;
    event.code = fieldbus::EventCode::InboundRequest;
    event.param = reinterpret_cast<intptr_t>(&record);
    fieldbus::dispatchEvent(processStack(), event);
    return event;
}

} // namespace

TEST_F(Languages, StartsWithTheEnglishTextsAndTheSystemTable)
{
    // Language 1 uses code page 0, which is the system's own table.
    EXPECT_EQ(currentCodePage(), 0);
    EXPECT_STREQ(slotText(TextSlot::Designation), "Designation");
    EXPECT_STREQ(slotText(TextSlot::InvalidValue), "Invalid measured value");
    // Slot indices below 0 or at kTextSlotCount give an empty string, not a null pointer.
    EXPECT_STREQ(slotText(-1), "");
    EXPECT_STREQ(slotText(kTextSlotCount), "");
}

TEST_F(Languages, LanguageCodesSelectTheirRow)
{
    struct Case {
        int32_t code;
        int32_t codePage;
        const char* limitValue;
    } cases[] = {
        {0, 0, "Grenzwert"},      {5, 0, "Valeur limite"}, {3, 0, "Limit value"}, {1035, 1252, "Raja-arvo"},
        {-7, 0, "Limit value"},   {2052, 936, "\274\253\317\336\326\265"},
    };
    for (const auto& c : cases) {
        setSystemLanguage(c.code);
        EXPECT_EQ(currentCodePage(), c.codePage) << c.code;
        EXPECT_STREQ(slotText(TextSlot::LimitValue), c.limitValue) << c.code;
    }
}

TEST_F(Languages, EveryStoredTextReadsBackInItsCharacterSet)
{
    const int32_t codes[] = {0, 1, 5, 6, 7, 8, 9, 10, 11, 12, 1035, 1038, 2052, 1041, 1042};
    for (int32_t code : codes) {
        setSystemLanguage(code);
        // Every slot of every listed language must be non-empty and decode without U+FFFD. The
        // round trip back is checked only for languages on code page 0.
        for (int slot = 0; slot < kTextSlotCount; ++slot) {
            const char* text = slotText(slot);
            ASSERT_NE(*text, '\0') << code << " slot " << slot;
            std::u16string unicode = systemTextToUnicode(text, -1);
            EXPECT_EQ(unicode.find(u'\uFFFD'), std::u16string::npos) << code << " slot " << slot;
            if (currentCodePage() == 0) { // the system table's texts also convert back unchanged
                EXPECT_EQ(toSystem(unicode), text) << code << " slot " << slot;
            }
        }
    }
    setSystemLanguage(0);
    EXPECT_EQ(systemTextToUnicode(slotText(TextSlot::MeasuredVariable), -1), u"Messgr\u00F6\u00DFe");
    setSystemLanguage(8);
    EXPECT_EQ(systemTextToUnicode(slotText(TextSlot::MeasuredVariable), -1), u"M\u011B\u0159en\u00E1 veli\u010Dina");
}

TEST_F(Languages, SystemCharacterTableConvertsBothWays)
{
    EXPECT_EQ(systemTextToUnicode("\x50\x98\x65", 3), u"P\u0159e");
    EXPECT_EQ(toSystem(u"P\u0159e"), "\x50\x98\x65");
    EXPECT_EQ(systemTextToUnicode("\x5B", 1), u"\u0104");
    EXPECT_EQ(toSystem(u"\u0104"), "\x5B");
    EXPECT_EQ(toSystem(u"["), "\x5B");
    EXPECT_EQ(toSystem(u"\u20AC"), "\x80");
    EXPECT_EQ(systemTextToUnicode("\x80\xDF", 2), u"\u20AC\u00DF"); // outside the table: ANSI page
    // The conversion back always uses the system table, whatever the language.
    setSystemLanguage(2052);
    // A character the table lacks comes out here as the byte 0xFF.
    EXPECT_EQ(toSystem(u"\u0159\u4E2D"), "\x98\xFF");
}

TEST_F(Languages, DoubleByteLanguagesRepairTheUnitTexts)
{
    setSystemLanguage(2052);
    // Under the double-byte pages, 0xB0 and 0xB5 in front of ASCII are read as degree and micro
    // signs rather than as lead bytes. Real double-byte characters such as "\xD6\xD0" still
    // decode.
    EXPECT_EQ(systemTextToUnicode("\xB0\x43", 2), u"\u00B0C");
    EXPECT_EQ(systemTextToUnicode("25 \xB5S/cm \xD6\xD0", -1), u"25 \u00B5S/cm \u4E2D");
    setSystemLanguage(1042);
    EXPECT_EQ(systemTextToUnicode("\xB0\x46\xB5\x67", 4), u"\u00B0F\u00B5g");
    setSystemLanguage(1041);
    EXPECT_EQ(systemTextToUnicode("\xB5l", 2), u"\u00B5l");
}

TEST_F(Languages, ConversionsStayWithinTheGivenBounds)
{
    // The length bounds the text even without a NUL behind it.
    const char unterminated[3] = {'a', '\x98', 'b'};
    // A length of 2 stops before 'b', even though the array has no NUL.
    EXPECT_EQ(systemTextToUnicode(unterminated, 2), u"a\u0159");
    EXPECT_EQ(systemTextToUnicode(nullptr, 5), u"");
    setSystemLanguage(1041);
    // A length of 1 keeps only the lead byte, and the result is still exactly one character.
    EXPECT_EQ(systemTextToUnicode("\x93\xFA", 1).size(), 1u); // a cut double-byte character

    std::u16string longText(40, u'x');
    longText[0] = u'\u4E2D';
    std::string written = toSystem(longText, 20);
    // With room for 20 bytes, 19 characters are written and the last byte holds the NUL.
    EXPECT_EQ(written.size(), 19u);
    EXPECT_EQ(written[0], '\xFF');
    char untouched = 'q';
    // A size of 0 writes nothing, not even a NUL.
    EXPECT_EQ(unicodeToSystemText(u"abc", &untouched, 0), 0);
    EXPECT_EQ(untouched, 'q');
    // A size of 1 leaves room only for the NUL.
    EXPECT_EQ(toSystem(u"abc", 1), "");
}

TEST_F(Languages, ListenerFollowsLanguageReportsAndConsumesEveryInboundRequest)
{
    EXPECT_FALSE(isSystemReady()); // not registered
    startLanguageListener(processStack());
    // Registering the listener is not enough; readiness also needs a stack address.
    EXPECT_FALSE(isSystemReady()); // the stack has no address yet

    // Service 6 with two integers sets the language from the first one. An event code of None
    // shows the request was consumed.
    EXPECT_EQ(deliver(6, {5, 0}).code, fieldbus::EventCode::None);
    EXPECT_STREQ(slotText(TextSlot::Alarm), "Alarme");
    deliver(6, {0}); // one integer: ignored
    EXPECT_STREQ(slotText(TextSlot::Alarm), "Alarme");
    // Service 20 changes nothing but is consumed all the same.
    EXPECT_EQ(deliver(20, {0, 0}).code, fieldbus::EventCode::None);
    deliver(6, {3, 0});
    EXPECT_STREQ(slotText(TextSlot::Alarm), "Alarm");

    fieldbus::StackEvent tick;
    tick.code = fieldbus::EventCode::TimerExpired;
    tick.param = 4;
    fieldbus::dispatchEvent(processStack(), tick);
    // Timer events are not inbound requests, so their code stays unchanged.
    EXPECT_EQ(tick.code, fieldbus::EventCode::TimerExpired); // left for others

    stopLanguageListener(processStack());
    deliver(6, {0, 0});
    EXPECT_STREQ(slotText(TextSlot::Alarm), "Alarm"); // no longer listening
}
