#include <gtest/gtest.h>

#include <deque>
#include <mutex>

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
    bool connects = true;
    int started = 0, stopped = 0;
    bool startLink() override { return connects; }
    void startStackThread() override { ++started; }
    void stopStackThread() override { ++stopped; }
};

struct FakeView : SessionView {
    std::mutex m;
    std::u16string text;
    std::u16string status[2];
    bool active = false;
    void replaceText(const std::u16string& t) override { std::lock_guard<std::mutex> l(m); text = t; }
    void appendText(const std::u16string& f) override { std::lock_guard<std::mutex> l(m); text += f; }
    void setStatus(int pane, const std::u16string& t) override { status[pane] = t; }
    void activityStarted() override { active = true; }
    void activityStopped() override { active = false; }
};

struct FakeMessages : MessageSink {
    std::vector<std::u16string> captions;
    void showMessage(MessageIcon, const std::u16string& caption, const std::u16string&) override
    {
        captions.push_back(caption);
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
    ConfigTransfer transfer{client, [] { return true; }};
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
    EXPECT_EQ(view.status[0], u"Reading from ORB ...");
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
    EXPECT_TRUE(session.clearText().empty());
    EXPECT_FALSE(session.canSaveOrWrite());
}

TEST_F(ConfigSessionTest, LinkThatDoesNotComeUpStartsNothing)
{
    link.connects = false;
    EXPECT_FALSE(session.readFromSystem());
    EXPECT_FALSE(session.writeToSystem());
    EXPECT_EQ(session.busyState(), ConfigSession::Idle);
    EXPECT_EQ(link.started, 0);
    EXPECT_TRUE(view.status[0].empty());
}

// Given a loaded file, the write rebuilds the image from its hexadecimal
// text and sends its entry, then the end mark.
TEST_F(ConfigSessionTest, WriteRebuildsTheImageFromTheHexText)
{
    session.configurationLoaded(u"clear", u"000A020003353B313B37373B", u"/tmp/x.cfg");
    client.answer(1, 303, FakeReply{1, 0, {}});
    ASSERT_TRUE(session.writeToSystem());
    EXPECT_EQ(view.status[1], u"Writing to ORB ...");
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
