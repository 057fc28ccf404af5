#include "tracepull/logger_client.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include "fake_logger.h"
#include "platform/clock.h"

using namespace orb;
using namespace orb::test;
using platform::ScopedVirtualClock;
using platform::VirtualClock;

namespace {

class LoggerClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        session.port = &port;
        session.sink = &sink;
        session.peer = "10.1.2.3:21373";
    }
    uint32_t elapsed() const { return platform::tickCount() - start; }

    ScopedVirtualClock clock{VirtualClock::Mode::Auto};
    uint32_t start = platform::tickCount();
    FakePort port;
    RecordingSink sink;
    LoggerSession session;
};

// Replies to every block request from a script, one entry per request.
void scriptBlocks(FakePort& port, std::vector<std::vector<Bytes>> perRequest)
{
    auto script = std::make_shared<std::deque<std::vector<Bytes>>>(perRequest.begin(), perRequest.end());
    port.responder = [script](const Bytes&, FakePort& p) {
        if (script->empty())
            return;
        for (auto& m : script->front())
            p.inbox.push_back(m);
        script->pop_front();
    };
}

} // namespace

TEST_F(LoggerClient, ListSensorsListsLoggedSensorsInReplyOrderAllSelected)
{
    port.responder = [](const Bytes& req, FakePort& p) {
        EXPECT_EQ(req, (Bytes{0x00, 0x03}));
        p.inbox.push_back({0x00});                     // too short to be anything
        p.inbox.push_back(blockReply(Block{}));        // another command: dropped
        p.inbox.push_back(listReply({{4, 120, "PT100", "SN-4", "Boiler"},
                                     {0, 0, "Empty", "SN-0", "Never"},
                                     {11, 7, "pH/2", "SN-11", "Tank"}}));
    };
    SensorList list;
    ASSERT_TRUE(listSensors(session, list));
    ASSERT_EQ(list.rows.size(), 2u);
    EXPECT_EQ(list.rows[0].sensorNumber, 4);
    EXPECT_EQ(list.rows[0].columns, (std::array<std::string, 5>{"S05", "PT100", "Boiler", "SN-4", "120"}));
    EXPECT_EQ(list.rows[1].columns, (std::array<std::string, 5>{"S12", "pH/2", "Tank", "SN-11", "7"}));
    EXPECT_TRUE(list.rows[0].selected && list.rows[1].selected);
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(LoggerClient, ListSensorsFailuresAndTheEmptyListMessage)
{
    SensorList list;
    // No reply: false after the configured wait, naming who did not answer.
    session.timeouts.listMs = 1234;
    EXPECT_FALSE(listSensors(session, list));
    EXPECT_EQ(elapsed(), 1234u);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(sink.messages[0].text, "No reply from 10.1.2.3:21373 to the sensor list after 1234 ms.");
    EXPECT_EQ(session.lastEnd, ExchangeEnd::Unanswered);

    // Refused: false, with the status.
    port.responder = [](const Bytes&, FakePort& p) { p.inbox.push_back(listReply({{1, 5, "a", "b", "c"}}, 3)); };
    EXPECT_FALSE(listSensors(session, list));
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[1].text, "10.1.2.3:21373 refused the sensor list (status 3).");

    // Only sensors without values: the information message, in German here.
    sink.messages.clear();
    session.language = UiLanguage::German;
    port.responder = [](const Bytes&, FakePort& p) { p.inbox.push_back(listReply({{1, 0, "a", "b", "c"}})); };
    EXPECT_FALSE(listSensors(session, list));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].icon, MessageIcon::Information);
    EXPECT_EQ(sink.messages[0].caption, "Tracepull");
    EXPECT_EQ(sink.messages[0].text, "Es stehen keine aufgezeichneten Messdaten zur Verfügung.");
    EXPECT_TRUE(list.rows.empty());
}

