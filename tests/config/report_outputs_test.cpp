/*
 * Tests the output-channel and alarm parts of the report. addOutputEntries turns a record's
 * integer and string lists into one OutputEntry per channel, and prepareOutputEntries filters
 * those entries against the component list. writeOutputBlock then writes a channel's heading,
 * linked sensor line and settings by sending requests to a FakeServiceClient, which answers by
 * object and request number and records what was sent. writeAlarmSection asks object 1 for the
 * alarm list with request 312 and formats each entry. The tests check both the text written and
 * the exact requests, and that outstandingReplies() is zero afterwards.
 */
#include "config/report_outputs.h"

#include <gtest/gtest.h>

#include <cstring>

#include "config/languages.h"
#include "config/report_reply.h"
#include "config/settings_tree.h"
#include "platform/c_format.h"
#include "tests/support/fake_service_client.h"

namespace orb {
namespace {

using test::FakeReply;
using test::FakeServiceClient;
using test::Lists;
using test::OwnedRecord;

// Object number that every channel() entry carries and that every fake answer in the output tests
// is registered under.
constexpr int16_t kOutputObject = 40;

// Runs addOutputEntries over lists held by an OwnedRecord and returns what it appended to an
// initially empty vector.
std::vector<OutputEntry> entriesFrom(const Lists& lists)
{
    OwnedRecord record(lists);
    std::vector<OutputEntry> entries;
    addOutputEntries(record.record(), entries);
    return entries;
}

// Builds a prepared channel as writeOutputBlock takes it: number 0 (shown as D01), serial 2002
// (shown padded to eight digits) and version 0x30000 (shown as 3.00). The link names the sensor
// number the channel follows, -1 for none. The label widens key byte by byte, which matches the
// key only for ASCII text.
OutputEntry channel(int32_t link, int32_t active = 1, std::string key = "Relay A")
{
    OutputEntry e;
    e.type = ComponentType::Output;
    e.number = 0;
    e.active = active;
    e.object = kOutputObject;
    e.serial = 2002;
    e.version = 0x30000;
    e.name = u"AO-4";
    e.label = std::u16string(key.begin(), key.end());
    e.key = key;
    e.channelName = u"Out1";
    e.link = link;
    return e;
}

// Builds a sensor whose object is 20 plus its number; a combined sensor packs its source numbers
// into serial, as the cases below do with (n << 16) | m.
SensorEntry sensor(int32_t number, int32_t active, bool combined = false, uint32_t serial = 0)
{
    SensorEntry s;
    s.number = number;
    s.active = active;
    s.combined = combined ? 1 : 0;
    s.serial = serial;
    s.object = static_cast<int16_t>(20 + number);
    s.name = u"TempSens";
    s.tag = u"T";
    s.label = u"Boiler";
    return s;
}

class OutputSection : public ::testing::Test {
protected:
    // Language 1 gives the English texts that the expected strings are written in; the key test
    // switches it and sets it back.
    void SetUp() override { setSystemLanguage(1); }

    // The channel opens (640, then 810) and has one settings line.
    void answerChannel(Lists selected = {})
    {
        // Lists placed in the select reply come back in the settings request that follows it, as
        // CombinedLinkSendsRealDifferences checks.
        client.answer(kOutputObject, 640, FakeReply{1, 0, std::move(selected)});
        client.answer(kOutputObject, 810, FakeReply{});
        // This one settings item, named Range, becomes the "Range: 4-20mA" line in the expected
        // blocks.
        client.answer(kOutputObject, 610, 0, test::settingsPage({{.kind = 3, .name = "Range", .text = "4-20mA"}}));
    }

    // Writes one channel block into fresh text and checks that the fake has no outstanding replies
    // afterwards.
    std::u16string block(const OutputEntry& entry, const std::vector<SensorEntry>& sensors)
    {
        std::u16string text;
        writeOutputBlock(client, entry, sensors, text);
        EXPECT_EQ(client.outstandingReplies(), 0);
        return text;
    }

