/*
 * Tests the user-interface texts: the fixed table read by slot and language, the helpers that fill
 * one %i or %s placeholder, the failure and waiting messages built from a FailureDetail, and the
 * conversion of the system's 8-bit sensor texts. Each case compares whole strings, so any change
 * to a wording or its punctuation must be made here too.
 */
#include "tracepull/texts.h"

#include <gtest/gtest.h>

using namespace orb;

// Every slot of the table has its text in both columns: a row missing or
// left empty shows up here, not as an empty button or a blank message.
TEST(Texts, EverySlotHasATextInBothLanguages)
{
    // Slots are reached by casting every int from 0 up to kTextCount, so the loop relies on the
    // Text values running contiguously from zero.
    for (int id = 0; id < kTextCount; ++id) {
        // The trace names the slot number when an expectation fails.
        SCOPED_TRACE(id);
        EXPECT_FALSE(text(UiLanguage::English, static_cast<Text>(id)).empty());
        EXPECT_FALSE(text(UiLanguage::German, static_cast<Text>(id)).empty());
        // A language with no column of its own gets the English text, slot for slot.
        EXPECT_EQ(text(UiLanguage::Other, static_cast<Text>(id)), text(UiLanguage::English, static_cast<Text>(id)));
    }
}

// Only the first placeholder is filled, and what is inserted is never
// expanded again.
TEST(Texts, PlaceholdersAreFilledOnce)
{
    // The number keeps its minus sign, and the second %i stays as written.
    EXPECT_EQ(withNumber(u"Error %i of %i", -7), u"Error -7 of %i");
    // The inserted "%s" is not filled again, so the result equals the template.
    EXPECT_EQ(withText(u"a %s b %s", u"%s"), u"a %s b %s");
    EXPECT_EQ(withText(u"no placeholder", u"x"), u"no placeholder");
}

// Every failure names the peer and what did not answer, in both languages.
TEST(Texts, FailureTextsInBothLanguages)
{
    // Each field shows up only in the messages that use it: sensor and saved in the value and
    // lost-in-sensor cases, status in the refused ones, and timeoutMs in the unanswered and
    // timed-out ones.
    FailureDetail d;
    d.peer = "10.1.2.3:21373";
    d.sensor = "S02";
    d.timeoutMs = 500000;
    d.status = 7;
    d.saved = 50;
    struct Case {
        Failure failure;
        const char16_t* english;
        const char16_t* german;
    };
    const Case cases[] = {
        {Failure::ConnectNameNotFound, u"10.1.2.3:21373: the name was not found.",
         u"10.1.2.3:21373: Der Name wurde nicht gefunden."},
        {Failure::ConnectRefused, u"10.1.2.3:21373: the connection was refused.",
         u"10.1.2.3:21373: Die Verbindung wurde abgewiesen."},
        {Failure::ConnectTimedOut, u"10.1.2.3:21373: no answer within 500 s.",
         u"10.1.2.3:21373: Keine Antwort innerhalb von 500 s."},
        {Failure::ConnectUnreachable, u"10.1.2.3:21373: the address cannot be reached.",
         u"10.1.2.3:21373: Die Adresse ist nicht erreichbar."},
        {Failure::ListUnanswered, u"No reply from 10.1.2.3:21373 to the sensor list after 500 s.",
         u"Keine Antwort von 10.1.2.3:21373 auf die Anfrage der Sensorliste nach 500 s."},
        {Failure::ListRefused, u"10.1.2.3:21373 refused the sensor list (status 7).",
         u"10.1.2.3:21373 hat die Sensorliste abgelehnt (Status 7)."},
        {Failure::ListUnreadable, u"The sensor list from 10.1.2.3:21373 could not be read.",
         u"Die Sensorliste von 10.1.2.3:21373 ist nicht lesbar."},
        {Failure::BlockUnanswered,
         u"No reply from 10.1.2.3:21373 to the values of S02 after 3 attempts of 500 s; 50 records were saved.",
         u"Keine Antwort von 10.1.2.3:21373 auf die Anfrage der Werte von S02 nach 3 Versuchen zu je 500 s; "
         u"50 Datensätze wurden gespeichert."},
        {Failure::BlockRefused, u"10.1.2.3:21373 refused the values of S02 (status 7); 50 records were saved.",
         u"10.1.2.3:21373 hat die Werte von S02 abgelehnt (Status 7); 50 Datensätze wurden gespeichert."},
        {Failure::BlockUnreadable, u"The values of S02 from 10.1.2.3:21373 could not be read; 50 records were saved.",
         u"Die Werte von S02 von 10.1.2.3:21373 sind nicht lesbar; 50 Datensätze wurden gespeichert."},
        {Failure::RestartUnanswered, u"No reply from 10.1.2.3:21373 to the restart of logging after 500 s.",
         u"Keine Antwort von 10.1.2.3:21373 auf den Neustart der Aufzeichnung nach 500 s."},
        {Failure::RestartRefused, u"10.1.2.3:21373 refused the restart of logging (status 7).",
         u"10.1.2.3:21373 hat den Neustart der Aufzeichnung abgelehnt (Status 7)."},
        {Failure::ConnectionLost, u"The connection to 10.1.2.3:21373 was lost.",
         u"Die Verbindung zu 10.1.2.3:21373 wurde unterbrochen."},
        {Failure::ConnectionLostInSensor, u"The connection to 10.1.2.3:21373 was lost; 50 records of S02 were saved.",
         u"Die Verbindung zu 10.1.2.3:21373 wurde unterbrochen; 50 Datensätze von S02 wurden gespeichert."},
    };
    for (const Case& c : cases) {
        // The trace gives the failure's number, so a mismatch points at its row in the table
        // above.
        SCOPED_TRACE(static_cast<int>(c.failure));
        EXPECT_EQ(failureText(UiLanguage::English, c.failure, d), c.english);
        EXPECT_EQ(failureText(UiLanguage::German, c.failure, d), c.german);
    }
    // Durations are given in milliseconds: 1000000 ms reads as 1000 s, just as the 500000 ms above
    // reads as 500 s, while 300 ms stays in milliseconds.
    EXPECT_EQ(durationText(1000000), "1000 s");
    EXPECT_EQ(durationText(300), "300 ms");
    // A bracketed IPv6 peer is inserted as given, and the text ends with an ellipsis.
    EXPECT_EQ(waitingText(UiLanguage::German, Waiting::Connecting, "[::1]:4000"),
              u"Verbindung zu [::1]:4000 wird hergestellt…");
    EXPECT_EQ(waitingText(UiLanguage::English, Waiting::Block, "h:1", "S02"), u"Waiting for the logger at h:1: values of S02…");
}

// The system's 8-bit texts are shown in its Western code page: 0xDF is ß.
TEST(Texts, SensorTextsAreReadInTheSystemsCodePage)
{
    EXPECT_EQ(sensorTextToUnicode("Au\xDF" "enluft"), u"Außenluft");
    // 0x80 is a control code in Latin-1, so this case fails if the bytes are widened one to one
    // instead of read in the code page.
    EXPECT_EQ(sensorTextToUnicode("\x80 5"), u"€ 5");
}
