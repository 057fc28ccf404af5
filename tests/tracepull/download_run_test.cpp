/*
 * Tests of runDownload, driven by a fake logger that answers block requests on a FakePort. The
 * fixture gives each test a fresh temporary folder in UTC, wires the session to the port, a
 * recording message sink and a fixed peer text, and attaches the fake logger's responder to the
 * port. Each test fills logger.blocks per sensor and list.rows, calls run, then checks the written
 * files byte for byte, the per-sensor outcomes, the Values column, the callback's event order and
 * the sink's messages. Because session, list, state and callback are fixture members, repeated run
 * calls in one test share them.
 */
#include "tracepull/download_run.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include "fake_logger.h"
#include "platform/clock.h"
#include "tracepull/logger_protocol.h"

using namespace orb;
using namespace orb::test;
using platform::ScopedVirtualClock;
using platform::VirtualClock;
namespace fs = std::filesystem;

namespace {

// Serves each sensor's blocks in order, keyed by the resume position the
// request carries (the block index here).
struct FakeLogger {
    // Blocks per sensor number; a block's position in its vector is the resume position a request
    // must carry to get it.
    std::map<uint8_t, std::vector<Block>> blocks;
    void attach(FakePort& port)
    {
        // Replaces any earlier responder on the port; requests of the wrong size or command are
        // left unanswered.
        port.responder = [this](const Bytes& req, FakePort& p) {
            if (req.size() != kBlockRequestSize || req[1] != LoggerCommand::ReadBlock)
                return;
            const uint8_t sensor = req[2];
            // The block index is read big-endian from request bytes 5 to 8, so bytes 00 00 00 01
            // ask for index 1.
            const uint32_t index = (uint32_t(req[5]) << 24) | (uint32_t(req[6]) << 16) | (req[7] << 8) | req[8];
            auto it = blocks.find(sensor);
            // An unknown sensor or an index past the last block gets no reply at all, which the
            // run sees as silence.
            if (it == blocks.end() || index >= it->second.size())
                return; // unanswered
            Block b = it->second[index];
            // Each reply points at the following block, and the final block of the vector is
            // marked last, so two blocks end after two requests: index 1 gives resume 2 and last
            // true.
            b.resumePosition = index + 1;
            b.last = b.last || index + 1 == it->second.size();
            p.inbox.push_back(blockReply(b));
        };
    }
};

// Records run events as text in call order; the fixed time makes every header read "2024-7-3
// 09:46" in UTC.
struct Callback : DownloadCallback {
    std::vector<std::string> events;
    std::function<void()> onPending;
    std::time_t currentTime() override { return 1720000000; } // 2024-07-03 09:46:40 UTC
    void runStarting(const std::string& folder) override { events.push_back("start " + folder); }
    // The hook runs after the event is recorded, so a test can count these calls and cancel the
    // run at a chosen one.
    void processPendingEvents() override
    {
        events.push_back("pending");
        if (onPending)
            onPending();
    }
    void runFinished() override { events.push_back("finished"); }
};

// Read in binary mode so the "\r\n" line ends compare exactly.
std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Column 1 is the model, 2 and 3 the name and serial that appear in the header, and 4 the
// announced value count that the run rewrites as "received/announced".
SensorRow makeRow(uint8_t number, const std::string& model, const std::string& count, bool selected = true)
{
    SensorRow r;
    r.sensorNumber = number;
    r.columns = {"S", model, "Name" + std::to_string(number), "SN" + std::to_string(number), count};
    r.selected = selected;
    return r;
}

class DownloadRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // UTC makes logger stamps and the header time print without any offset.
        setenv("TZ", "UTC", 1);
        tzset();
        char pattern[] = "/tmp/tracepull_run_XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so root gets a unique folder that TearDown
        // removes.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        session.port = &port;
        session.sink = &sink;
        // This peer text is what the error messages quote.
        session.peer = "10.1.2.3:21373";
        logger.attach(port);
    }
    void TearDown() override { fs::remove_all(root); }

    DownloadResult run(const std::string& folder, bool comma = false)
    {
        // The same list, state and callback are passed on every call, so a second run sees what
        // the first left behind.
        return runDownload(session, list, state, DownloadSettings{folder, comma}, callback);
    }

    ScopedVirtualClock clock{VirtualClock::Mode::Auto};
    fs::path root;
    FakePort port;
    FakeLogger logger;
    RecordingSink sink;
    LoggerSession session;
    SensorList list;
    TransferState state;
    Callback callback;
};

