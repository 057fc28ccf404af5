// The configuration services of the built-in system, read back the way the
// configuration tool's report reads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "sim/link_port.h"
#include "sim/system_services.h"
#include "sim/system_text.h"

namespace orb::sim {
namespace {

// Builds a record that carries only integers. Cursors, page numbers and alarm selectors are all
// sent in this form.
SimRecord ints(std::vector<int32_t> v)
{
    SimRecord r;
    r.integers = std::move(v);
    return r;
}

// The default scenario is parsed again before each test, so every test starts from the same
// system. A failed parse stops the test before its body runs, because the ASSERT sits in SetUp.
class SystemServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(parseSystemScenario(defaultSystemScenario(), scenario, error)) << error;
    }
    // Fills both forms of the request, the encoded bytes and the decoded record, so that handle
    // sees what a decoded client request carries. The sender is always 100. Passing false for
    // confirmed models a request that expects no answer.
    ServiceAnswer call(SystemServices& s, uint16_t object, uint16_t service, SimRecord record, bool confirmed = true)
    {
        ServiceRequest r;
        r.object = object;
        r.source = 100;
        r.service = service;
        r.confirmed = confirmed;
        encodeRecord(record, r.encoded);
        r.record = std::move(record);
        return s.handle(r);
    }
    SystemScenario scenario;
};

TEST_F(SystemServicesTest, ComponentListHasTheControllerFirstAndOnlyListedComponents)
{
    SystemServices s(scenario, {});
    const ServiceAnswer a = call(s, 1, Service::ComponentList, {});
    ASSERT_EQ(a.status, 0);
    const auto& v = a.record.integers;
    const int32_t n = v.at(0);
    ASSERT_EQ(v.size(), size_t(7 * n + 1));
    ASSERT_EQ(a.record.strings.size(), size_t(n));
    // Controller, sensors 0 1 2 3 6 (not the combined 5, not the unlisted 4), outputs 0 1.
    EXPECT_EQ(n, 8);
    // These are the controller's seven fields in the order type, number, presence, serial,
    // version, active, object. The version 2 << 16 | 5 packs the major part in the high half and
    // the minor part in the low half.
    EXPECT_EQ(std::vector<int32_t>(v.begin() + 1, v.begin() + 8),
              (std::vector<int32_t>{0, 0, 1, 12345, 2 << 16 | 5, 1, 1}));
    std::vector<std::pair<int32_t, int32_t>> kinds;
    // The type and number sit at offsets 0 and 1 of each seven-integer block, which starts at 1 +
    // 7 * k.
    for (int k = 0; k < n; ++k)
        kinds.emplace_back(v[1 + 7 * k], v[2 + 7 * k]);
    EXPECT_EQ(kinds, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 6}, {2, 0}, {2, 1}}));
    // The fifth component is sensor 3. Offset 5 of its block is the active field, at index 1 + 28
    // + 5 = 34.
    EXPECT_EQ(v[1 + 7 * 4 + 5], 0); // sensor 3 is inactive
}