    FakeServiceClient client;
};

// Expected start of every channel block: a blank line, then the heading D01 (number 0 plus one)
// with name, label, eight-digit serial and channel name, then version 0x30000 written as 3.00.
const std::u16string kHead = u"\r\nD01 AO-4 Relay A 00002002 Out1\r\nSoftware version: 3.00\r\n";

TEST_F(OutputSection, RecordWithSubItemsOfEveryKindGivesOneEntryPerChannel)
{
    // Channel 1: sub-items of kinds 0, 1, 2, 3 and 9; channel 2: none.
    Lists lists;
    // The ten header integers come first (number 3 at index 1, serial at 4, version at 6), then
    // the channel count 2. Each channel opens with four integers, the third being its link and the
    // fourth its sub-item count. A sub-item is two integers ending in its kind; kinds 0 and 2 take
    // one more integer and kind 3 takes one string. Channel 1 therefore reads 0,0,4,5 then 0,0,11
    // | 0,1 | 0,2,22 | 0,3 | 0,9.
    lists.integers = {2, 3, 0, 0, 2002, 0, 0x30000, 0, 0, 0, 2,
                      /* channel 1 */ 0, 0, 4, 5, 0, 0, 11, 0, 1, 0, 2, 22, 0, 3, 0, 9,
                      /* channel 2 */ 0, 0, -1, 0};
    // The header's two strings come first, then each channel's name and label, with channel 1's
    // kind-3 text after its label.
    lists.strings = {"AO-4", "", "Out1", "Relay A", "sub text", "Out2", "Relay B"};
    const auto entries = entriesFrom(lists);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].number, 3);
    EXPECT_EQ(entries[0].serial, 2002u);
    EXPECT_EQ(entries[0].version, 0x30000u);
    EXPECT_EQ(entries[0].name, u"AO-4");
    EXPECT_EQ(entries[0].missing, 1);
    EXPECT_EQ(entries[0].link, 4);
    EXPECT_EQ(entries[0].channelName, u"Out1");
    EXPECT_EQ(entries[0].label, u"Relay A");
    EXPECT_EQ(entries[0].key, "Relay A");
    EXPECT_EQ(entries[1].link, -1);
    EXPECT_EQ(entries[1].channelName, u"Out2");
    EXPECT_EQ(entries[1].label, u"Relay B");
}

// Given records that are short or whose channel data run past their lists,
// only the channels that fit are added.
TEST_F(OutputSection, ShortRecordsAndChannelsPastTheListsAddOnlyWhatFits)
{
    // Ten header integers shared by every case; each case appends a channel count and its
    // channels, and texts covers two channels.
    const std::vector<int32_t> header = {2, 0, 0, 0, 2002, 0, 0x30000, 0, 0, 0};
    const std::vector<std::string> texts = {"AO-4", "", "Out1", "Relay A", "Out2", "Relay B"};
    // Builds lists from the header plus tail and returns how many entries were appended.
    auto with = [&](std::vector<int32_t> tail, std::vector<std::string> strings) {
        Lists lists{std::move(strings), header, {}};
        lists.integers.insert(lists.integers.end(), tail.begin(), tail.end());
        return entriesFrom(lists).size();
    };
    // Three integers cannot hold the ten-integer header, so nothing is read.
    EXPECT_EQ(entriesFrom({{"AO-4"}, {2, 0, 0}, {}}).size(), 0u);
    EXPECT_EQ(with({0}, texts), 0u);                                   // no channels
    EXPECT_EQ(with({}, texts), 0u);                                    // no channel count
    EXPECT_EQ(with({2, 0, 0, 1, 0, 0, 0, 1}, texts), 1u);              // second channel's integers missing
    EXPECT_EQ(with({2, 0, 0, 1, 0, 0, 0, 1, 0}, {"AO-4", "", "Out1", "Relay A"}), 1u); // its texts missing
    EXPECT_EQ(with({1, 0, 0, 1, 3, 0, 0, 0, 0}, texts), 0u);           // sub-items announced beyond the integers
    EXPECT_EQ(with({1, 0, 0, 1, 1, 0, 3}, {"AO-4", "", "Out1", "Relay A"}), 0u); // kind 3 without its text
    EXPECT_EQ(with({1, 0, 0, 1, 1, 0, 0}, texts), 0u);                 // kind 0 without its integer
    EXPECT_EQ(with({1000000, 0, 0, 1, 0}, texts), 1u);                 // count far beyond the data
}