// Label 1 is written after value 1's text, label 0 after it, and label 2 after value 2, as the
// expected rows below show.
Block labelled(std::vector<Rec> recs)
{
    Block b;
    b.records = std::move(recs);
    b.labels[0] = "degC";
    b.labels[1] = "T";
    b.labels[2] = "%";
    return b;
}

} // namespace

TEST_F(DownloadRun, WritesOneFilePerSelectedSensorInListOrder)
{
    // This block carries no labels, yet its row still shows those of the block before it.
    Block plain;
    plain.records = {{0x13, 1440, 0, 3.25f}};
    logger.blocks[4] = {labelled({{0x11, 0, 12.5f, 1.0f}}), plain};
    logger.blocks[0] = {Block{.records = {{0x11, 60, 2.0f, 0.5f}}}};
    // Sensor 7 is not selected: it gets no file and its count stays "9", while the others are
    // written in list order, not by sensor number.
    list.rows = {makeRow(4, "PT100", "2"), makeRow(7, "Skip", "9", false), makeRow(0, "pH", "1")};

    // The comma setting turns 12.5 into "12,5" in the rows.
    const DownloadResult result = run(root.string() + "/out", true);
    ASSERT_TRUE(result.started);
    EXPECT_TRUE(result.allComplete());
    ASSERT_EQ(result.sensors.size(), 2u);
    EXPECT_EQ(result.sensors[0].path, root.string() + "/out/S05_PT100_001.csv");
    EXPECT_EQ(result.sensors[1].path, root.string() + "/out/S01_pH_001.csv");
    EXPECT_EQ(readFile(result.sensors[0].path),
              "S05;PT100;Name4;SN4;2024-7-3 09:46\r\n\r\n"
              "2000-1-1 00:00;Valid;12,5;T;degC;Valid;1;%\r\n"
              "2000-1-2 00:00;OFL;;T;degC;Valid;3,25;%\r\n");
    // The labels of the last sensor carry over to the next one.
    EXPECT_EQ(readFile(result.sensors[1].path),
              "S01;pH;Name0;SN0;2024-7-3 09:46\r\n\r\n"
              "2000-1-1 01:00;Valid;2;T;degC;Valid;0,5;%\r\n");
    // One row of two blocks made two records, hence "2/2".
    EXPECT_EQ(list.rows[0].column(SensorColumn::Values), "2/2");
    EXPECT_EQ(list.rows[1].column(SensorColumn::Values), "9");
    EXPECT_EQ(list.rows[2].column(SensorColumn::Values), "1/1");
    // The folder is reported with a final separator added.
    EXPECT_EQ(callback.events.front(), "start " + root.string() + "/out/");
    EXPECT_EQ(callback.events.back(), "finished");
    EXPECT_TRUE(sink.messages.empty());
}

TEST_F(DownloadRun, RepeatedDownloadsTakeTheNextFreeNumber)
{
    logger.blocks[0] = {Block{.records = {{0x11, 0, 1, 1}}}};
    // The slash and backslash are dropped from the model, giving the stem S01_ABC_.
    list.rows = {makeRow(0, "A/B\\C", "1")};
    fs::create_directory(root / "d");
    // With 001 and 002 taken, the first run must write 003 and the second 004, leaving the old
    // files untouched.
    std::ofstream(root / "d" / "S01_ABC_001.csv") << "old";
    std::ofstream(root / "d" / "S01_ABC_002.csv") << "old";

    // With and without the final separator: the same folder.
    EXPECT_EQ(run((root / "d").string()).sensors.at(0).path, (root / "d" / "S01_ABC_003.csv").string());
    // The trailing "/" names the same folder, so the counter keeps rising instead of starting
    // over.
    EXPECT_EQ(run((root / "d").string() + "/").sensors.at(0).path, (root / "d" / "S01_ABC_004.csv").string());
    EXPECT_EQ(readFile(root / "d" / "S01_ABC_001.csv"), "old");
    // A later run reads the announced count from behind the "/".
    EXPECT_EQ(list.rows[0].column(SensorColumn::Values), "1/1");
}

