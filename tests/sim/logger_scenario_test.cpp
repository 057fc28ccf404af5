// Loading the logger section of a scenario: the built-in default, listed and
// generated records, the "faults" object, and the refusal of bad fields.
#include <gtest/gtest.h>
#include "sim/logger_protocol.h"
#include "sim/scenario.h"

using namespace orb::sim;
using nlohmann::json;

TEST(LoggerScenario, DefaultHasListedGeneratedEmptyAndFaultyData)
{
    LoggerModel m;
    std::string error;
    // An empty scenario yields the built-in default model.
    ASSERT_TRUE(buildLoggerModel(json::object(), m, error)) << error;
    ASSERT_GE(m.sensors.size(), 4u);
    bool empty = false, listed = false, labels = false;
    uint32_t total = 0, overflow = 0, invalid = 0, missing = 0;
    for (const LoggedSensor& s : m.sensors) {
        empty = empty || s.count() == 0;
        listed = listed || (!s.generated && s.count() > 0);
        labels = labels || s.hasLabels;
        total += s.count();
        for (uint32_t i = 0; i < s.count(); ++i) {
            const LoggedRecord r = s.record(i);
            for (uint8_t st : {r.state1, r.state2}) {
                overflow += st == ValueState::Overflow;
                invalid += st == ValueState::Invalid;
                // Counts any state other than Valid, Overflow or Invalid.
                missing += st != ValueState::Valid && st != ValueState::Overflow && st != ValueState::Invalid;
            }
        }
    }
    EXPECT_TRUE(empty && listed && labels);
    EXPECT_GT(total, 5000u);
    EXPECT_GT(overflow, 0u);
    EXPECT_GT(invalid, 0u);
    EXPECT_GT(missing, 0u);
    // The 8-bit degree sign of the labels, as the system sends it.
    EXPECT_EQ(m.sensors[0].labels[1], "\xB0" "C");
}

TEST(LoggerScenario, ReadsListedRecordsRulesBlockAndModes)
{
    // Sensor 200 lists its records and its second record is an empty object, so every field takes
    // its default; sensor 4 is generated by a rule.
    const json scenario = json::parse(R"({
      "logger": {"protected": true, "labels": "every",
                 "block": {"maxRecords": 20, "positionBase": 7, "positionStride": 3, "resumeToken": 9},
                 "sensors": [
                   {"number": 200, "model": "A/B", "serial": "1", "name": "n",
                    "values": [{"time": 1440, "value1": 12.5, "state1": 3, "value2": -1, "state2": 15}, {}]},
                   {"number": 4, "values": {"start": 60, "interval": 15, "count": 10,
                                            "value1": {"base": 1, "step": 0.5},
                                            "states2": [{"every": 4, "at": 1, "length": 2, "state": 4}]}}]}})");
    LoggerModel m;
    std::string error;
    ASSERT_TRUE(buildLoggerModel(scenario, m, error)) << error;
    EXPECT_TRUE(m.protectedMode);
    EXPECT_EQ(m.labelMode, LabelMode::Every);
    EXPECT_EQ(m.block.maxRecords, 20);
    EXPECT_EQ(m.block.positionBase, 7u);
    EXPECT_EQ(m.block.positionStride, 3u);
    EXPECT_EQ(m.block.resumeToken, 9);
    ASSERT_EQ(m.sensors.size(), 2u);

    const LoggedSensor& listed = *m.find(200);
    ASSERT_EQ(listed.count(), 2u);
    const LoggedRecord r = listed.record(0);
    EXPECT_EQ(r.minutes, 1440u);
    EXPECT_EQ(r.value1, 12.5f);
    EXPECT_EQ(r.state1, 3);
    EXPECT_EQ(r.state2, 15);
    EXPECT_EQ(listed.record(1).state1, ValueState::Valid); // defaults

    const LoggedSensor& rule = *m.find(4);
    ASSERT_EQ(rule.count(), 10u);
    // The minutes are start plus index times interval: 60 + 9 * 15 = 195.
    EXPECT_EQ(rule.record(9).minutes, 60u + 9 * 15);
    // value1 is base plus index times step: 1 + 3 * 0.5 = 2.5.
    EXPECT_EQ(rule.record(3).value1, 2.5f);
    // The rule "every 4, at 1, length 2" sets state 4 on records 1, 2 and 5; the rest hold 1.
    const uint8_t states[] = {1, 4, 4, 1, 1, 4};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(rule.record(i).state2, states[i]) << i;
}

