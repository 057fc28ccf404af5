/*
 * Tests ReportGenerator end to end against FakeServiceClient. The fake answers each request by
 * object, service and sometimes page with canned lists, and the generator runs its requests on a
 * worker thread. CapturingListener records fragments, the finished text and failures under a
 * mutex, and sets done on completion or failure. Each test registers answers, adds sensor and
 * output records, calls start, waits on done and then waitForWorker, and checks the text line by
 * line along with request counts and outstanding replies.
 */
#include "config/report_generator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "config/languages.h"
#include "platform/event.h"
#include "tests/support/fake_service_client.h"

namespace orb {
namespace {

using test::Component;
using test::FakeReply;
using test::FakeServiceClient;
using test::Lists;
using test::OwnedRecord;

// This bound is reached only when a test hangs; a passing run never waits this long.
constexpr uint32_t kWaitMs = 10000; // only reached when a test fails

// The callbacks run on the generator's worker thread while the test reads, so every access takes
// the mutex.
class CapturingListener : public ReportListener {
public:
    void onReportComplete(const std::u16string& text) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        complete_ = text;
        ++completions_;
        done.set();
    }
    void onReportFragment(const std::u16string& text) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fragments_.push_back(text);
    }
    std::u16string complete()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return complete_;
    }
    std::vector<std::u16string> fragments()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return fragments_;
    }
    int completions()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return completions_;
    }
    bool onReportFailed() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++failures_;
        done.set();
        // This return value tells the generator whether the failure was taken. When it is false,
        // the test further down shows that a completion with the text so far still follows.
        return takesFailures;
    }
    int failures()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return failures_;
    }
    platform::ManualResetEvent done;
    bool takesFailures = true;

private:
    std::mutex mutex_;
    std::u16string complete_;
    std::vector<std::u16string> fragments_;
    int completions_ = 0;
    int failures_ = 0;
};

// A fixed clock makes the date and time lines predictable: "07 Mar 2026" and "09:05".
LocalDateTime fixedTime() { return {2026, 3, 7, 9, 5}; }

// Splits on CRLF. A trailing CRLF yields a final empty element, and text without any CRLF yields
// one element.
std::vector<std::u16string> lines(const std::u16string& text)
{
    std::vector<std::u16string> out;
    size_t start = 0;
    for (size_t end; (end = text.find(u"\r\n", start)) != std::u16string::npos; start = end + 2)
        out.push_back(text.substr(start, end - start));
    out.push_back(text.substr(start));
    return out;
}

// As the full report shows, version 0x00020005 prints as "2.05" and serial 12345 prints as
// "00012345".
const Component kController{.type = 0, .number = 0, .serial = 12345, .version = 0x00020005, .object = 1,
                            .name = "ORB-SC"};

class ReportGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Language 1 selects the English texts that the expected reports are written in.
        setSystemLanguage(1);
        generator.setListener(&listener);
    }

    // Runs one report to its end and returns the whole text.
    std::u16string run()
    {
        // start returns 1 when a report is accepted. waitForWorker after done ensures the worker
        // thread has ended before outstanding replies are counted.
        EXPECT_EQ(generator.start(), 1);
        EXPECT_TRUE(listener.done.wait(kWaitMs));
        generator.waitForWorker();
        EXPECT_EQ(client.outstandingReplies(), 0);
        return listener.complete();
    }

    void addSensor(const test::SensorRecord& sensor) { addSensorTo(generator, sensor); }
    static void addSensorTo(ReportGenerator& report, const test::SensorRecord& sensor)
    {
        // OwnedRecord holds the storage the record points into while addSensorRecord reads it. The
        // helper is static so tests can feed generators other than the fixture's.
        OwnedRecord record(test::sensorRecord(sensor));
        report.addSensorRecord(record.record());
    }

    FakeServiceClient client;
    CapturingListener listener;
    ReportGenerator generator{client, fixedTime};
};

const std::u16string kCommunication = u"Unable to get settings (communication)";