TEST_F(SystemServicesTest, ConfigurationRecordsAreLaidOutAsTheReportReadsThem)
{
    SystemServices s(scenario, {});
    std::vector<SimRecord> records;
    // The cursor is two integers, starting at {0, 0}. The first two integers of each answer become
    // the next cursor, and a first integer of zero or below ends the walk. The guard caps the walk
    // at 20 requests, so a walk that never ends still fails the test.
    SimRecord cursor = ints({0, 0});
    for (int guard = 0; guard < 20; ++guard) {
        const ServiceAnswer a = call(s, 1, Service::ReadConfiguration, cursor);
        ASSERT_EQ(a.status, 0);
        cursor.integers = {a.record.integers.at(0), a.record.integers.at(1)};
        if (cursor.integers[0] <= 0)
            break;
        records.push_back(a.record);
    }
    ASSERT_EQ(records.size(), 9u);

    // A sensor: number at 1, serial at 5, version at 9; label, tag, type name.
    const SimRecord& sensor = records[6];
    EXPECT_EQ(sensor.integers[1], 6);
    EXPECT_EQ(sensor.integers[5], 40202);
    EXPECT_EQ(sensor.integers[9], 2 << 16 | 1);
    // The scenario's UTF-8 label arrives mapped to single system bytes, by the same table that the
    // SystemText test checks.
    EXPECT_EQ(sensor.strings[0], "Zuluft Halle \x85\xF3\x64\xFE"); // system characters
    EXPECT_EQ(sensor.strings[2], "Temperaturf\xFChler TF 2");
    // The combined sensor: integer 4 negative, the sources in the serial.
    const SimRecord& combined = records[5];
    EXPECT_LT(combined.integers[4], 0);
    // 2 << 16 | 6 = 131078 puts the source sensor numbers 2 and 6 in the high and low halves of
    // the serial.
    EXPECT_EQ(combined.integers[5], 2 << 16 | 6);

    // An output, walked channel by channel as the report does.
    const SimRecord& output = records[7];
    EXPECT_EQ(output.integers[4], 50201);
    EXPECT_EQ(output.integers[6], 1 << 16 | 2);
    std::vector<std::tuple<int32_t, std::string, std::string>> channels;
    // The walk starts at integer 11 and string 2, past the fixed header integers and the two
    // leading strings. Each channel takes four integers (link at +2, item count at +3) and two
    // strings. Each item takes two integers with its kind in the second. Kinds 0 and 2 add one
    // integer, and kind 3 adds one string.
    size_t p = 11, st = 2;
    for (int32_t c = 0; c < output.integers.at(10); ++c) {
        const int32_t link = output.integers.at(p + 2);
        channels.emplace_back(link, output.strings.at(st), output.strings.at(st + 1));
        st += 2;
        const int32_t items = output.integers.at(p + 3);
        p += 4;
        for (int32_t i = 0; i < items; ++i) {
            const int32_t kind = output.integers.at(p + 1);
            p += 2;
            if (kind == 0 || kind == 2)
                ++p;
            else if (kind == 3)
                ++st;
        }
    }
    // The walk must land exactly on the end of both lists. Any gap or leftover in the layout would
    // show up here.
    EXPECT_EQ(p, output.integers.size());
    EXPECT_EQ(st, output.strings.size());
    // A link of -1 marks a channel without a link, here the reserve channel.
    EXPECT_EQ(channels, (std::vector<std::tuple<int32_t, std::string, std::string>>{
                            {0, "Kanal 1", "L\xFC" "fter Ebene -1"},
                            {-1, "Kanal 2", "Reserve"},
                            {5, "Kanal 3", "Zuluftklappe"},
                            {3, "Kanal 4", "Werkstatt Abluft"}}));
    // Unknown cursors are refused rather than ending the walk early.
    EXPECT_NE(call(s, 1, Service::ReadConfiguration, ints({1, 99})).status, 0);
}

TEST_F(SystemServicesTest, SettingsPagesCarryEveryEntryKind)
{
    SystemServices s(scenario, {});
    // Page 0 asks with {0, 131083}; without the tag it is refused.
    EXPECT_NE(call(s, 10, Service::SettingsPage, ints({0})).status, 0);
    // The answer reads as count 4, then 0 and a kind per entry. The entries are a real entry (0,
    // 1) whose value and resolution are the reals 300 and 1, two kind-2 entries each followed by 0
    // and a value (2, then 3), and a kind-3 entry with only its strings. Each entry adds a name
    // and a text string.
    ServiceAnswer a = call(s, 10, Service::SettingsPage, ints({0, kRootPageTag}));
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.record.integers, (std::vector<int32_t>{4, 0, 1, 0, 2, 0, 2, 0, 2, 0, 3, 0, 3}));
    EXPECT_EQ(a.record.reals, (std::vector<double>{300, 1}));
    EXPECT_EQ(a.record.strings, (std::vector<std::string>{"Messbereich", "ppm", "Alarmschwellen", "2 Schwellen",
                                                          "Kalibrierung", "g\xFCltig", "Betriebsart",
                                                          "Normalbetrieb"}));
    // Three levels down: page 2 leads to page 4 with integer entries.
    a = call(s, 10, Service::SettingsPage, ints({4}));
    ASSERT_EQ(a.status, 0);
    // Page 4 holds two kind-0 entries, each followed by one value: 30 and 60. The first entry's
    // text is the unit "s".
    EXPECT_EQ(a.record.integers, (std::vector<int32_t>{2, 0, 0, 30, 0, 0, 60}));
    EXPECT_EQ(a.record.strings[1], "s");
    // A page number that the scenario does not hold is refused, not answered empty.
    EXPECT_NE(call(s, 10, Service::SettingsPage, ints({9})).status, 0);
}