TEST_F(LoggerClient, ListSensorsStopsAtTheEndOfATruncatedOrOverAnnouncedReply)
{
    Bytes reply = listReply({{1, 5, "M1", "S1", "N1"}, {2, 6, "M2", "S2", "N2"}}, 0, 65535);
    reply.insert(reply.end(), {3, 0, 0, 0, 9, 'M', '3', 0, 'S'}); // third entry cut inside a text
    port.responder = [&](const Bytes&, FakePort& p) { p.inbox.push_back(reply); };
    SensorList list;
    ASSERT_TRUE(listSensors(session, list));
    ASSERT_EQ(list.rows.size(), 2u);
    EXPECT_EQ(list.rows[1].column(SensorColumn::Name), "N2");

    // Header cut before the count: not a usable reply.
    port.responder = [](const Bytes&, FakePort& p) { p.inbox.push_back({0x00, 0x03, 0x00, 0x01}); };
    EXPECT_FALSE(listSensors(session, list));
}

TEST_F(LoggerClient, ReadBlockRequestsWithResumeValuesAndAppendsRows)
{
    Block first;
    first.labels[0] = "L1";
    first.labels[1] = "L2";
    first.labels[2] = "L3";
    first.records = {{0x11, 0, 12.5f, 3.25f}, {0x34, 1440, 1.0f, 2.0f}};
    first.resumePosition = 0x01020304;
    first.resumeValue = 0x0506;
    Block second;
    second.records = {{0x21, 61, -0.5f, 9.0f}};
    second.last = true;
    scriptBlocks(port, {{blockReply(first)}, {blockReply(second)}});

    TransferState state;
    state.sensorNumber = 7;
    ASSERT_TRUE(readBlock(session, state));
    EXPECT_EQ(state.valuesReceived, 2u);
    EXPECT_FALSE(state.lastBlock);
    // The next block's request went out with the first block's resume
    // values before its rows were written; the next call waits for its
    // reply without asking again, and after the last block nothing is sent.
    ASSERT_EQ(port.sent.size(), 2u);
    ASSERT_TRUE(readBlock(session, state));
    EXPECT_TRUE(state.lastBlock);
    EXPECT_EQ(state.valuesReceived, 3u);
    EXPECT_EQ(state.retryCount, 0);

    ASSERT_EQ(port.sent.size(), 2u);
    EXPECT_EQ(port.sent[0], (Bytes{0x00, 0x02, 7, 0, 50, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(port.sent[1], (Bytes{0x00, 0x02, 7, 0, 50, 1, 2, 3, 4, 5, 6}));
    // The second block had no labels: those of the first stay.
    EXPECT_EQ(state.csvText,
              "2000-1-1 00:00;Valid;12.5;L2;L1;Valid;3.25;L3\r\n"
              "2000-1-2 00:00;Invalid;;L2;L1;OFL;;L3\r\n"
              "2000-1-1 01:01;Valid;-0.5;L2;L1;Missing;;L3\r\n");
}

// Given a request sent ahead that gets no reply, the block is asked for
// again like any unanswered one, with the same bytes.
TEST_F(LoggerClient, ARequestSentAheadThatIsNotAnsweredIsAskedAgain)
{
    Block first;
    first.records = {{0x11, 0, 1, 2}};
    first.resumePosition = 50;
    Block last = first;
    last.last = true;
    scriptBlocks(port, {{blockReply(first)}, {}, {blockReply(last)}});
    session.timeouts.blockMs = 10;
    TransferState state;
    ASSERT_TRUE(readBlock(session, state));
    ASSERT_TRUE(readBlock(session, state));
    EXPECT_TRUE(state.lastBlock);
    EXPECT_EQ(state.retryCount, 1);
    ASSERT_EQ(port.sent.size(), 3u);
    EXPECT_EQ(port.sent[1], (Bytes{0x00, 0x02, 0, 0, 50, 0, 0, 0, 50, 0, 0}));
    EXPECT_EQ(port.sent[2], port.sent[1]);
    EXPECT_EQ(state.valuesReceived, 2u);
}

// Given a system that answers with empty blocks that never move on, the
// sensor ends instead of being asked for ever; an empty block that does move
// on is followed.
TEST_F(LoggerClient, AnEmptyBlockThatDoesNotMoveOnEndsTheSensor)
{
    Block moving;
    moving.resumePosition = 9;
    Block stuck;
    stuck.resumePosition = 9;
    scriptBlocks(port, {{blockReply(moving)}, {blockReply(stuck)}});
    TransferState state;
    EXPECT_TRUE(readBlock(session, state));
    EXPECT_FALSE(readBlock(session, state));
    EXPECT_FALSE(state.lastBlock);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text, "The values of S01 from 10.1.2.3:21373 could not be read; 0 records were saved.");
    EXPECT_EQ(port.sent.size(), 2u);
}

TEST_F(LoggerClient, ReadBlockAcceptsAReplyForAnotherSensorAndDropsOtherCommands)
{
    Block blk;
    blk.records = {{0x11, 0, 1, 2}};
    port.responder = [&](const Bytes&, FakePort& p) {
        p.inbox.push_back(listReply({}));
        p.inbox.push_back(blockReply(blk)); // nothing in it names the sensor
    };
    TransferState state;
    state.sensorNumber = 3;
    ASSERT_TRUE(readBlock(session, state));
    EXPECT_EQ(state.valuesReceived, 1u);
}

TEST_F(LoggerClient, ThreeUnansweredAttemptsAbortWithTheRetryCount)
{
    TransferState state;
    state.sensorNumber = 2;
    EXPECT_FALSE(readBlock(session, state));
    ASSERT_EQ(port.sent.size(), 3u);
    EXPECT_EQ(port.sent[0][4], 50);
    EXPECT_EQ(port.sent[1][4], 50);
    EXPECT_EQ(port.sent[2][4], 10); // the third attempt asks for fewer records
    EXPECT_EQ(elapsed(), 3u * 1000000u);
    EXPECT_EQ(state.retryCount, 2);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(sink.messages[0].caption, "Tracepull");
    EXPECT_EQ(sink.messages[0].text, "Data transfer aborted.\nError 2\nNo reply from 10.1.2.3:21373 to the values "
                                     "of S03 after 3 attempts of 1000 s; 0 records were saved.");
}

TEST_F(LoggerClient, RetriesAddUpOverTheBlocksOfASensor)
{
    Block ok;
    ok.records = {{0x11, 0, 1, 2}};
    // Block 1 answered on the third attempt; block 2 never.
    scriptBlocks(port, {{}, {}, {blockReply(ok)}});
    session.language = UiLanguage::German;
    session.timeouts.blockMs = 10;
    TransferState state;
    ASSERT_TRUE(readBlock(session, state));
    EXPECT_EQ(state.retryCount, 2);
    EXPECT_FALSE(readBlock(session, state));
    EXPECT_EQ(state.retryCount, 4);
    EXPECT_EQ(elapsed(), 5u * 10u);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text,
              "Der Datentransfer wurde wegen einer Übertragungsstörung abgebrochen.\nFehler 4\nKeine Antwort von "
              "10.1.2.3:21373 auf die Anfrage der Werte von S01 nach 3 Versuchen zu je 10 ms; 1 Datensätze wurden "
              "gespeichert.");
}

// A lost connection ends a block at once without retries and without a
// message of its own (the run reports it once); a list or restart names it.
TEST_F(LoggerClient, AFailedConnectionEndsEachWaitAtOnce)
{
    port.responder = [](const Bytes&, FakePort& p) { p.failed = true; };
    TransferState state;
    EXPECT_FALSE(readBlock(session, state));
    EXPECT_EQ(elapsed(), 0u);
    EXPECT_EQ(port.sent.size(), 1u);
    EXPECT_EQ(session.lastEnd, ExchangeEnd::ConnectionLost);
    EXPECT_TRUE(sink.messages.empty());

    SensorList list;
    EXPECT_FALSE(listSensors(session, list));
    EXPECT_FALSE(restartLogging(session, {1}));
    EXPECT_EQ(elapsed(), 0u);
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[0].text, "The connection to 10.1.2.3:21373 was lost.");
    EXPECT_EQ(sink.messages[1].text, "Error\nThe connection to 10.1.2.3:21373 was lost.");
}