TEST_F(OutputSection, PrepareKeepsOutputsTheComponentListReportsPresent)
{
    // The three channels, numbered 0 to 2, meet components with the same numbers; only the first
    // of these components is present and has the same serial.
    std::vector<OutputEntry> entries = {channel(-1), channel(-1), channel(-1)};
    entries[1].number = 1;
    entries[2].number = 2;
    ComponentEntry present;
    present.type = ComponentType::Output;
    present.number = 0;
    present.serial = 2002;
    present.object = 41;
    present.name = u"AO-8";
    ComponentEntry absent = present;
    absent.number = 1;
    absent.missing = 1;
    ComponentEntry otherSerial = present;
    otherSerial.number = 2;
    otherSerial.serial = 7;
    // The absent component (missing 1) and the one with serial 7 drop their channels. The kept
    // channel takes the component's object and name but keeps its own label.
    prepareOutputEntries(entries, {present, absent, otherSerial});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].object, 41);
    EXPECT_EQ(entries[0].name, u"AO-8");
    EXPECT_EQ(entries[0].label, u"Relay A");
}

TEST_F(OutputSection, LinkedSensorLineAndSettings)
{
    // The replies are registered once and serve both blocks below, since two select and two
    // settings requests are counted afterwards.
    answerChannel();
    // Link 4 picks the sensor numbered 4, shown one-based as S05, and sensor 1 is passed over.
    // Link -1 writes no sensor line but still fetches settings.
    EXPECT_EQ(block(channel(4), {sensor(1, 1), sensor(4, 1)}),
              kHead + u"S05 TempSens T Boiler\r\nRange: 4-20mA\r\n");
    EXPECT_EQ(block(channel(-1), {}), kHead + u"Range: 4-20mA\r\n");

    const auto selects = client.requestsFor(640);
    ASSERT_EQ(selects.size(), 2u);
    EXPECT_EQ(selects[0].object, kOutputObject);
    // The select request carries the channel's key as its only string.
    EXPECT_EQ(selects[0].lists.strings, (std::vector<std::string>{"Relay A"}));
    EXPECT_EQ(client.requestsFor(810).size(), 2u);
}

TEST_F(OutputSection, ChannelsWithoutUsableLinkSayWhy)
{
    answerChannel();
    const struct {
        const char* name;
        OutputEntry entry;
        std::vector<SensorEntry> sensors;
        std::u16string tail;
    } cases[] = {
        {"inactive channel", channel(4, 0), {sensor(4, 1)}, u"Unable to get settings (inactive channel)\r\n"},
        {"invalid link", channel(3), {sensor(4, 1)}, u"Unable to get settings (invalid link)\r\n"},
        {"inactive sensor", channel(4), {sensor(4, 0)},
         u"?05 TempSens T Boiler\r\nUnable to get settings (inactive link)\r\n"},
        {"combined, source missing", channel(4), {sensor(4, 1, true, (9u << 16) | 1)},
         u"S05 TempSens T Boiler\r\nUnable to get settings (inactive link)\r\n"},
        {"combined, source inactive", channel(4), {sensor(4, 1, true, (2u << 16) | 1), sensor(2, 0)},
         u"S05 TempSens T Boiler\r\nUnable to get settings (inactive link)\r\n"},
        {"combined, looping", channel(4), {sensor(4, 1, true, (5u << 16) | 1), sensor(5, 1, true, (4u << 16) | 1)},
         u"S05 TempSens T Boiler\r\nUnable to get settings (inactive link)\r\n"},
    };
    // The same heading with the type letter D replaced by ?, which marks an inactive channel;
    // substr(3) drops the leading CR LF and the D.
    const std::u16string inactiveHead = u"\r\n?" + kHead.substr(3);
    // The combined cases follow the source in the high half of the sensor's serial: 9 is absent, 2
    // is inactive, and 4 and 5 name each other.
    for (const auto& c : cases)
        EXPECT_EQ(block(c.entry, c.sensors), (c.entry.active ? kHead : inactiveHead) + c.tail) << c.name;
    // No case sends any request, although answers are registered.
    EXPECT_TRUE(client.requests().empty());
}