TEST_F(SystemServicesTest, ChannelSettingsAreKeyedByTheDesignationAndSelectTheChannel)
{
    SystemServices s(scenario, {});
    // The lookup is keyed by the designation string, not by a channel number. The second integer,
    // 5, equals the link shown for "Zuluftklappe" in the output record above.
    ServiceAnswer a = call(s, 20, Service::ChannelSettings, SimRecord{{"Zuluftklappe"}, {}, {}});
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.record.integers, (std::vector<int32_t>{2, 5}));
    EXPECT_EQ(a.record.reals, (std::vector<double>{20, 5, 0, 10, 2.5, 1.5}));
    // A combined link sends differences back; the system takes them.
    SimRecord b = a.record;
    // Only the reals change, to differences with signs. The system must keep the whole record
    // exactly as sent, which lastChannelSelection shows.
    b.reals = {15, -15, 0, 8.5, -8.5, 1.5};
    ASSERT_EQ(call(s, 20, Service::SelectChannel, b).status, 0);
    EXPECT_EQ(s.lastChannelSelection(), b);
    // After the selection, object 20's root page starts with the difference entry.
    a = call(s, 20, Service::SettingsPage, ints({0, kRootPageTag}));
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.record.strings[0], "Sollwertdifferenz");
    // Unknown designations and foreign objects are refused.
    EXPECT_NE(call(s, 20, Service::ChannelSettings, SimRecord{{"Kanal 9"}, {}, {}}).status, 0);
    // "Reserve" is a real designation of the output, yet object 10 still refuses it.
    EXPECT_NE(call(s, 10, Service::ChannelSettings, SimRecord{{"Reserve"}, {}, {}}).status, 0);
}

TEST_F(SystemServicesTest, AlarmLinksSkipFreeEntriesAndPackRelayData)
{
    SystemServices s(scenario, {});
    // Selector 0 is refused; -1 asks for every entry.
    EXPECT_NE(call(s, 1, Service::AlarmLinks, ints({0})).status, 0);
    const ServiceAnswer a = call(s, 1, Service::AlarmLinks, ints({-1}));
    ASSERT_EQ(a.status, 0);
    const auto& v = a.record.integers;
    ASSERT_EQ(v.at(0), 4);
    // Entry A01: sensor 0, main variable, upper limit, relay flag 2.
    EXPECT_EQ(std::vector<int32_t>(v.begin() + 1, v.begin() + 7), (std::vector<int32_t>{0, 0, 0, 1, 2, 6}));
    char bytes[6 * 4];
    // Each word is split low byte first. For example, a word 0x65707548 gives the bytes 'H', 'u',
    // 'p', 'e'.
    for (int i = 0; i < 6; ++i) {
        const uint32_t w = static_cast<uint32_t>(v[7 + i]);
        for (int k = 0; k < 4; ++k)
            bytes[4 * i + k] = static_cast<char>(w >> (8 * k));
    }
    EXPECT_EQ(bytes[0], 0);                   // relay field 0, little-endian
    EXPECT_STREQ(bytes + 4, "Hupe");          // relay text at byte 4
    // The designation starts at byte 12, so the relay text is padded to eight bytes from byte 4.
    EXPECT_STREQ(bytes + 12, "CO Voralarm"); // designation after the padded text
    // The free entry A02 holds just its two integers; A03 follows at once.
    EXPECT_EQ(v.at(13), 1);
    EXPECT_EQ(v.at(14), -1);
    EXPECT_EQ(v.at(15), 2);
    EXPECT_EQ(v.at(16), 1);
    EXPECT_EQ(a.record.reals.size(), 9u);
    EXPECT_EQ(a.record.strings.size(), 6u);
    // "\xB0" is the system byte for the degree sign, as in the SystemText cases.
    EXPECT_EQ(a.record.strings[4], "\xB0" "C");
}

TEST_F(SystemServicesTest, WrittenRecordsAreJournalledAndBecomeTheConfiguration)
{
    const std::string journal = ::testing::TempDir() + "system_services_journal.txt";
    SystemServices s(scenario, {});
    ASSERT_TRUE(s.openJournal(journal));
    // Records 0 and 7 of the scenario's configuration are written, the first with changed reals.
    // The write sequence then holds two records.
    std::vector<SimRecord> written = {configurationRecords(scenario)[0], configurationRecords(scenario)[7]};
    written[0].reals = {0, 500};
    for (const SimRecord& r : written)
        EXPECT_EQ(call(s, 1, Service::WriteConfiguration, r).status, 0);
    // An unconfirmed write of {0, 0} closes the sequence. Afterwards the configuration is exactly
    // the two written records, so the sequence replaces everything that came before.
    EXPECT_EQ(call(s, 1, Service::WriteConfiguration, ints({0, 0}), false).status, 0);
    EXPECT_EQ(s.configuration(), written);

    std::ifstream in(journal);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::vector<uint8_t> first, second;
    encodeRecord(written[0], first);
    encodeRecord(written[1], second);
    // The journal holds one line per written record, the hex text of its encoding, and then the
    // end mark.
    EXPECT_EQ(lines, (std::vector<std::string>{hexText(first), hexText(second), kJournalEndMark}));
    std::remove(journal.c_str());
}