// Given a silent system, when another thread cancels and fails the
// connection, then the wait of each exchange ends at once, without a message.
TEST_F(LoggerClient, ACancelEndsTheWaitWithoutAMessage)
{
    std::atomic<bool> cancel{false};
    session.cancelled = &cancel;
    port.responder = [&](const Bytes&, FakePort& p) {
        cancel = true;
        p.failed = true;
    };
    TransferState state;
    SensorList list;
    EXPECT_FALSE(readBlock(session, state));
    EXPECT_EQ(session.lastEnd, ExchangeEnd::Cancelled);
    EXPECT_FALSE(listSensors(session, list));
    EXPECT_FALSE(restartLogging(session, {1}));
    EXPECT_EQ(session.lastEnd, ExchangeEnd::Cancelled);
    EXPECT_EQ(elapsed(), 0u);
    EXPECT_TRUE(sink.messages.empty());
}

// A reply slower than a second tells the front end once what it waits for.
TEST_F(LoggerClient, ASlowReplyIsReportedOnceWhileTheWaitGoesOn)
{
    std::vector<std::string> waits;
    session.waiting = [&](Waiting what, const std::string& sensor) {
        waits.push_back(std::to_string(int(what)) + sensor + "@" + std::to_string(elapsed()));
    };
    session.timeouts.blockMs = 5000;
    TransferState state;
    state.sensorNumber = 1;
    EXPECT_FALSE(readBlock(session, state));
    EXPECT_EQ(waits, (std::vector<std::string>{"2S02@1000", "2S02@6000", "2S02@11000"}));
    EXPECT_EQ(elapsed(), 15000u);
}

