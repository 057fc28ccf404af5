#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <tuple>

#include "config/report_generator.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "setkeep/config_file.h"
#include "setkeep/config_session.h"
#include "support/fake_service_client.h"

using namespace orb;
using orb::test::FakeReply;
using orb::test::FakeServiceClient;

namespace {

struct FakeLink : LinkControl {
    bool answers = true; // the address dialog is not cancelled
    bool connects = true;
    std::atomic<int> started{0}, stopped{0}, aborted{0};
    bool askAddress(std::string& host) override
    {
        host = "orb";
        return answers;
    }
    bool startLink(const std::string&, ConnectFailureText& failure) override
    {
        if (!connects)
            failure = {u"Connection", u"Unable to Connect\norb:21372: connection refused"};
        return connects;
    }
    void startStackThread() override { ++started; }
    void stopStackThread() override { ++stopped; }
    void abort() override { ++aborted; }
    std::string addressShown(const std::string& host) const override { return host + ":21372"; }
};

struct FakeView : SessionView {
    std::mutex m;
    std::u16string text;
    std::u16string status[2];
    bool active = false;
    void replaceText(const std::u16string& t) override { std::lock_guard<std::mutex> l(m); text = t; }
    void appendText(const std::u16string& f) override { std::lock_guard<std::mutex> l(m); text += f; }
    void setStatus(int pane, const std::u16string& t) override { std::lock_guard<std::mutex> l(m); status[pane] = t; }
    void activityStarted() override { active = true; }
    void activityStopped() override { active = false; }
};

struct FakeMessages : MessageSink {
    std::vector<std::u16string> captions;
    std::vector<std::u16string> texts;
    void showMessage(MessageIcon, const std::u16string& caption, const std::u16string& text) override
    {
        captions.push_back(caption);
        texts.push_back(text);
    }
};

// The front end's side: the completion is posted once and handled here.
struct Front {
    platform::ManualResetEvent posted;
    std::mutex m;
    std::deque<bool> results;
    void post(bool ok)
    {
        std::lock_guard<std::mutex> l(m);
        results.push_back(ok);
        posted.set();
    }
    bool take()
    {
        EXPECT_TRUE(posted.wait(platform::kInfinite));
        std::lock_guard<std::mutex> l(m);
        bool ok = results.front();
        results.pop_front();
        if (results.empty())
            posted.reset();
        return ok;
    }
};

struct ConfigSessionTest : ::testing::Test {
    platform::ScopedVirtualClock clock{platform::VirtualClock::Mode::Auto};
    FakeServiceClient client;
    std::atomic<bool> ready{true};
    ConfigTransfer transfer{client, [this] { return ready.load(); }};
    ReportGenerator report{client, [] { return LocalDateTime{2026, 12, 12, 9, 5}; }};
    FakeLink link;
    FakeView view;
    FakeMessages messages;
    Front front;
    ConfigSession session{transfer, report, link, view, messages, [this](bool ok) { front.post(ok); }};

    void complete() { session.onTransferDone(front.take()); }
};

} // namespace

TEST(ClearTextFromReport, TrimsAndEndsEveryLineInExactlyOneCrLf)
{
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"\r\nA\r\nB\r\n\r\n", u"A\r\nB"},
        {u"  A\nB\n", u"A\r\nB"},
        {u"A\r\n\nB", u"A\r\n\r\nB"},
        {u"\r\n \t", u""},
    };
    for (auto& c : cases)
        EXPECT_EQ(clearTextFromReport(c.in), c.out);
}

