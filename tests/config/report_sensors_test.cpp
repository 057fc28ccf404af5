/*
 * Tests the sensor part of the report. sensorEntryFromRecord reads one SensorEntry from a record
 * built by test::sensorRecord. prepareSensorEntries keeps only sensors that the component list
 * shows present with a matching serial, and copies the component's data into them.
 * writeSensorBlock then writes each kept sensor's block, asking a FakeServiceClient for settings.
 * Combined sensors name two sources in their serial, and prepareSensorEntries resolves those
 * sources through chains and drops any that cannot be resolved.
 */
#include "config/report_sensors.h"

#include <gtest/gtest.h>

#include "config/languages.h"
#include "tests/support/fake_service_client.h"

namespace orb {
namespace {

using test::Component;
using test::FakeServiceClient;
using test::OwnedRecord;
using test::SensorRecord;

// Reads one entry from a record built from sensor, and fails the test if the record is refused.
SensorEntry entryFrom(const SensorRecord& sensor)
{
    OwnedRecord record(test::sensorRecord(sensor));
    SensorEntry entry;
    EXPECT_TRUE(sensorEntryFromRecord(record.record(), entry));
    return entry;
}

// Component for sensor number: its object is 20 plus number and its version 0x00010005 is written
// as 1.05.
ComponentEntry component(int32_t number, uint32_t serial, int32_t active = 1, int32_t missing = 0)
{
    ComponentEntry c;
    c.type = ComponentType::Sensor;
    c.number = number;
    c.serial = serial;
    c.active = active;
    c.missing = missing;
    c.object = static_cast<int16_t>(20 + number);
    c.version = 0x00010005;
    c.name = u"TempSens";
    return c;
}

// Combined sensor entry whose serial names its two sources.
SensorEntry combined(int32_t number, int32_t first, int32_t second)
{
    // The first source goes in the high 16 bits and the second in the low, so (2, 5) gives
    // 0x00020005. The tag given here is replaced when the entry is prepared.
    return entryFrom({.number = number, .serial = (first << 16) | second, .combined = true, .label = "Diff", .tag = "old"});
}

std::vector<int32_t> numbers(const std::vector<SensorEntry>& entries)
{
    std::vector<int32_t> n;
    for (const SensorEntry& e : entries)
        n.push_back(e.number);
    return n;
}

class SensorSection : public ::testing::Test {
protected:
    void SetUp() override { setSystemLanguage(1); }
};

TEST_F(SensorSection, RecordFieldsBecomeAnEntry)
{
    const SensorEntry plain = entryFrom({.number = 3, .serial = 1001, .version = 0x20001, .label = "Boiler",
                                         .tag = "T1", .name = "TempSens"});
    EXPECT_EQ(plain.number, 3);
    EXPECT_EQ(plain.serial, 1001u);
    EXPECT_EQ(plain.version, 0x20001u);
    EXPECT_EQ(plain.label, u"Boiler");
    EXPECT_EQ(plain.tag, u"T1");
    EXPECT_EQ(plain.name, u"TempSens");
    EXPECT_EQ(plain.combined, 0);

    // A combined record yields version 0 and an empty name; prepareSensorEntries fills them from a
    // source.
    const SensorEntry both = combined(4, 2, 5);
    EXPECT_EQ(both.combined, 1);
    EXPECT_EQ(both.version, 0u);
    EXPECT_TRUE(both.name.empty());
}

TEST_F(SensorSection, ShortRecordsAddNoEntryOrReadAsZero)
{
    SensorEntry entry;
    OwnedRecord three({{"a"}, {1, 2, 3}, {}});
    // Three integers are too few, and the call reports false.
    EXPECT_FALSE(sensorEntryFromRecord(three.record(), entry));

    // Four integers: the serial, kind and version it lacks read as 0.
    OwnedRecord four({{}, {1, 2, 3, 4}, {}});
    ASSERT_TRUE(sensorEntryFromRecord(four.record(), entry));
    // The number is the record's second integer.
    EXPECT_EQ(entry.number, 2);
    EXPECT_EQ(entry.serial, 0u);
    EXPECT_EQ(entry.combined, 0);
    EXPECT_TRUE(entry.label.empty());
}

// Given entries and the component list, only sensors the list reports present
// with the same serial remain, and they take the component's data.
TEST_F(SensorSection, PrepareKeepsOnlyMatchingPresentSensors)
{
    std::vector<SensorEntry> entries = {
        entryFrom({.number = 0, .serial = 100, .name = "old name"}),
        entryFrom({.number = 1, .serial = 101}), // presence value 0
        entryFrom({.number = 2, .serial = 999}), // serial differs
        entryFrom({.number = 3, .serial = 103}), // not in the list
    };
    // Entry 0 matches an inactive component and is kept. Entry 1's component has missing 1, entry
    // 2's component has serial 102 rather than 999, and entry 3 has no component.
    std::vector<ComponentEntry> components = {component(0, 100, 0), component(1, 101, 1, 1), component(2, 102)};
    prepareSensorEntries(entries, components);
    ASSERT_EQ(numbers(entries), (std::vector<int32_t>{0}));
    // The kept entry takes name, object, active and missing from its component.
    EXPECT_EQ(entries[0].name, u"TempSens");
    EXPECT_EQ(entries[0].object, 20);
    EXPECT_EQ(entries[0].active, 0);
    EXPECT_EQ(entries[0].missing, 0);
}

TEST_F(SensorSection, CombinedSensorTakesItsSourcesAndPairTag)
{
    std::vector<SensorEntry> entries = {entryFrom({.number = 2, .serial = 102}), entryFrom({.number = 5, .serial = 105}),
                                        combined(7, 2, 5)};
    // Sensor 5's component is inactive.
    prepareSensorEntries(entries, {component(2, 102), component(5, 105, 0)});
    ASSERT_EQ(numbers(entries), (std::vector<int32_t>{2, 5, 7}));
    const SensorEntry& c = entries[2];
    // The tag lists both sources one-based, 2 as S03 and 5 as S06. Object 22 is source 2's object,
    // and one inactive source makes the pair inactive.
    EXPECT_EQ(c.tag, u"S03-S06");
    EXPECT_EQ(c.active, 0); // one source inactive
    EXPECT_EQ(c.object, 22);
    EXPECT_EQ(c.name, u"TempSens");
    EXPECT_EQ(c.version, 0x00010005u);
    EXPECT_EQ(c.missing, 0);
}

TEST_F(SensorSection, CombinedSourcesFollowChainsAndLoopsCountAsMissing)
{
    // 8 = (7 high, 5 low); 7 = (2, 5): the first source of 8 is 2 through 7.
    std::vector<SensorEntry> chain = {entryFrom({.number = 2, .serial = 102}), entryFrom({.number = 5, .serial = 105}),
                                      combined(7, 2, 5), combined(8, 7, 5)};
    prepareSensorEntries(chain, {component(2, 102), component(5, 105)});
    ASSERT_EQ(numbers(chain), (std::vector<int32_t>{2, 5, 7, 8}));
    EXPECT_EQ(chain[3].tag, u"S03-S06");

    // A missing source, a source that is itself, and a loop of two.
    std::vector<SensorEntry> broken = {entryFrom({.number = 2, .serial = 102}), combined(6, 2, 4), combined(7, 7, 2),
                                       combined(8, 9, 2), combined(9, 8, 2)};
    // Sensor 6 names the absent 4 in its low half, 7 names itself, and 8 and 9 name each other.
    // All four are dropped, so the low half is checked as well as the high half.
    prepareSensorEntries(broken, {component(2, 102)});
    EXPECT_EQ(numbers(broken), (std::vector<int32_t>{2}));
}

TEST_F(SensorSection, BlocksForActiveInactiveAndCombinedSensors)
{
    FakeServiceClient client;
    client.answer(20, 610, 0, test::settingsPage({{.kind = 3, .name = "Mode", .text = "Auto"}}));

    SensorEntry active = entryFrom({.number = 0, .serial = 100, .label = "Boiler", .tag = "T1"});
    SensorEntry inactive = entryFrom({.number = 11, .serial = 111, .label = "Tank", .tag = "T2"});
    SensorEntry pair = combined(3, 0, 11);
    std::vector<SensorEntry> entries = {active, inactive, pair};
    // Sensor 11 is inactive, so the pair of 0 and 11 is inactive too.
    prepareSensorEntries(entries, {component(0, 100), component(11, 111, 0)});
    ASSERT_EQ(entries.size(), 3u);

    std::u16string text;
    for (const SensorEntry& e : entries)
        writeSensorBlock(client, e, text);
    // The active sensor gets its version and settings, and the inactive one its version and a
    // reason. The combined one gets only a heading, with ? and the tag S01-S12 in place of its own
    // tag, and no version line.
    EXPECT_EQ(text, u"\r\nS01 TempSens T1 Boiler\r\n"
                    u"Software version: 1.05\r\n"
                    u"Mode: Auto\r\n"
                    u"\r\n?12 TempSens T2 Tank\r\n"
                    u"Software version: 1.05\r\n"
                    u"Unable to get settings (inactive)\r\n"
                    u"\r\n?04 TempSens S01-S12 Diff\r\n"
                    u"\r\n");
    // Only the active sensor, object 20, asked for settings.
    EXPECT_EQ(client.requestsFor(610).size(), 1u);
}

} // namespace
} // namespace orb