TEST_F(LoggerClient, AReplyThatArrivedBeforeTheFailureIsStillUsed)
{
    Block blk;
    blk.records = {{0x11, 0, 1, 2}};
    port.responder = [&](const Bytes&, FakePort& p) {
        p.inbox.push_back(blockReply(blk));
        p.failed = true;
    };
    TransferState state;
    EXPECT_TRUE(readBlock(session, state));
    EXPECT_EQ(state.valuesReceived, 1u);
}

TEST_F(LoggerClient, RefusedOrUnusableBlockRepliesEndTheSensorAndChangeNothing)
{
    Block refused;
    refused.status = 1;
    Bytes cutInLabels = {0x00, 0x02, 0x00, 0x01, 'A', 0, 'B'};
    Block good;
    good.records = {{0x11, 0, 1, 2}};
    good.resumePosition = 99;
    Bytes cutInHeader = blockReply(good);
    cutInHeader.resize(4 + 2 + 4 + 3);

    for (const Bytes& reply : {blockReply(refused), cutInLabels, cutInHeader, Bytes{0x00, 0x02}}) {
        port.responder = [&](const Bytes&, FakePort& p) { p.inbox.push_back(reply); };
        TransferState state;
        state.label1 = "keep";
        state.csvText = "header\r\n\r\n";
        state.resumePosition = 5;
        EXPECT_FALSE(readBlock(session, state));
        EXPECT_EQ(state.csvText, "header\r\n\r\n");
        EXPECT_EQ(state.label1, "keep");
        EXPECT_EQ(state.resumePosition, 5u);
        EXPECT_EQ(state.valuesReceived, 0u);
    }
    ASSERT_EQ(sink.messages.size(), 4u);
    EXPECT_EQ(sink.messages[0].text, "10.1.2.3:21373 refused the values of S01 (status 1); 0 records were saved.");
    EXPECT_EQ(sink.messages[3].text, "The values of S01 from 10.1.2.3:21373 could not be read; 0 records were saved.");
    EXPECT_EQ(port.sent.size(), 4u); // answered, so no retries
}