TEST_F(OutputSection, ChannelThatCannotBeOpenedIsIncomplete)
{
    // Each case gives the replies to 640 and 810 and how many 810 requests it should reach. A
    // first field of 0 means unanswered and a negative second field a refusal; a default FakeReply
    // passes, since the third case reaches its settings request.
    const struct {
        const char* name;
        FakeReply select;
        FakeReply settings;
        size_t settingsRequests;
    } cases[] = {
        {"select not answered", FakeReply{0, 0, {}}, FakeReply{}, 0},
        {"select refused", FakeReply{1, -8, {}}, FakeReply{}, 0},
        {"settings refused", FakeReply{}, FakeReply{1, -3, {}}, 1},
    };
    // A fresh fake per case keeps one case's requests out of the next case's counts.
    for (const auto& c : cases) {
        FakeServiceClient fake;
        fake.answer(kOutputObject, 640, c.select);
        fake.answer(kOutputObject, 810, c.settings);
        std::u16string text;
        writeOutputBlock(fake, channel(-1), {}, text);
        // Any failure to open the channel gives the heading plus "Settings incomplete" and never
        // asks for the settings page.
        EXPECT_EQ(text, kHead + u"Settings incomplete\r\n") << c.name;
        EXPECT_EQ(fake.requestsFor(810).size(), c.settingsRequests) << c.name;
        EXPECT_TRUE(fake.requestsFor(610).empty()) << c.name;
        EXPECT_EQ(fake.outstandingReplies(), 0) << c.name;
    }
}

// Given a channel linked to a combined sensor, the settings request carries
// the select answer with its range pairs turned into differences.
TEST_F(OutputSection, CombinedLinkSendsRealDifferences)
{
    const struct {
        std::vector<double> answer;
        std::vector<double> sent;
    } cases[] = {
        {{10, 4, 7, 100, 40, 9}, {6, -6, 7, 60, -60, 9}},
        {{10, 4, 7, 100, 40}, {6, -6, 7, 100, 40}},
        {{10}, {10}},
    };
    // The reals form groups of three: in each complete group the first two values a and b become a
    // - b and b - a, and the third stays. So (10, 4, 7) becomes (6, -6, 7). An incomplete tail
    // such as (100, 40), or the lone 10, is sent unchanged.
    for (const auto& c : cases) {
        FakeServiceClient fake;
        fake.answer(kOutputObject, 640, FakeReply{1, 0, {{"x"}, {1, 2}, c.answer}});
        fake.answer(kOutputObject, 810, FakeReply{1, 0, {}});
        std::u16string text;
        // Sensor 4 is combined with sensor 2 in its high half; the low half, 5, names no listed
        // sensor, yet the settings request is still sent.
        writeOutputBlock(fake, channel(4), {sensor(4, 1, true, (2u << 16) | 5), sensor(2, 1)}, text);
        const auto sent = fake.requestsFor(810);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].lists.reals, c.sent);
        // The integers and strings of the select answer go back unchanged.
        EXPECT_EQ(sent[0].lists.integers, (std::vector<int32_t>{1, 2}));
        EXPECT_EQ(sent[0].lists.strings, (std::vector<std::string>{"x"}));
        EXPECT_EQ(fake.outstandingReplies(), 0);
    }

    // A plain sensor's channel sends the answer back unchanged.
    FakeServiceClient plain;
    plain.answer(kOutputObject, 640, FakeReply{1, 0, {{}, {}, {10, 4}}});
    plain.answer(kOutputObject, 810, FakeReply{});
    std::u16string text;
    writeOutputBlock(plain, channel(4), {sensor(4, 1)}, text);
    ASSERT_EQ(plain.requestsFor(810).size(), 1u);
    EXPECT_EQ(plain.requestsFor(810)[0].lists.reals, (std::vector<double>{10, 4}));
}