TEST_F(SystemServicesTest, ServiceFaultsRefuseSilenceOrClose)
{
    FaultPlan faults;
    std::string error;
    // Below, the plan shows up as a refused second write, status -5 on the component list, a
    // silent second alarm request, and a closed connection on the settings page.
    ASSERT_TRUE(parseFaults({"refuse303=2", "status=280:-5", "silent=312:2", "close=610"}, faults, error));
    SystemServices s(scenario, faults);
    const SimRecord r = configurationRecords(scenario)[0];
    EXPECT_EQ(call(s, 1, Service::WriteConfiguration, r).status, 0);
    EXPECT_EQ(call(s, 1, Service::WriteConfiguration, r).status, kSystemRefused);
    call(s, 1, Service::WriteConfiguration, ints({0, 0}), false);
    // A refused write does not replace the configuration.
    EXPECT_EQ(s.configuration(), configurationRecords(scenario));
    EXPECT_EQ(call(s, 1, Service::ComponentList, {}).status, -5);
    EXPECT_EQ(call(s, 1, Service::AlarmLinks, ints({-1})).disposition, ServiceAnswer::Disposition::Answer);
    EXPECT_EQ(call(s, 1, Service::AlarmLinks, ints({-1})).disposition, ServiceAnswer::Disposition::Silent);
    EXPECT_EQ(call(s, 10, Service::SettingsPage, ints({0, kRootPageTag})).disposition,
              ServiceAnswer::Disposition::CloseConnection);
}

TEST(SystemText, ScenarioTextsBecomeSystemCharacters)
{
    struct Case {
        const char* utf8;
        const char* system;
    } cases[] = {
        {"Süd", "S\xFC" "d"},
        {"Łódź", "\x85\xF3" "d\xFE"},
        {"Přerov", "P\x98" "erov"},
        {"°C µS", "\xB0" "C \xB5" "S"},
        {"Ą[", "[["},           // the system letter and the bracket share a code
        {"€", "\x80"},
        {"\xE2\x82", "?"},      // malformed
        {"日本", "??"},          // not in the character set
    };
    // Each character maps to one system byte. "Ą" and "[" share a code, so the mapping cannot be
    // undone for them. A cut-off UTF-8 sequence gives one "?", and each character outside the set
    // gives one "?".
    for (const Case& c : cases)
        EXPECT_EQ(systemTextFromUtf8(c.utf8), c.system) << c.utf8;
    EXPECT_EQ(utf8FromSystemText("P\x98" "e"), "Pře");
}

TEST(SystemScenarioParse, NamesTheFieldThatIsWrong)
{
    struct Case {
        const char* change;
        const char* error;
    } cases[] = {
        {R"([{"op":"remove","path":"/controller"}])", "system.controller is missing"},
        {R"([{"op":"replace","path":"/sensors/1/object","value":10}])", "system.sensors[1].object is the tool's address or taken twice"},
        {R"([{"op":"replace","path":"/sensors/1/number","value":0}])", "system.sensors[1].number is taken twice"},
        {R"([{"op":"replace","path":"/controller/version","value":"2.05"}])", "system.controller.version must be [major, minor]"},
        {R"([{"op":"replace","path":"/outputs/0/channels/0/menu/0/1/real","value":"x"}])",
         "system.outputs[0].channels[0].menu.0[1].real must be a finite number"},
        {R"([{"op":"replace","path":"/alarms/0/limit","value":"middle"}])", "system.alarms[0].limit must be \"upper\" or \"lower\""},
    };
    for (const Case& c : cases) {
        // Each case patches a fresh default scenario, so exactly one field is wrong. The error
        // must name that field by its path in the system text.
        const nlohmann::json patched = defaultSystemScenario().patch(nlohmann::json::parse(c.change));
        SystemScenario s;
        std::string error;
        EXPECT_FALSE(parseSystemScenario(patched, s, error));
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
} // namespace orb::sim