// The newest download of a sensor is the highest counter by number, among
// files named exactly as the download names them.
TEST_F(DownloadRun, NewestDownloadIsTheHighestCounterOfTheSensorsOwnName)
{
    fs::create_directory(root / "d");
    // Only 002, 999 and 1000 match S01_AB exactly; 12x is not a number, .txt has the wrong
    // extension and ABC is another model.
    for (const char* name : {"S01_AB_002.csv", "S01_AB_999.csv", "S01_AB_1000.csv", "S01_AB_12x.csv",
                             "S01_AB_2000.txt", "S01_ABC_3000.csv", "S02_X_004.csv"})
        std::ofstream(root / "d" / name) << "x";
    // A folder with a matching name is passed over, so S02 falls back to 004.
    fs::create_directory(root / "d" / "S02_X_005.csv"); // a folder, not a file
    const std::string d = (root / "d").string();
    // Sensor 2 maps to S03_X, which has no file, so its entry is empty.
    const std::vector<std::string> newest = newestDownloads(d, {{0, "A/B"}, {1, "X"}, {2, "X"}});
    EXPECT_EQ(newest, (std::vector<std::string>{d + "/S01_AB_1000.csv", d + "/S02_X_004.csv", ""}));
    // A missing folder yields one empty entry per sensor, not an error.
    EXPECT_EQ(newestDownloads((root / "missing").string(), {{0, "A/B"}}), std::vector<std::string>{""});
}

TEST_F(DownloadRun, AFolderThatCannotBeCreatedStopsTheRunBeforeItStarts)
{
    list.rows = {makeRow(0, "X", "1")};
    // The parent "missing" does not exist, so creating "deeper" fails.
    const std::string folder = (root / "missing" / "deeper").string();
    const DownloadResult result = run(folder);
    EXPECT_FALSE(result.started);
    EXPECT_TRUE(result.folderFailed);
    EXPECT_TRUE(result.sensors.empty());
    // No callback and no request happen before the folder exists.
    EXPECT_TRUE(callback.events.empty());
    EXPECT_TRUE(port.sent.empty());
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].icon, MessageIcon::Exclamation);
    EXPECT_EQ(sink.messages[0].text, "Unable to create directory " + folder + "/.");
}

TEST_F(DownloadRun, NothingSelectedDoesNothing)
{
    list.rows = {makeRow(0, "X", "1", false)};
    const DownloadResult result = run((root / "never").string());
    EXPECT_FALSE(result.started);
    // With nothing selected even the folder is not created.
    EXPECT_FALSE(fs::exists(root / "never"));
    EXPECT_TRUE(callback.events.empty());
}