// The channel's key goes back to the system as the bytes it sent, at most 19,
// even where the text does not survive a round trip through UTF-16.
TEST_F(OutputSection, ChannelKeyIsTheDesignationsOriginalBytes)
{
    setSystemLanguage(2052); // double-byte texts
    const std::string designation = "\xB0\xA1\xB0\xA2\xB0\xA3\xB0\xA4\xB0\xA5\xB0\xA6\xB0\xA7\xB0\xA8\xB0\xA9\xB0\xAA";
    Lists lists;
    // One channel with link -1 and no sub-items after the ten-integer header; the designation is
    // its label text.
    lists.integers = {2, 0, 0, 0, 2002, 0, 0x30000, 0, 0, 0, 1, 0, 0, -1, 0};
    lists.strings = {"AO-4", "", "Out1", designation};
    auto entries = entriesFrom(lists);
    ASSERT_EQ(entries.size(), 1u);
    // The key is cut to 19 bytes, one short of the designation's 20, while the label holds the
    // whole designation as ten characters.
    EXPECT_EQ(entries[0].key, designation.substr(0, 19));
    EXPECT_EQ(entries[0].label.size(), 10u); // ten characters, not twenty bytes

    // The channel is made active under the object its answer is registered for, because an
    // inactive channel sends no select, as the inactive-channel case shows.
    entries[0].active = 1;
    entries[0].object = kOutputObject;
    client.answer(kOutputObject, 640, FakeReply{});
    std::u16string text;
    writeOutputBlock(client, entries[0], {}, text);
    const auto selects = client.requestsFor(640);
    ASSERT_EQ(selects.size(), 1u);
    // The select carries the 19 stored bytes, not a re-encoding of the label.
    EXPECT_EQ(selects[0].lists.strings, (std::vector<std::string>{designation.substr(0, 19)}));
    setSystemLanguage(1);
}

// Alarm link list replies.

struct Alarm {
    // One alarm-list entry as alarmList encodes it; the defaults give an upper limit of 90 C with
    // hysteresis 0.5, which is what kUpperValues expects.
    int32_t alarm = 0;
    int32_t sensor = 0;
    int32_t variable = 0;
    // 1 is written as Upper limit and 0 as Lower limit.
    int32_t limitKind = 1;
    // With flag value 2, data holds a relay field, a relay text and a designation; without it, the
    // whole of data is the designation.
    int32_t flags = 0;
    std::vector<uint8_t> data; // relay data bytes, padded to whole integers
    int32_t announced = -1;    // relay data count sent; -1: as many as data holds
    double limit = 90;
    double hysteresis = 0.5;
    std::string unit = "C";
};

// Encodes alarms as writeAlarmSection reads them. It writes a count (count replaces alarms.size()
// when not negative), then each entry's alarm and sensor integers. Shown entries also get
// variable, limit kind, flags, the relay data count and the data as integers, plus three reals and
// two strings.
FakeReply alarmList(const std::vector<Alarm>& alarms, int32_t count = -1)
{
    FakeReply reply;
    Lists& l = reply.lists;
    l.integers.push_back(count < 0 ? static_cast<int32_t>(alarms.size()) : count);
    for (const Alarm& a : alarms) {
        l.integers.push_back(a.alarm);
        l.integers.push_back(a.sensor);
        // A sensor whose low 16 bits read as a negative int16, or one equal to 32767, has nothing
        // after its two integers; 0xFFFF reads as -1 here.
        if (static_cast<int16_t>(a.sensor) <= -1 || a.sensor == 32767)
            continue;
        std::vector<uint8_t> bytes = a.data;
        // Rounds up to whole integers, so 6 bytes become 8, which is two integers.
        bytes.resize((bytes.size() + 3) / 4 * 4);
        const int32_t n = static_cast<int32_t>(bytes.size() / 4);
        l.integers.insert(l.integers.end(), {a.variable, a.limitKind, a.flags, a.announced < 0 ? n : a.announced});
        for (int32_t i = 0; i < n; ++i) {
            int32_t value;
            std::memcpy(&value, bytes.data() + 4 * i, 4);
            l.integers.push_back(value);
        }
        // The third real is always 0 here; only limit and hysteresis reach the text.
        l.reals.insert(l.reals.end(), {a.limit, a.hysteresis, 0});
        l.strings.push_back(a.unit);
        l.strings.push_back("");
    }
    return reply;
}