// Given a component list that does not hold a controller first, or whose
// counts do not fit its lists, the report is only the communication text.
TEST_F(ReportGeneratorTest, UnusableComponentListGivesOnlyTheCommunicationText)
{
    FakeReply threeIn21 = test::componentList({kController, {.number = 0}, {.number = 1}});
    // The controller section test shows that 3 components take 22 integers, so dropping one leaves
    // 21 and the counts no longer fit.
    threeIn21.lists.integers.pop_back();
    FakeReply twoNames = test::componentList({kController, {.number = 0}, {.number = 1}});
    twoNames.lists.strings.pop_back();
    const struct {
        const char* name;
        FakeReply reply;
    } cases[] = {
        {"sensor first", test::componentList({{.type = 1, .number = 0}, kController})},
        {"controller second", test::componentList({{.type = 2, .number = 0}, kController})},
        {"3 components in 21 integers", threeIn21},
        {"3 components, 2 names", twoNames},
        {"no components", test::componentList({})},
        {"negative count", FakeReply{1, 0, {{}, {-1}, {}}}},
        {"no integers", FakeReply{}},
        {"refused", FakeReply{1, -3, {}}},
        {"no reply", FakeReply{0, 0, {}}},
    };
    // Each case gets a fresh fake, listener and generator, so nothing carries over. Only the
    // single component-list request may be made.
    for (const auto& c : cases) {
        FakeServiceClient fake;
        fake.answer(1, 280, c.reply);
        CapturingListener capture;
        ReportGenerator report(fake, fixedTime);
        report.setListener(&capture);
        ASSERT_EQ(report.start(), 1) << c.name;
        ASSERT_TRUE(capture.done.wait(kWaitMs)) << c.name;
        report.waitForWorker();
        EXPECT_EQ(capture.complete(), kCommunication) << c.name;
        EXPECT_TRUE(capture.fragments().empty()) << c.name;
        EXPECT_EQ(fake.requests().size(), 1u) << c.name;
        EXPECT_EQ(fake.outstandingReplies(), 0) << c.name;
    }
}

TEST_F(ReportGeneratorTest, ControllerSectionFromTheComponentList)
{
    // 22 integers and 3 names for 3 components.
    FakeReply list = test::componentList(
        {{.type = 0, .serial = static_cast<int32_t>(4000000000u), .version = 0x000A0000, .name = "ORB-SC2"},
         {.type = 1, .number = -1},
         {.type = 0, .number = 1}});
    // This pins the list size that the 21-integer case above depends on.
    ASSERT_EQ(list.lists.integers.size(), 22u);
    client.answer(1, 280, list);
    EXPECT_EQ(run(), u"System Controller Type: ORB-SC2\r\n"
                     u"System Controller Serial no.: 4000000000\r\n"
                     u"System Controller Version: 10.00\r\n"
                     u"System Date: 07 Mar 2026\r\n"
                     u"System Time: 09:05\r\n");
}

TEST(ReportDateTime, DayMonthYearAndTwentyFourHourTime)
{
    // The date is a two-digit day, three-letter month and four-digit year; the time is 24-hour
    // with two-digit fields.
    EXPECT_EQ(formatReportDate({1999, 12, 31, 23, 59}), u"31 Dec 1999");
    EXPECT_EQ(formatReportTime({1999, 12, 31, 23, 59}), u"23:59");
    EXPECT_EQ(formatReportDate({2026, 1, 2, 0, 0}), u"02 Jan 2026");
    EXPECT_EQ(formatReportTime({2026, 1, 2, 0, 7}), u"00:07");
}