TEST_F(DownloadRun, FailedSensorsKeepWhatArrivedAndTheRunGoesOn)
{
    Block refused;
    // A nonzero status refuses the values: the file keeps only its header and the sensor ends
    // early.
    refused.status = 1;
    logger.blocks[0] = {refused};
    logger.blocks[1] = {Block{.records = {{0x11, 0, 5, 6}}}, Block{}};
    logger.blocks[2] = {Block{.records = {{0x11, 0, 7, 8}}}};
    // A 300-character model makes the file name exceed the system limit, so creation fails with
    // ENAMETOOLONG.
    std::string longModel(300, 'm'); // no file name can hold it
    list.rows = {makeRow(0, "A", "10"), makeRow(1, "B", "10"), makeRow(3, longModel, "1"), makeRow(2, "C", "1")};
    // Sensor 1 answers only its first block.
    auto serve = port.responder;
    port.responder = [serve](const Bytes& req, FakePort& p) {
        // Byte 8 is the low byte of the block index, so this silences only sensor 1's second
        // block.
        if (req[2] == 1 && req[8] == 1)
            return;
        serve(req, p);
    };

    const DownloadResult result = run((root / "f").string());
    ASSERT_EQ(result.sensors.size(), 4u);
    EXPECT_FALSE(result.allComplete());
    EXPECT_EQ(result.sensors[0].outcome, SensorOutcome::EndedEarly);
    EXPECT_EQ(readFile(result.sensors[0].path), "S01;A;Name0;SN0;2024-7-3 09:46\r\n\r\n");
    EXPECT_EQ(result.sensors[1].outcome, SensorOutcome::EndedEarly);
    EXPECT_EQ(readFile(result.sensors[1].path),
              "S02;B;Name1;SN1;2024-7-3 09:46\r\n\r\n2000-1-1 00:00;Valid;5;;;Valid;6;\r\n");
    // One record arrived of the ten announced.
    EXPECT_EQ(list.rows[1].column(SensorColumn::Values), "1/10");
    EXPECT_EQ(result.sensors[2].outcome, SensorOutcome::FileNotCreated);
    EXPECT_TRUE(result.sensors[2].path.empty());
    // The run carries on past both failures and sensor 2 completes.
    EXPECT_EQ(result.sensors[3].outcome, SensorOutcome::Complete);

    ASSERT_EQ(sink.messages.size(), 3u);
    EXPECT_EQ(sink.messages[0].text, "10.1.2.3:21373 refused the values of S01 (status 1); 0 records were saved.");
    // Only the start is fixed; the silent block is reported as error 2.
    EXPECT_EQ(sink.messages[1].text.substr(0, 31), "Data transfer aborted.\nError 2\n");
    // The file-creation message carries no icon.
    EXPECT_EQ(sink.messages[2].icon, MessageIcon::None);
    // The table's text, then the file and the system's reason.
    const std::string created = sink.messages[2].text;
    const std::string head = "Unable to create file.\n" + (root / "f").string() + "/S04_mmm";
    const std::string tail = "m_001.csv: File name too long";
    EXPECT_EQ(created.substr(0, head.size()), head) << created;
    EXPECT_TRUE(created.size() > tail.size() && created.substr(created.size() - tail.size()) == tail) << created;
    EXPECT_EQ(result.sensors[2].error, ENAMETOOLONG);
}

// The user quits while the first block is shown: S01 keeps what arrived,
// S02 was never asked for and gets no file.
TEST_F(DownloadRun, QuittingDuringTheRunLeavesFilesWithWhatArrived)
{
    logger.blocks[0] = {Block{.records = {{0x11, 0, 1, 1}}}, Block{.records = {{0x11, 1, 2, 2}}}};
    logger.blocks[1] = {Block{.records = {{0x11, 0, 3, 3}}}};
    list.rows = {makeRow(0, "A", "2"), makeRow(1, "B", "1")};
    std::atomic<bool> cancel{false};
    session.cancelled = &cancel;
    int pending = 0;
    callback.onPending = [&] {
        // On the third pending-events call the run is both cancelled and cut off from the port.
        if (++pending == 3) {
            cancel = true;
            port.failed = true;
        }
    };
    const DownloadResult result = run((root / "q").string());
    ASSERT_EQ(result.sensors.size(), 1u);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.allComplete());
    EXPECT_EQ(readFile(result.sensors[0].path),
              "S01;A;Name0;SN0;2024-7-3 09:46\r\n\r\n2000-1-1 00:00;Valid;1;;;Valid;1;\r\n");
    EXPECT_FALSE(fs::exists(root / "q" / "S02_B_001.csv"));
    // Two requests went out before the run stopped; cancelling produces no message.
    EXPECT_EQ(port.sent.size(), 2u);
    EXPECT_TRUE(sink.messages.empty());
}