// Relay data with a relay field, a relay text and a designation behind it.
std::vector<uint8_t> relayData(int16_t relay, const std::string& relayText, const std::string& designation)
{
    // The relay field fills the first two of four leading bytes. The relay text starts at byte 4,
    // ends with a 0 and is padded to a multiple of four before the designation.
    std::vector<uint8_t> bytes(4, 0);
    std::memcpy(bytes.data(), &relay, sizeof relay);
    bytes.insert(bytes.end(), relayText.begin(), relayText.end());
    bytes.push_back(0);
    bytes.resize((bytes.size() + 3) / 4 * 4);
    bytes.insert(bytes.end(), designation.begin(), designation.end());
    bytes.push_back(0);
    return bytes;
}

// Two-digit, zero-padded number, so 5 becomes 05.
std::u16string twoDigits(unsigned n) { return report::ascii(platform::formatC("%02u", n)); }

// Expected text of one shown alarm, ending in a blank line; values holds the limit and hysteresis
// lines.
std::u16string alarmText(unsigned number, unsigned sensorShown, const std::u16string& variable,
                         const std::u16string& limit, const std::u16string& values, const std::u16string& designation,
                         const std::u16string& relay)
{
    return u"ALARM A" + twoDigits(number) + u"\r\nS" + twoDigits(sensorShown) + u"\r\nMeasured variable: " + variable
           + u"\r\nLimit value: " + limit + u"\r\n" + values + u"Designation: " + designation
           + u"\r\nRelay output: " + relay + u"\r\n\r\n";
}

class AlarmSection : public OutputSection {
protected:
    // Registers the list reply for object 1 and request 312, and returns the whole section as
    // written.
    std::u16string section(const FakeReply& reply)
    {
        client.answer(1, 312, reply);
        std::u16string text;
        writeAlarmSection(client, text);
        EXPECT_EQ(client.outstandingReplies(), 0);
        return text;
    }
};

const std::u16string kUpperValues = u"Upper limit: 90 C\r\nHysteresis: 0.5 C\r\n";

TEST_F(AlarmSection, EntryWithRelayAndDesignation)
{
    // Alarm 0 shows as A01 and alarm 4 as A05. Sensor 0 shows as S02 and sensor 2 as S04, two
    // above the field, and relay field 3 as D05. The unit mg/litre is cut to five characters,
    // mg/li.
    const std::u16string text = section(alarmList(
        {{.alarm = 0, .sensor = 0, .flags = 2, .data = relayData(3, "Horn", "Overheat")},
         {.alarm = 4, .sensor = 2, .variable = 1, .limitKind = 0, .data = {'L', 'o', 'w', 0}, .limit = 0.25,
          .hysteresis = 0.01, .unit = "mg/litre"}}));
    EXPECT_EQ(text, u"\r\n"
                        + alarmText(1, 2, u"Main variable", u"Upper limit", kUpperValues, u"Overheat", u"D05 Horn")
                        + alarmText(5, 4, u"Adjoining variable", u"Lower limit",
                                    u"Lower limit: 0.25 mg/li\r\nHysteresis: 0.01 mg/li\r\n", u"Low", u"No relay output"));
    const auto requests = client.requestsFor(312);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].object, 1);
    // The alarm list is requested once, from object 1, with -1 as the only integer.
    EXPECT_EQ(requests[0].lists.integers, (std::vector<int32_t>{-1}));
}

TEST_F(AlarmSection, SkippedEntriesConsumeTwoIntegers)
{
    // The first three entries are skipped, 0xFFFF because it reads as -1. The fourth still reads
    // correctly because each skipped entry took only its two integers.
    const std::u16string text = section(alarmList({{.alarm = 0, .sensor = -1},
                                                   {.alarm = 1, .sensor = 32767},
                                                   {.alarm = 2, .sensor = 0xFFFF},
                                                   {.alarm = 3, .sensor = 1}}));
    EXPECT_EQ(text, u"\r\n" + alarmText(4, 3, u"Main variable", u"Upper limit", kUpperValues, u"", u"No relay output"));

    // A list holding only skipped entries still writes the leading CR LF, whereas an empty list
    // writes nothing.
    EXPECT_EQ(section(alarmList({{.alarm = 0, .sensor = -1}})), u"\r\n");
}