// A small system written out by hand: controller, an active sensor with a
// nested settings page, an inactive sensor, a sensor of number -1 that is not
// listed, an output channel linked to the first sensor, and one alarm link.
TEST_F(ReportGeneratorTest, WholeReportOfASmallSystem)
{
    // The component list places the controller at object 1, the sensors at objects 20, 21 and 22,
    // and the output at object 40. These objects are the keys for the later answers.
    client.answer(1, 280, test::componentList({kController,
                                               {.type = 1, .number = 0, .serial = 1001, .version = 0x00010005,
                                                .active = 1, .object = 20, .name = "TempSens"},
                                               {.type = 1, .number = 1, .serial = 1002, .version = 0x00010005,
                                                .active = 0, .object = 21, .name = "TempSens"},
                                               {.type = 1, .number = -1, .serial = 1003, .object = 22, .name = "X"},
                                               {.type = 2, .number = 0, .serial = 2002, .version = 0x00030000,
                                                .active = 1, .object = 40, .name = "AO-4"}}));
    // The kind-2 entry "Limits" carries integer 7, and the generator then asks for page 7 of the
    // same object. That page's entries are printed right after "Limits: >". Kind 1 prints a real
    // number (85.5 with resolution 0.1), and kind 0 prints an integer, each followed by its unit
    // text.
    client.answer(20, 610, 0,
                  test::settingsPage({{.kind = 3, .name = "Mode", .text = "Auto"},
                                      {.kind = 2, .name = "Limits", .text = ">", .integer = 7}}));
    client.answer(20, 610, 7,
                  test::settingsPage({{.kind = 1, .name = "Max", .text = "C", .real = 85.5, .resolution = 0.1},
                                      {.kind = 0, .name = "Delay", .text = "s", .integer = 30}}));
    client.answer(40, 640, FakeReply{1, 0, {{}, {}, {0, 100}}});
    // An empty 810 reply still lets the output section go on to its settings page.
    client.answer(40, 810, FakeReply{});
    client.answer(40, 610, 0, test::settingsPage({{.kind = 3, .name = "Range", .text = "4-20mA"}}));
    // Relay 3 with text "Horn", then the designation "Overheat".
    const char relay[] = "\x03\x00\x00\x00Horn\x00\x00\x00\x00Overheat\x00\x00\x00";
    int32_t data[6];
    // The relay text bytes are copied into six int32 values so that they travel among the reply's
    // integers.
    std::memcpy(data, relay, sizeof data);
    // The expected alarm section reads 90 and 0.5 from the reals and "C" as the unit from the
    // strings. The designation and relay text come from the six packed integers.
    client.answer(1, 312, FakeReply{1, 0, {{"C", ""}, {1, 0, 0, 0, 1, 2, 6, data[0], data[1], data[2], data[3], data[4], data[5]}, {90, 0.5, 0}}});

    // Sensor number 0 prints as S01, and number 1 (inactive in the list) prints as "?02" with the
    // inactive text. Number -1 does not appear anywhere in the report.
    addSensor({.number = 0, .serial = 1001, .label = "Boiler", .tag = "T1", .name = "Sens"});
    addSensor({.number = 1, .serial = 1002, .label = "Tank", .tag = "T2", .name = "Sens"});
    addSensor({.number = -1, .serial = 1003, .label = "Hidden", .tag = "T3", .name = "Sens"});
    // Link 0 points at sensor number 0, so "S01 TempSens T1 Boiler" is repeated under the output.
    OwnedRecord output(test::outputRecord(0, 2002, 0x00030000, "AO-4", {{.link = 0, .channelName = "Out1", .label = "Relay A"}}));
    generator.addOutputRecord(output.record());

    const std::u16string expected =
        u"System Controller Type: ORB-SC\r\n"
        u"System Controller Serial no.: 00012345\r\n"
        u"System Controller Version: 2.05\r\n"
        u"System Date: 07 Mar 2026\r\n"
        u"System Time: 09:05\r\n"
        u"\r\n"
        u"S01 TempSens T1 Boiler\r\n"
        u"Software version: 1.05\r\n"
        u"Mode: Auto\r\n"
        u"Limits: >\r\n"
        u"Max: 85.5 C\r\n"
        u"Delay: 30 s\r\n"
        u"\r\n"
        u"?02 TempSens T2 Tank\r\n"
        u"Software version: 1.05\r\n"
        u"Unable to get settings (inactive)\r\n"
        u"\r\n"
        u"D01 AO-4 Relay A 00002002 Out1\r\n"
        u"Software version: 3.00\r\n"
        u"S01 TempSens T1 Boiler\r\n"
        u"Range: 4-20mA\r\n"
        u"\r\n"
        u"ALARM A01\r\n"
        u"S02\r\n"
        u"Measured variable: Main variable\r\n"
        u"Limit value: Upper limit\r\n"
        u"Upper limit: 90 C\r\n"
        u"Hysteresis: 0.5 C\r\n"
        u"Designation: Overheat\r\n"
        u"Relay output: D05 Horn\r\n"
        u"\r\n";

    const std::u16string whole = run();
    const auto got = lines(whole);
    const auto want = lines(expected);
    // Comparing line by line first locates the first difference. "<missing>" pads the shorter side
    // so every line is still reported.
    for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
        EXPECT_EQ(i < got.size() ? got[i] : u"<missing>", i < want.size() ? want[i] : u"<missing>") << "line " << i + 1;
    }
    EXPECT_EQ(whole, expected);

    // Fragments: controller, two sensors, one output, alarms; they join into
    // the whole text.
    const auto fragments = listener.fragments();
    // There are five fragments: controller, the two listed sensors, the output, and the alarms.
    // The hidden sensor adds none.
    EXPECT_EQ(fragments.size(), 5u);
    std::u16string joined;
    for (const auto& f : fragments)
        joined += f;
    EXPECT_EQ(joined, whole);
    EXPECT_EQ(listener.completions(), 1);
    EXPECT_FALSE(generator.running());
}