// Given three sensors and a connection that breaks during the second, then
// one message names the peer and what was saved, the second file keeps its
// records and the third sensor gets no file at all.
TEST_F(DownloadRun, ALostConnectionEndsTheRunWithOneMessage)
{
    logger.blocks[0] = {Block{.records = {{0x11, 0, 1, 1}}}};
    logger.blocks[1] = {Block{.records = {{0x11, 0, 2, 2}, {0x11, 1, 3, 3}}}, Block{.records = {{0x11, 2, 4, 4}}}};
    logger.blocks[2] = {Block{.records = {{0x11, 0, 5, 5}}}};
    list.rows = {makeRow(0, "A", "1"), makeRow(1, "B", "3"), makeRow(2, "C", "1")};
    auto serve = port.responder;
    // Asking for S02's second block breaks the connection instead of answering.
    port.responder = [serve](const Bytes& req, FakePort& p) {
        if (req[2] == 1 && req[8] == 1)
            p.failed = true; // the second block of S02 never comes
        else
            serve(req, p);
    };
    const DownloadResult result = run((root / "lost").string());
    EXPECT_TRUE(result.connectionLost);
    EXPECT_FALSE(result.allComplete());
    ASSERT_EQ(result.sensors.size(), 2u);
    EXPECT_EQ(result.sensors[1].outcome, SensorOutcome::EndedEarly);
    EXPECT_EQ(readFile(result.sensors[1].path), "S02;B;Name1;SN1;2024-7-3 09:46\r\n\r\n"
                                                "2000-1-1 00:00;Valid;2;;;Valid;2;\r\n"
                                                "2000-1-1 00:01;Valid;3;;;Valid;3;\r\n");
    EXPECT_FALSE(fs::exists(root / "lost" / "S03_C_001.csv"));
    // The three requests are S01's block, then S02's first and second; S03 is never asked.
    EXPECT_EQ(port.sent.size(), 3u); // no retries into a dead connection
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].icon, MessageIcon::Error);
    // The message counts the two records S02 saved before the loss.
    EXPECT_EQ(sink.messages[0].text, "Data transfer aborted.\nError 0\nThe connection to 10.1.2.3:21373 was lost; "
                                     "2 records of S02 were saved.");
}

// Given a connection that failed before the run, no file is created and one
// message says why.
TEST_F(DownloadRun, ADeadConnectionCreatesNoFiles)
{
    list.rows = {makeRow(0, "A", "1"), makeRow(1, "B", "1")};
    // The port is broken before the run begins.
    port.failed = true;
    const DownloadResult result = run((root / "dead").string());
    EXPECT_TRUE(result.connectionLost);
    EXPECT_TRUE(result.sensors.empty());
    // The folder is still created but stays empty.
    EXPECT_TRUE(fs::is_empty(root / "dead"));
    EXPECT_TRUE(port.sent.empty());
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text, "Data transfer aborted.\nError 0\nThe connection to 10.1.2.3:21373 was lost.");
}

// Given a run that brought labels, a later run on the same state over blocks
// without labels writes empty label fields, not the earlier sensor's.
TEST_F(DownloadRun, LabelsNeverCarryIntoTheNextRun)
{
    logger.blocks[0] = {labelled({{0x11, 0, 1, 1}})};
    logger.blocks[1] = {Block{.records = {{0x11, 0, 2, 2}}}};
    list.rows = {makeRow(0, "A", "1"), makeRow(1, "B", "1")};
    run((root / "l").string());
    // The second run downloads only sensor 1, whose block has no labels.
    list.rows[0].selected = false;
    const DownloadResult second = run((root / "l").string());
    ASSERT_EQ(second.sensors.size(), 1u);
    EXPECT_EQ(readFile(second.sensors[0].path),
              "S02;B;Name1;SN1;2024-7-3 09:46\r\n\r\n2000-1-1 00:00;Valid;2;;;Valid;2;\r\n");
}

TEST(DownloadRunHelpers, AnnouncedCountAndSeparator)
{
    // The count is the number after "/", or the whole text when there is none; text that is not a
    // number, or nothing after the "/", gives 0.
    EXPECT_EQ(announcedValueCount("120"), 120u);
    EXPECT_EQ(announcedValueCount("50/120"), 120u);
    EXPECT_EQ(announcedValueCount("x"), 0u);
    EXPECT_EQ(announcedValueCount("5/"), 0u);
    // A missing final "/" is added, an existing one is kept.
    EXPECT_EQ(withFinalSeparator("/a"), "/a/");
    EXPECT_EQ(withFinalSeparator("/a/"), "/a/");
}