TEST_F(AlarmSection, UnavailableOrEmptyListGivesNoSection)
{
    const struct {
        const char* name;
        FakeReply reply;
    } cases[] = {
        {"zero entries", alarmList({})},
        {"no reply", FakeReply{0, 0, {}}},
        {"refused", FakeReply{1, -8, {}}},
        {"no integers", FakeReply{}},
        {"more entries announced than sent", alarmList({{.sensor = 1}}, 2)},
        {"entry without its reals", FakeReply{1, 0, {{"C", ""}, {1, 0, 1, 0, 1, 0, 0}, {}}}},
        {"entry without its unit", FakeReply{1, 0, {{}, {1, 0, 1, 0, 1, 0, 0}, {1, 2, 0}}}},
    };
    // Each of these, including a list cut short after some entries, leaves text empty rather than
    // writing the entries that did arrive.
    for (const auto& c : cases) {
        FakeServiceClient fake;
        fake.answer(1, 312, c.reply);
        std::u16string text;
        writeAlarmSection(fake, text);
        EXPECT_EQ(text, u"") << c.name;
        EXPECT_EQ(fake.outstandingReplies(), 0) << c.name;
    }
}

TEST_F(AlarmSection, RelayFieldDecidesWhetherARelayIsShown)
{
    const struct {
        int16_t relay;
        std::u16string shown;
    } cases[] = {{0, u"D02 K1"}, {-1, u"D01 K1"}, {-2, u"No relay output"}};
    for (const auto& c : cases) {
        // The relay shows as D followed by the field plus two, so 0 gives D02 and -1 gives D01,
        // while -2 gives no relay output.
        const std::u16string text = section(alarmList({{.sensor = 0, .flags = 2 | 1, .data = relayData(c.relay, "K1", "D")}}));
        EXPECT_NE(text.find(u"Relay output: " + c.shown + u"\r\n"), std::u16string::npos) << c.relay;
    }
}

// Relay data is held in 28 integers: texts stop at the end of what is held,
// and data beyond it (announced or not sent) is dropped without misreading
// the next entry.
TEST_F(AlarmSection, RelayDataIsBoundedByItsBuffer)
{
    // 112 bytes of 'x', with relay field 7 (shown as D09) in the first two. The text from byte 4
    // has no terminating 0, so it stops at the buffer's end after 108 characters and leaves no
    // designation.
    std::vector<uint8_t> full(28 * 4, 'x');
    full[0] = 7;
    full[1] = 0;
    const std::u16string xs(108, u'x');
    EXPECT_EQ(section(alarmList({{.sensor = 0, .flags = 2, .data = full}})),
              u"\r\n" + alarmText(1, 2, u"Main variable", u"Upper limit", kUpperValues, u"", u"D09 " + xs));

    // Designation without relay flag runs to the buffer's end.
    std::vector<uint8_t> designation(28 * 4, 'y');
    const std::u16string text = section(alarmList({{.sensor = 0, .data = designation}}));
    EXPECT_NE(text.find(u"Designation: " + std::u16string(112, u'y') + u"\r\n"), std::u16string::npos);

    // 30 integers announced and sent: the two beyond the buffer are skipped.
    std::vector<uint8_t> longer(30 * 4, 'z');
    // The second entry, alarm 1 on sensor 5, shows as A02 and S07 only if reading resumes right
    // after the first entry's 30 integers.
    std::u16string two = section(alarmList({{.alarm = 0, .sensor = 0, .data = longer}, {.alarm = 1, .sensor = 5}}));
    EXPECT_NE(two.find(u"Designation: " + std::u16string(112, u'z') + u"\r\n"), std::u16string::npos);
    EXPECT_NE(two.find(u"ALARM A02\r\nS07\r\n"), std::u16string::npos);

    // 255 announced, 2 sent: the entry keeps what there is.
    FakeReply cut = alarmList({{.sensor = 0, .data = {'a', 'b', 'c', 'd', 'e', 0}, .announced = 255}});
    // Six bytes pad to two integers; although the count says 255, only those two integers are
    // read, giving abcde up to its 0.
    EXPECT_NE(section(cut).find(u"Designation: abcde\r\n"), std::u16string::npos);
}

} // namespace
} // namespace orb