// Given a system with one record of an unknown kind and no component list,
// the read keeps the record's image and the report's communication text.
TEST_F(ConfigSessionTest, ReadHoldsImageAndReportAndReleasesTheLink)
{
    client.answer(1, 302, 0, FakeReply{1, 0, {{}, {5, 1, 77}, {}}});
    client.answer(1, 302, 5, FakeReply{1, 0, {{}, {0, 0}, {}}});
    ASSERT_TRUE(session.readFromSystem());
    EXPECT_EQ(session.busyState(), ConfigSession::Reading);
    EXPECT_FALSE(session.readFromSystem()); // refused while busy
    front.posted.wait(platform::kInfinite);
    {
        // Connected: the status moved on from the address to the read.
        std::lock_guard<std::mutex> l(view.m);
        EXPECT_EQ(view.status[0], u"Reading from ORB ...");
    }
    complete();
    transfer.waitForWorker();
    EXPECT_EQ(session.busyState(), ConfigSession::Idle);
    EXPECT_EQ(link.started, 1);
    EXPECT_EQ(link.stopped, 1);
    EXPECT_EQ(session.clearText(), u"Unable to get settings (communication)");
    EXPECT_EQ(view.text, session.clearText());
    // 02 00 03 "5;1;77;" = 10 bytes with its length prefix 00 0A
    EXPECT_EQ(session.hexText(), u"000A020003353B313B37373B");
    EXPECT_EQ(session.readStatus(), ConfigSession::ReadFromSystem);
    EXPECT_EQ(view.status[0], u"Configuration read from ORB");
    EXPECT_TRUE(session.canSaveOrWrite());
    EXPECT_FALSE(view.active);
}

TEST_F(ConfigSessionTest, FailedReadShowsTheBoxAndForgetsThePaths)
{
    session.setLanguage(UiLanguage::German);
    session.configurationLoaded(u"text", u"00", u"/tmp/a.cfg");
    // 302 is not answered: the read fails.
    ASSERT_TRUE(session.readFromSystem());
    complete();
    transfer.waitForWorker();
    EXPECT_EQ(session.readStatus(), ConfigSession::ReadFailed);
    EXPECT_EQ(view.status[0], u"Read from ORB failed !");
    ASSERT_EQ(messages.captions.size(), 1u);
    EXPECT_EQ(messages.captions[0], u"Fehler beim Lesen der Einstellungen vom ORB");
    // The box names the system that failed to answer.
    EXPECT_NE(messages.texts[0].find(u"\r\n\r\nORB orb:21372: keine Antwort innerhalb von 30 s"), std::u16string::npos);
    EXPECT_TRUE(session.clearText().empty());
    EXPECT_FALSE(session.canSaveOrWrite());
}

// Given a connection that is not made, the connection message is the only
// box, nothing was started and the held configuration is as before; a
// cancelled address dialog starts nothing at all.
TEST_F(ConfigSessionTest, LinkThatDoesNotComeUpStartsNothing)
{
    session.configurationLoaded(u"clear", u"00", u"/tmp/x.cfg");
    link.connects = false;
    ASSERT_TRUE(session.readFromSystem());
    EXPECT_EQ(view.status[0], u"Connecting to orb:21372 \u2026");
    EXPECT_FALSE(session.canSaveOrWrite());
    complete();
    transfer.waitForWorker();
    EXPECT_EQ(session.busyState(), ConfigSession::Idle);
    EXPECT_EQ(link.started, 0);
    EXPECT_EQ(messages.captions, std::vector<std::u16string>{u"Connection"});
    EXPECT_EQ(session.clearText(), u"clear");
    EXPECT_EQ(session.readStatus(), ConfigSession::LoadedFromFile);
    EXPECT_EQ(view.status[0], u"Loaded from /tmp/x.cfg"); // as before the attempt
    EXPECT_FALSE(view.active);

    link.answers = false;
    EXPECT_FALSE(session.readFromSystem());
    EXPECT_FALSE(session.writeToSystem());
    EXPECT_EQ(messages.captions.size(), 1u);
}