TEST(LoggerScenario, RefusesBadFieldsNamingThem)
{
    struct Case {
        const char* logger;
        const char* path;
    };
    // The error must begin with the JSON path of the bad field and a colon. A duplicate number is
    // blamed on the second sensor. Start 16777000 plus 99 steps of 10 passes 16777215, the largest
    // 24-bit minute, so the whole values object is named. State 16 does not fit a nibble, and 1e39
    // is beyond float range, so the record is named. A position base of 4294967295 with stride 1
    // and one record passes the 32-bit range, so the sensor is named.
    const Case cases[] = {
        {R"({"sensors": {}})", "logger.sensors"},
        {R"({"sensors": [{"model": "x"}]})", "logger.sensors[0].number"},
        {R"({"sensors": [{"number": 256}]})", "logger.sensors[0].number"},
        {R"({"sensors": [{"number": 1}, {"number": 1}]})", "logger.sensors[1].number"},
        {R"({"sensors": [{"number": 1, "model": "€"}]})", "logger.sensors[0].model"},
        {R"({"sensors": [{"number": 1, "name": 5}]})", "logger.sensors[0].name"},
        {R"({"sensors": [{"number": 1, "labels": ["a", "b"]}]})", "logger.sensors[0].labels"},
        {R"({"sensors": [{"number": 1, "values": {"start": 16777000, "interval": 10, "count": 100}}]})",
         "logger.sensors[0].values"},
        {R"({"sensors": [{"number": 1, "values": [{"time": 16777216}]}]})", "logger.sensors[0].values[0].time"},
        {R"({"sensors": [{"number": 1, "values": [{"state1": 16}]}]})", "logger.sensors[0].values[0].state1"},
        {R"({"sensors": [{"number": 1, "values": [{"value1": 1e39}]}]})", "logger.sensors[0].values[0]"},
        {R"({"sensors": [{"number": 1, "values": {"count": 1, "states1": [{"every": 0}]}}]})",
         "logger.sensors[0].values.states1[0].every"},
        {R"({"sensors": [{"number": 1, "values": {"count": -1}}]})", "logger.sensors[0].values.count"},
        {R"({"block": {"maxRecords": 0}})", "logger.block.maxRecords"},
        {R"({"block": {"positionStride": 0}})", "logger.block.positionStride"},
        {R"({"block": {"positionBase": 4294967295, "positionStride": 1}, "sensors": [{"number": 1, "values": [{}]}]})",
         "logger.sensors[0]"},
        {R"({"labels": "sometimes"})", "logger.labels"},
        {R"({"protected": 1})", "logger.protected"},
    };
    for (const Case& c : cases) {
        json scenario = json::object();
        // Each case becomes the logger section of an otherwise empty scenario.
        scenario["logger"] = json::parse(c.logger);
        LoggerModel m;
        std::string error;
        EXPECT_FALSE(buildLoggerModel(scenario, m, error)) << c.logger;
        EXPECT_EQ(error.rfind(std::string(c.path) + ":", 0), 0u) << c.logger << " -> " << error;
    }
}

TEST(LoggerScenario, RefusesASensorListThatDoesNotFitOneReply)
{
    json sensors = json::array();
    // Each entry needs 1 + 4 + 61 + 1 + 1 = 68 bytes, so 40 of them exceed the 2048 that the error
    // must name.
    for (int i = 0; i < 40; ++i)
        sensors.push_back({{"number", i}, {"model", std::string(60, 'm')}, {"values", json::array({json::object()})}});
    LoggerModel m;
    std::string error;
    EXPECT_FALSE(buildLoggerModel(json{{"logger", {{"sensors", sensors}}}}, m, error));
    EXPECT_NE(error.find("2048"), std::string::npos) << error;
}

TEST(LoggerScenario, FaultsObjectBecomesCommandLineTexts)
{
    std::vector<std::string> out;
    std::string error;
    // A number or string becomes "name=value", true becomes the bare name, and false drops the
    // fault.
    ASSERT_TRUE(scenarioFaults(json::parse(R"({"faults": {"logger-split": 20, "logger-silent-block": "3@2",
                                                         "logger-wrong-first": true, "x": false}})"),
                               out, error));
    // nlohmann orders object keys alphabetically.
    EXPECT_EQ(out, (std::vector<std::string>{"logger-silent-block=3@2", "logger-split=20", "logger-wrong-first"}));
    // A fault value that is an array, or a faults section that is not an object, is refused.
    EXPECT_FALSE(scenarioFaults(json::parse(R"({"faults": {"a": [1]}})"), out, error));
    EXPECT_FALSE(scenarioFaults(json::parse(R"({"faults": []})"), out, error));
}