// Given the connection lost at one request of the report, wherever it falls,
// the report asks nothing more, delivers no section past the loss and ends
// with one failure instead of a completion. A listener that does not take
// failures still gets the completion with the text so far, so nobody waits.
TEST_F(ReportGeneratorTest, LostConnectionEndsTheReportAtItsFirstFailedRequest)
{
    struct Case {
        const char* where;
        int16_t object;
        int16_t service;
        size_t requestsAsked; // up to and including the failed one
        size_t fragments;     // sections delivered before it
    };
    // The counts follow the request order 280, 610 (sensor), 640, 810, 610 (output), 312. This is
    // why the alarm links request is the sixth and the output 640 request is the third.
    const Case cases[] = {
        {"component list", 1, 280, 1, 0},
        {"first sensor's settings", 20, 610, 2, 1},
        {"output settings", 40, 640, 3, 2},
        {"alarm links", 1, 312, 6, 3},
    };
    for (const Case& c : cases) {
        // Both statuses must end the report in the same way.
        for (const int16_t status : {ServiceClient::kConnectionLost, ServiceClient::kShutDown}) {
            SCOPED_TRACE(std::string(c.where) + ", status " + std::to_string(status));
            FakeServiceClient lost;
            lost.answer(1, 280, test::componentList({kController,
                                                     {.type = 1, .number = 0, .serial = 1001, .active = 1,
                                                      .object = 20, .name = "TempSens"},
                                                     {.type = 2, .number = 0, .serial = 2002, .active = 1,
                                                      .object = 40, .name = "AO-4"}}));
            lost.answer(20, 610, test::settingsPage({{.kind = 3, .name = "Mode", .text = "Auto"}}));
            lost.answer(40, 640, FakeReply{1, 0, {{}, {}, {0, 100}}});
            lost.answer(40, 810, FakeReply{});
            lost.answer(40, 610, test::settingsPage({{.kind = 3, .name = "Range", .text = "4-20mA"}}));
            lost.answer(1, 312, FakeReply{1, 0, {{"C", ""}, {0}, {}}});
            // The chosen request is answered with no reply and the loss status, so the report
            // fails at that point.
            lost.answer(c.object, c.service, FakeReply{0, status, {}});

            CapturingListener capture;
            ReportGenerator report{lost, fixedTime};
            report.setListener(&capture);
            addSensorTo(report, {.number = 0, .serial = 1001, .label = "Boiler", .tag = "T1", .name = "Sens"});
            OwnedRecord output(test::outputRecord(0, 2002, 0, "AO-4", {{.link = 0, .channelName = "Out1", .label = "A"}}));
            report.addOutputRecord(output.record());

            ASSERT_EQ(report.start(), 1);
            ASSERT_TRUE(capture.done.wait(kWaitMs));
            report.waitForWorker();
            EXPECT_EQ(capture.failures(), 1);
            EXPECT_EQ(capture.completions(), 0);
            EXPECT_EQ(lost.requests().size(), c.requestsAsked);
            EXPECT_EQ(capture.fragments().size(), c.fragments);
            EXPECT_EQ(lost.outstandingReplies(), 0);
            EXPECT_FALSE(report.running());
        }
    }

    // Not taken: the completion follows with what was written.
    client.answer(1, 280, test::componentList({kController, {.type = 1, .number = 0, .serial = 1001, .active = 1,
                                                             .object = 20, .name = "TempSens"}}));
    client.answer(20, 610, FakeReply{0, ServiceClient::kConnectionLost, {}});
    addSensor({.number = 0, .serial = 1001, .label = "Boiler", .tag = "T1", .name = "Sens"});
    // Declining the failure makes the generator also deliver a completion with the text written so
    // far.
    listener.takesFailures = false;
    const std::u16string text = run();
    EXPECT_EQ(listener.failures(), 1);
    EXPECT_EQ(listener.completions(), 1);
    EXPECT_EQ(lines(text).front(), u"System Controller Type: ORB-SC");
    // The loss at the sensor's page stops the report before any sensor section is written.
    EXPECT_EQ(text.find(u"S01"), std::u16string::npos);
}