// Given a system that never takes the tool in, Cancel ends the read at once:
// no failure box, the state of a failed read, the stack stopped.
TEST_F(ConfigSessionTest, CancelEndsTheReadAsFailedWithoutABox)
{
    ready = false;
    ASSERT_TRUE(session.readFromSystem());
    EXPECT_TRUE(session.canCancel());
    session.cancel();
    EXPECT_FALSE(session.canCancel());
    EXPECT_EQ(link.aborted, 1);
    complete();
    transfer.waitForWorker();
    EXPECT_EQ(session.busyState(), ConfigSession::Idle);
    EXPECT_EQ(session.readStatus(), ConfigSession::ReadFailed);
    EXPECT_EQ(view.status[0], u"Read from ORB cancelled");
    EXPECT_TRUE(messages.captions.empty());
    EXPECT_EQ(link.stopped, link.started.load());
    EXPECT_TRUE(client.requestsFor(302).empty());
}

// Until its first record a write has changed nothing and may be cancelled;
// from then on it is never cut short.
TEST_F(ConfigSessionTest, WriteCanBeCancelledOnlyUntilItsFirstRecord)
{
    session.configurationLoaded(u"clear", u"000A020003353B313B37373B", u"/tmp/x.cfg");
    client.answer(1, 303, FakeReply{1, 0, {}});
    ready = false;
    ASSERT_TRUE(session.writeToSystem());
    EXPECT_TRUE(session.canCancel());
    session.cancel();
    EXPECT_FALSE(session.canCancel());
    EXPECT_EQ(link.aborted, 1);
    complete();
    transfer.waitForWorker();
    EXPECT_EQ(session.busyState(), ConfigSession::Idle);
    EXPECT_NE(session.fileStatus(), ConfigSession::WrittenToSystem);
    EXPECT_EQ(view.status[1], u"Write to ORB cancelled");
    EXPECT_TRUE(messages.captions.empty());
    EXPECT_TRUE(client.requestsFor(303).empty());

    // The first record is on its way: a cancel changes nothing.
    ready = true;
    platform::ManualResetEvent firstRecord, goOn;
    client.onRequest([&](const test::RecordedRequest& r) {
        if (r.service == 303 && !firstRecord.isSet()) {
            firstRecord.set();
            goOn.wait(platform::kInfinite);
        }
    });
    ASSERT_TRUE(session.writeToSystem());
    ASSERT_TRUE(firstRecord.wait(platform::kInfinite));
    EXPECT_FALSE(session.canCancel());
    session.cancel();
    goOn.set();
    complete();
    transfer.waitForWorker();
    EXPECT_EQ(link.aborted, 1);
    EXPECT_EQ(session.fileStatus(), ConfigSession::WrittenToSystem);
}

