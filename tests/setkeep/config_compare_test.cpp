/*
 * Checks how two settings configurations are compared: text fragments in the controller's report
 * format are joined into reports, and each report is paired with a record image as a UTF-16
 * LoadedConfig. The comparison is then rendered as English lines or as JSON. Every case starts
 * from kBase and changes one thing, using replaced, so each expected line traces back to one edit.
 * parseReport is also checked directly for how it splits a report into blocks keyed by kind,
 * number and channel.
 */
#include "setkeep/config_compare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text_conversion.h"

using namespace orb;

namespace {

// LoadedConfig holds UTF-16, so report fragments written as UTF-8 literals (with ü, ö, ß) are
// converted here before use.
std::u16string u16(const std::string& utf8) { return utf8ToUtf16(utf8); }

// Converts the rendered lines back to UTF-8 so that the expected values can be written as plain
// literals and printed by gtest.
std::string u8(const std::u16string& text) { return utf16ToUtf8(text); }

// With the date and time lines that dated appends, this is the controller block; parseReport still
// expects that block to hold three lines.
const std::string kController = "System Controller Type: ORB Zentrale ZS 463\r\n"
                                "System Controller Serial no.: 04630815\r\n"
                                "System Controller Version: 3.07\r\n";

// Each component starts with an empty line and then its heading; "S01" is read back as Sensor
// number 0, so numbers count from zero.
const std::string kSensor1 = "\r\nS01 Gaswarnsensor GS 10 CO Einfahrt Nord\r\n"
                             "Software version: 1.05\r\n"
                             "Messbereich: 300 ppm\r\n"
                             "Voralarm: 30.0 ppm\r\n"
                             "Hauptalarm: 60.0 ppm\r\n";
// Its "Grenzwert: 0.125 ppm" line is the anchor where one case inserts an extra line.
const std::string kSensor2 = "\r\nS02 Gaswarnsensor GS 12 NO2 Rampe Süd\r\n"
                             "Software version: 1.05\r\n"
                             "Grenzwert: 0.125 ppm\r\n";
// A heading that starts with "?" marks an inactive sensor; it is not part of kBase and is only
// appended by the "sensor added" case.
const std::string kSensor8 = "\r\n?08 Gaswarnsensor GS 10 CO Lager\r\n"
                             "Software version: 1.04\r\n"
                             "Unable to get settings (inactive)\r\n";
// Both D01 headings belong to one output, so the second becomes channel 1. The "S01 ..." line
// inside D01 is a reference, not a new block, and the inactive "?02" relay becomes Output number
// 1.
const std::string kOutputs = "\r\nD01 Analogausgang AA 4 Lüfter 00050201 Kanal 1\r\n"
                             "Software version: 1.02\r\n"
                             "S01 Gaswarnsensor GS 10 CO Einfahrt Nord\r\n"
                             "Bereichsende: 300 ppm\r\n"
                             "\r\nD01 Analogausgang AA 4 Reserve 00050201 Kanal 2\r\n"
                             "Software version: 1.02\r\n"
                             "Sollwert: 50 %\r\n"
                             "\r\n?02 Relaisausgang RA 8 Hupe 00050305 Relais 1\r\n"
                             "Software version: 1.00\r\n"
                             "Unable to get settings (inactive channel)\r\n";
// The same alarm in German and in English; the comparison matches their labels across languages,
// so swapping one for the other shows no change.
const std::string kAlarmGerman = "\r\nALARM A01\r\nS02\r\n"
                                 "Messgröße: Hauptmessgröße\r\n"
                                 "Grenzwert: Oberer Grenzwert\r\n"
                                 "Oberer Grenzwert: 30 ppm\r\n"
                                 "Hysterese: 2.5 ppm\r\n"
                                 "Bezeichnung: CO Voralarm\r\n"
                                 "Relaisausgabe: Keine Relaisausgabe\r\n\r\n";
const std::string kAlarmEnglish = "\r\nALARM A01\r\nS02\r\n"
                                  "Measured variable: Main variable\r\n"
                                  "Limit value: Upper limit\r\n"
                                  "Upper limit: 30 ppm\r\n"
                                  "Hysteresis: 2.5 ppm\r\n"
                                  "Designation: CO Voralarm\r\n"
                                  "Relay output: No relay output\r\n\r\n";

// The comparison ignores the date and time lines, so cases may vary them freely.
std::string dated(const std::string& date, const std::string& time)
{
    return kController + "System Date: " + date + "\r\nSystem Time: " + time + "\r\n";
}

// The older side of every comparison below.
const std::string kBase = dated("01 Mar 2025", "10:15") + kSensor1 + kSensor2 + kOutputs + kAlarmGerman;

// Only the first occurrence is replaced. If the text is missing, a failure naming it is recorded
// and the text comes back unchanged, so a mistyped case cannot pass unnoticed.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// An image of length-prefixed entries, high byte first.
std::u16string image(const std::vector<std::string>& records)
{
    // Each record is written as two length bytes and then its characters, for example "s1" becomes
    // 00 02 73 31.
    std::vector<uint8_t> bytes;
    for (const std::string& r : records) {
        bytes.push_back(static_cast<uint8_t>(r.size() >> 8));
        bytes.push_back(static_cast<uint8_t>(r.size()));
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    return hexTextFromImage(bytes.data(), bytes.size());
}

// The default records are the same on both sides, so cases that differ only in their report
// produce no Records difference.
LoadedConfig config(const std::string& report, const std::vector<std::string>& records = {"s1", "s2", "d1"})
{
    return {u16(report), image(records), ConfigFileKind::Utf16};
}

// The rendered lines keep the report's own labels, such as "Voralarm", even though English is
// requested.
std::vector<std::string> lines(const LoadedConfig& older, const LoadedConfig& newer)
{
    std::vector<std::string> out;
    for (const std::u16string& line : comparisonLines(compareConfigs(older, newer), UiLanguage::English))
        out.push_back(u8(line));
    return out;
}

using Lines = std::vector<std::string>;

// Given pairs of configurations, when compared, then exactly the expected lines.
TEST(ConfigCompare, PairsGiveTheirChangesInTheReportsWords)
{
    // The sensors and the records are both reordered, so the comparison must match both by key,
    // not by position.
    const std::string reordered = dated("01 Mar 2025", "10:15") + kSensor2 + kSensor1 + kOutputs + kAlarmGerman;
    // The expected lines show the rules at work. A changed heading is prefixed by its key. Channel
    // 1 of D01 shows as "D01/2". An added line gets "+". A label that only changes language is
    // equal, but a label renamed together with a new value shows both full texts.
    const struct {
        const char* name;
        LoadedConfig newer;
        Lines expected;
    } cases[] = {
        {"equal", config(kBase), {}},
        {"one threshold changed", config(replaced(kBase, "Voralarm: 30.0", "Voralarm: 35.0")),
         {"S01 Voralarm: 30.0 ppm → 35.0 ppm"}},
        {"sensor added", config(kBase + kSensor8), {"+ ?08 Gaswarnsensor GS 10 CO Lager"}},
        {"sensor removed", config(replaced(kBase, kSensor2, "")), {"- S02 Gaswarnsensor GS 12 NO2 Rampe Süd"}},
        {"read in English", config(replaced(kBase, kAlarmGerman, kAlarmEnglish)), {}},
        {"components in another order", config(reordered, {"s2", "d1", "s1"}), {}},
        {"date and time only", config(replaced(replaced(kBase, "01 Mar 2025", "13 Dec 2026"), "10:15", "08:02")), {}},
        {"channel setting and sensor state", config(replaced(replaced(kBase, "Sollwert: 50", "Sollwert: 60"),
                                                             "S02 Gaswarnsensor", "?02 Gaswarnsensor")),
         {"S02 S02 Gaswarnsensor GS 12 NO2 Rampe Süd → ?02 Gaswarnsensor GS 12 NO2 Rampe Süd",
          "D01/2 Sollwert: 50 % → 60 %"}},
        {"controller updated and a line added",
         config(replaced(replaced(kBase, "Version: 3.07", "Version: 3.08"), "Grenzwert: 0.125 ppm\r\n",
                         "Grenzwert: 0.125 ppm\r\nHeizung: ein\r\n")),
         {"System Controller Version: 3.07 → 3.08", "S02 + Heizung: ein"}},
        {"settings named in another language", config(replaced(kBase, "Voralarm: 30.0", "Pre-alarm: 30.0")), {}},
        {"a setting renamed and changed", config(replaced(kBase, "Voralarm: 30.0", "Pre-alarm: 35.0")),
         {"S01 Voralarm: 30.0 ppm → Pre-alarm: 35.0 ppm"}},
        {"alarm limit changed in another language",
         config(replaced(replaced(kBase, kAlarmGerman, kAlarmEnglish), "Upper limit: 30", "Upper limit: 40")),
         {"A01 Upper limit: 30 ppm → 40 ppm"}},
    };
    // Built once; every case compares against this same older configuration.
    const LoadedConfig older = config(kBase);
    for (const auto& c : cases) {
        // Names the failing case in gtest's output.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines(older, c.newer), c.expected);
    }
}

// Given reports that agree, when the records behind them differ, then that is
// a difference; without a report (an old file) only the records count.
TEST(ConfigCompare, RecordsCountWhereTheReportsDoNotTell)
{
    // The reports are identical, so the one extra record "x" must account for exactly one line.
    EXPECT_EQ(lines(config(kBase), config(kBase, {"s1", "s2", "d1", "x"})).size(), 1u);
    // The report is only the note for old files, so records decide alone: the same records in
    // another order are equal, and a missing record gives a single Records component.
    const LoadedConfig old{u"Settings were stored using an old software version.", image({"a", "b"})};
    EXPECT_TRUE(compareConfigs(old, LoadedConfig{old.clearText, image({"b", "a"})}).equal());
    const ConfigComparison differ = compareConfigs(old, LoadedConfig{old.clearText, image({"a"})});
    ASSERT_EQ(differ.components.size(), 1u);
    EXPECT_EQ(differ.components[0].kind, ComponentKind::Records);
}

// Given a report, when read back, then blocks are keyed by what they describe:
// an inactive channel is an output, channels count within their output.
TEST(ConfigCompare, ReportReadsBackIntoKeyedBlocks)
{
    std::vector<ReportBlock> blocks;
    // kBase yields seven blocks: the controller, two sensors, three output blocks (two D01
    // channels and the inactive ?02) and one alarm.
    ASSERT_TRUE(parseReport(u16(kBase), blocks));
    ASSERT_EQ(blocks.size(), 7u);
    const struct {
        ComponentKind kind;
        int32_t number;
        int32_t channel;
        size_t lines;
    } expected[] = {{ComponentKind::Controller, 0, 0, 3}, {ComponentKind::Sensor, 0, 0, 4},
                    {ComponentKind::Sensor, 1, 0, 2},     {ComponentKind::Output, 0, 0, 3},
                    {ComponentKind::Output, 0, 1, 2},     {ComponentKind::Output, 1, 0, 2},
                    {ComponentKind::Alarm, 0, 0, 7}};
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(blocks[i].kind, expected[i].kind);
        EXPECT_EQ(blocks[i].number, expected[i].number);
        EXPECT_EQ(blocks[i].channel, expected[i].channel);
        EXPECT_EQ(blocks[i].lines.size(), expected[i].lines);
    }
    // A report with no component headings, as after a failed read, and an empty report are both
    // refused.
    EXPECT_FALSE(parseReport(u"Unable to get settings (communication)", blocks));
    EXPECT_FALSE(parseReport(u"", blocks));
}

TEST(ConfigCompare, JsonNamesEachChangeAndEscapesTexts)
{
    // The new value holds a quote, a backslash and a tab, so that each JSON escape is exercised.
    const ConfigComparison c =
        compareConfigs(config(kBase), config(replaced(kBase, "Voralarm: 30.0", "Voralarm: \"35\"\\\t")));
    EXPECT_EQ(comparisonJson(c),
              "{\"equal\": false, \"components\": [\n"
              "  {\"component\": \"S01\", \"title\": \"S01 Gaswarnsensor GS 10 CO Einfahrt Nord\", "
              "\"status\": \"changed\", \"changes\": [{\"status\": \"changed\", \"label\": \"Voralarm\", "
              "\"old\": \"30.0 ppm\", \"new\": \"\\\"35\\\"\\\\\\u0009 ppm\"}]}\n]}\n");
    // An empty comparison counts as equal and has an empty component array.
    EXPECT_EQ(comparisonJson(ConfigComparison{}), "{\"equal\": true, \"components\": []}\n");
}

} // namespace