// A request that only went unanswered (a live system) stays a gap: the
// report goes on past it and completes.
TEST_F(ReportGeneratorTest, UnansweredRequestIsAGapNotAFailure)
{
    // Object 20 has no answer for 610, so that request goes unanswered. The report still writes
    // the sensor's header and goes on to the alarm links.
    client.answer(1, 280, test::componentList({kController, {.type = 1, .number = 0, .serial = 1001, .active = 1,
                                                             .object = 20, .name = "TempSens"}}));
    client.answer(1, 312, FakeReply{1, 0, {{"C", ""}, {0}, {}}});
    addSensor({.number = 0, .serial = 1001, .label = "Boiler", .tag = "T1", .name = "Sens"});
    const std::u16string text = run();
    EXPECT_EQ(listener.failures(), 0);
    EXPECT_EQ(listener.completions(), 1);
    EXPECT_NE(text.find(u"S01 TempSens T1 Boiler"), std::u16string::npos);
    EXPECT_EQ(client.requestsFor(312).size(), 1u);
}

TEST_F(ReportGeneratorTest, StartWhileRunningIsRefusedWithoutDisturbingTheReport)
{
    platform::ManualResetEvent entered;
    platform::ManualResetEvent release;
    // Blocking inside the 280 request keeps the report running while the test tries a second
    // start.
    client.onRequest([&](const test::RecordedRequest& r) {
        if (r.service == 280) {
            entered.set();
            release.wait(kWaitMs);
        }
    });
    client.answer(1, 280, test::componentList({kController}));

    ASSERT_EQ(generator.start(), 1);
    ASSERT_TRUE(entered.wait(kWaitMs));
    EXPECT_TRUE(generator.running());
    // A start while a report runs returns 0 and changes nothing.
    EXPECT_EQ(generator.start(), 0);
    release.set();
    ASSERT_TRUE(listener.done.wait(kWaitMs));
    generator.waitForWorker();
    EXPECT_EQ(listener.completions(), 1);
    // Exactly one 280 request shows the refused start did not begin a second report.
    EXPECT_EQ(client.requestsFor(280).size(), 1u);
    EXPECT_EQ(lines(listener.complete()).front(), u"System Controller Type: ORB-SC");
}

// A report that ran without a listener still ends, so the next one can start.
TEST_F(ReportGeneratorTest, ReportWithoutListenerLeavesTheGeneratorIdle)
{
    client.answer(1, 280, test::componentList({kController}));
    generator.setListener(nullptr);
    ASSERT_EQ(generator.start(), 1);
    // With no listener, done is never set, so only waitForWorker can show that the report ended.
    generator.waitForWorker();
    EXPECT_FALSE(generator.running());

    generator.setListener(&listener);
    EXPECT_NE(run(), u"");
    EXPECT_EQ(listener.completions(), 1);
    EXPECT_TRUE(listener.fragments().size() >= 1u);
}

// Given entries from an earlier read, reset forgets them; a new report of the
// same generator prints only what was added since.
TEST_F(ReportGeneratorTest, ResetForgetsTheLastReadsEntries)
{
    client.answer(1, 280, test::componentList({kController, {.type = 1, .number = 0, .serial = 5, .active = 0, .name = "S"}}));
    addSensor({.number = 0, .serial = 5, .label = "A", .tag = "T"});
    // The component list still names sensor 0, but after reset neither "S01" nor "?01" may appear.
    generator.reset();
    EXPECT_TRUE(generator.sensorEntries().empty());
    const std::u16string text = run();
    EXPECT_EQ(text.find(u"S01"), std::u16string::npos);
    EXPECT_EQ(text.find(u"?01"), std::u16string::npos);
}

TEST_F(ReportGeneratorTest, DestroyingAfterTheReportJoinsTheWorker)
{
    client.answer(1, 280, test::componentList({kController}));
    auto report = std::make_unique<ReportGenerator>(client, fixedTime);
    CapturingListener capture;
    report->setListener(&capture);
    ASSERT_EQ(report->start(), 1);
    // Destroying the generator joins the worker. A completion may or may not have arrived by then,
    // but no reply may be left outstanding.
    report.reset();
    EXPECT_LE(capture.completions(), 1);
    EXPECT_EQ(client.outstandingReplies(), 0);
}

} // namespace
} // namespace orb