// Before a file's records go out, the system's controller is compared with
// the one the file's report names; another one is written only when the
// question says yes, and a file without a controller line as before.
TEST(ConfigSessionWrite, FileFromAnotherControllerIsWrittenOnlyWhenConfirmed)
{
    constexpr char16_t kNamed[] = u"System Controller Type: ZS 463\r\nSystem Controller Serial no.: 04630001\r\nx";
    enum Question { None, AnswersNo, AnswersYes };
    struct Case {
        const char* name;
        const char16_t* clearText;
        std::optional<int32_t> systemSerial; // none: the list names no controller
        Question question;
        bool asked;
        bool written;
        bool box;
    };
    const Case cases[] = {
        {"same controller", kNamed, 4630001, AnswersNo, false, true, false},
        {"other, answered no", kNamed, 12345, AnswersNo, true, false, false},
        {"other, answered yes", kNamed, 12345, AnswersYes, true, true, false},
        {"other, nobody to ask", kNamed, 12345, None, false, false, false},
        {"no controller line", u"clear", 12345, AnswersNo, false, true, false},
        {"no controller in the reply", kNamed, std::nullopt, AnswersYes, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ScopedVirtualClock clock{platform::VirtualClock::Mode::Auto};
        FakeServiceClient client;
        ConfigTransfer transfer{client, [] { return true; }};
        ReportGenerator report{client};
        FakeLink link;
        FakeView view;
        FakeMessages messages;
        Front front;
        ConfigSession session{transfer, report, link, view, messages, [&](bool ok) { front.post(ok); }};
        using test::Component;
        client.answer(1, 280, c.systemSerial ? test::componentList({Component{.type = 0, .serial = *c.systemSerial}})
                                             : test::componentList({Component{.type = 1, .serial = 70011}}));
        client.answer(1, 303, FakeReply{1, 0, {}});
        std::vector<std::tuple<uint32_t, uint32_t, std::string>> asked;
        if (c.question != None)
            session.setControllerQuestion([&](uint32_t file, uint32_t system, const std::string& address) {
                asked.emplace_back(file, system, address);
                return c.question == AnswersYes;
            });

        session.configurationLoaded(c.clearText, u"000A020003353B313B37373B", u"/tmp/x.cfg");
        ASSERT_TRUE(session.writeToSystem());
        session.onTransferDone(front.take());
        transfer.waitForWorker();

        EXPECT_EQ(client.requestsFor(280).size(), c.clearText == kNamed ? 1u : 0u);
        ASSERT_EQ(asked.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(asked[0], std::make_tuple(4630001u, 12345u, std::string("orb:21372")));
        }
        EXPECT_EQ(session.fileStatus() == ConfigSession::WrittenToSystem, c.written);
        // Refused before the first record: nothing at all, not even the end mark.
        EXPECT_EQ(client.requestsFor(303).size(), c.written ? 2u : 0u);
        EXPECT_EQ(messages.texts.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_NE(messages.texts[0].find(u"orb:21372: the component list names no controller"),
                      std::u16string::npos);
        } else if (!c.written) {
            EXPECT_EQ(view.status[1], u"Write to ORB cancelled");
        }
        EXPECT_EQ(link.stopped, link.started.load());
        EXPECT_EQ(client.outstandingReplies(), 0);
    }
}

// Given a loaded file, the write rebuilds the image from its hexadecimal
// text and sends its entry, then the end mark.
TEST_F(ConfigSessionTest, WriteRebuildsTheImageFromTheHexText)
{
    session.configurationLoaded(u"clear", u"000A020003353B313B37373B", u"/tmp/x.cfg");
    client.answer(1, 303, FakeReply{1, 0, {}});
    ASSERT_TRUE(session.writeToSystem());
    front.posted.wait(platform::kInfinite);
    {
        std::lock_guard<std::mutex> l(view.m);
        EXPECT_EQ(view.status[1], u"Writing to ORB ...");
    }
    complete();
    transfer.waitForWorker();
    EXPECT_EQ(session.fileStatus(), ConfigSession::WrittenToSystem);
    EXPECT_EQ(view.status[1], u"Written to ORB");
    auto sent = client.requestsFor(303);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].lists.integers, (std::vector<int32_t>{5, 1, 77}));
    EXPECT_FALSE(sent[1].wantsReply);
    EXPECT_EQ(sent[1].lists.integers, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(session.readStatus(), ConfigSession::LoadedFromFile); // unchanged by the write
}

TEST_F(ConfigSessionTest, StatusTextsFollowTheLanguage)
{
    session.configurationLoaded(u"clear", u"00", u"/tmp/x.cfg");
    session.configurationSaved(u"/tmp/y.cfg");
    session.setLanguage(UiLanguage::German);
    session.refreshStatusTexts();
    EXPECT_EQ(view.status[0], u"Einstellungen von /tmp/x.cfg");
    EXPECT_EQ(view.status[1], u"Gespeichert als /tmp/y.cfg");
    session.configurationLoaded(u"", u"", u"/tmp/z.cfg");
    session.refreshStatusTexts();
    EXPECT_EQ(view.status[0], u"Keine Konfiguration");
    EXPECT_EQ(view.status[1], u"");
}