// Given a block that announces more records than it holds, when it is read,
// then it is asked for again (never read past its end, never a silent gap).
TEST_F(LoggerClient, ABlockHoldingFewerRecordsThanAnnouncedIsAskedForAgain)
{
    Block blk;
    blk.records = {{0x11, 0, 1, 2}, {0x11, 1, 3, 4}};
    Block cut = blk;
    cut.announced = 60000;
    Bytes cutReply = blockReply(cut);
    cutReply.insert(cutReply.end(), {0x11, 0, 0, 2, 0x40}); // a third record cut short
    scriptBlocks(port, {{cutReply}, {blockReply(blk)}});
    session.timeouts.blockMs = 10;
    TransferState state;
    ASSERT_TRUE(readBlock(session, state));
    // Asked for twice; the third request is the next block's, sent ahead.
    ASSERT_EQ(port.sent.size(), 3u);
    EXPECT_EQ(port.sent[2], port.sent[0]);
    EXPECT_EQ(state.retryCount, 1);
    EXPECT_EQ(state.valuesReceived, 2u);
    EXPECT_EQ(state.csvText, "2000-1-1 00:00;Valid;1;;;Valid;2;\r\n2000-1-1 00:01;Valid;3;;;Valid;4;\r\n");
    EXPECT_TRUE(sink.messages.empty());

    // Cut three times: the download of the sensor stops with its message.
    port.responder = [&](const Bytes&, FakePort& p) { p.inbox.push_back(cutReply); };
    TransferState again;
    EXPECT_FALSE(readBlock(session, again));
    EXPECT_EQ(again.csvText, "");
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text.substr(0, 31), "Data transfer aborted.\nError 2\n");
}

TEST_F(LoggerClient, NothingIsSentWhileNotConnected)
{
    session.port = nullptr;
    TransferState state;
    SensorList list;
    EXPECT_FALSE(readBlock(session, state));
    EXPECT_FALSE(listSensors(session, list));
    EXPECT_FALSE(restartLogging(session, {1}));
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(LoggerClient, RestartLoggingOutcomes)
{
    struct Case {
        const char* name;
        Bytes reply; // empty: no reply
        bool result;
        const char* message; // nullptr: none
    };
    const Case cases[] = {
        {"done", {0x00, 0x04, 0}, true, nullptr},
        {"protected", {0x00, 0x04, 20}, false, "System is in protected mode.\nAccess not possible."},
        {"other status", {0x00, 0x04, 1}, false, "Error\n10.1.2.3:21373 refused the restart of logging (status 1)."},
        {"no status byte", {0x00, 0x04}, false, "Error"},
        {"no reply", {}, false, "Error\nNo reply from 10.1.2.3:21373 to the restart of logging after 3 s."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.messages.clear();
        port.sent.clear();
        port.responder = [&](const Bytes&, FakePort& p) {
            p.inbox.push_back({0x00, 0x02, 0}); // another command first
            if (!c.reply.empty())
                p.inbox.push_back(c.reply);
        };
        const uint32_t before = platform::tickCount();
        EXPECT_EQ(restartLogging(session, {0, 5, 255}), c.result);
        EXPECT_EQ(port.sent, (std::vector<Bytes>{{0x00, 0x04, 3, 0, 5, 255}}));
        EXPECT_EQ(platform::tickCount() - before, c.reply.empty() ? 3000u : 0u);
        if (c.message) {
            ASSERT_EQ(sink.messages.size(), 1u);
            EXPECT_EQ(sink.messages[0].icon, MessageIcon::Error);
            EXPECT_EQ(sink.messages[0].text, c.message);
        } else {
            EXPECT_TRUE(sink.messages.empty());
        }
    }
}

TEST_F(LoggerClient, RestartSendsAtMost255Sensors)
{
    port.responder = [](const Bytes&, FakePort& p) { p.inbox.push_back({0x00, 0x04, 0}); };
    std::vector<uint8_t> many(300, 9);
    EXPECT_TRUE(restartLogging(session, many));
    ASSERT_EQ(port.sent.size(), 1u);
    EXPECT_EQ(port.sent[0].size(), 3u + 255u);
    EXPECT_EQ(port.sent[0][2], 255);
}
