// tracepull-cli against a faulty orbsim: lost replies with the retries and
// the abort message, a connection closed mid-download, replies in pieces or
// behind a wrong one, malformed replies, a refused and an unknown host. Every
// run uses short reply time-outs, so no test waits long.
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include "platform/c_format.h"
#include "platform/socket.h"
#include "tests/support/orbsim_runner.h"

using orb::test::OrbsimRunner;
using orb::test::ProgramResult;
using orb::test::TempDir;

namespace {

// One sensor (S01) of 120 records: blocks of 50, 50 and 20.
const char* const kScenario = R"json({
  "logger": {
    "sensors": [
      {"number": 0, "model": "M", "serial": "S", "name": "N", "labels": ["a", "b", "c"],
       "values": {"start": 0, "interval": 1, "count": 120, "value1": {"base": 1, "step": 1}}}
    ]
  }
})json";

constexpr const char* kReplyTimeoutMs = "300";

class TracepullFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(orb::test::programPath("tracepull-cli"))) << "tracepull-cli is not built";
        ASSERT_TRUE(tmp.write("scenario.json", kScenario));
    }

    void startSim(const std::vector<std::string>& faults)
    {
        std::vector<std::string> args{"--scenario", tmp.file("scenario.json")};
        for (const auto& f : faults)
            args.insert(args.end(), {"--fault", f});
        ASSERT_TRUE(sim.start(args));
    }

    ProgramResult tool(const std::string& command, const std::string& host, uint16_t port,
                       std::vector<std::string> args = {})
    {
        args.insert(args.begin(), {command, "--host", host, "--port", std::to_string(port), "--reply-timeout",
                                   kReplyTimeoutMs});
        return orb::test::runProgram(orb::test::programPath("tracepull-cli"), args,
                                     {"HOME=" + tmp.path(), "XDG_CONFIG_HOME=" + tmp.file("config"), "TZ=UTC"});
    }

    ProgramResult download() { return tool("download", "127.0.0.1", sim.loggerPort(), {"--dir", tmp.file("out")}); }

    // Rows of the downloaded file (lines after the header and its empty line).
    std::vector<std::string> rows() const
    {
        const std::string text = orb::test::readFile(tmp.file("out/S01_M_001.csv"));
        std::vector<std::string> out;
        std::size_t at = text.find("\r\n\r\n");
        if (at == std::string::npos)
            return out;
        for (at += 4; at < text.size();) {
            const std::size_t end = text.find("\r\n", at);
            out.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 2;
        }
        return out;
    }

    TempDir tmp;
    OrbsimRunner sim;
};

std::string row(int i)
{
    return platform::formatC("2000-1-1 %02d:%02d;Valid;%d;b;a;Valid;0;c", i / 60, i % 60, i + 1);
}

} // namespace

// Given no reply to block requests 1, 2 and 3, the three attempts of the
// second block fail: exit 1, the abort text with the retry count 2, and the
// 50 rows of the first block still in the file.
TEST_F(TracepullFaults, ThreeUnansweredAttemptsAbortWithTheRowsReceivedBefore)
{
    startSim({"logger-silent-block=3@1"});
    const ProgramResult r = download();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Data transfer aborted.\nError 2"), std::string::npos) << r.err;
    const auto got = rows();
    ASSERT_EQ(got.size(), 50u);
    EXPECT_EQ(got.front(), row(0));
    EXPECT_EQ(got.back(), row(49));
}

// Given two lost replies, the third attempt (10 records) is answered and the
// download goes on from there to the end without gaps.
TEST_F(TracepullFaults, ThirdAttemptRecoversTheDownload)
{
    startSim({"logger-silent-block=2@1"});
    const ProgramResult r = download();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto got = rows();
    ASSERT_EQ(got.size(), 120u);
    for (int i = 0; i < 120; ++i)
        ASSERT_EQ(got[i], row(i));
}

TEST_F(TracepullFaults, ConnectionClosedMidDownloadKeepsTheFirstBlock)
{
    startSim({"logger-close-block=1"});
    const ProgramResult r = download();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(rows().size(), 50u);
}

// A nonzero block status ends the sensor with a message naming the peer,
// the status and what was saved.
TEST_F(TracepullFaults, NonzeroBlockStatusEndsTheSensorWithItsMessage)
{
    startSim({"logger-status-block=1@1"});
    const ProgramResult r = download();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.find("Data transfer aborted."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("127.0.0.1:" + std::to_string(sim.loggerPort())
                         + " refused the values of S01 (status 1); 50 records were saved."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(rows().size(), 50u);
}

// Given three sensors and the connection closed at the second block of the
// second, then the run ends with one message, the second file keeps its
// first block and the third sensor, never asked for, gets no file.
TEST_F(TracepullFaults, ALostConnectionEndsTheRunWithOneMessageAndNoEmptyFiles)
{
    ASSERT_TRUE(tmp.write("scenario.json", R"json({"logger": {"sensors": [
      {"number": 0, "model": "M", "serial": "S", "name": "N", "labels": ["a", "b", "c"],
       "values": {"start": 0, "interval": 1, "count": 30, "value1": {"base": 1, "step": 1}}},
      {"number": 1, "model": "P", "serial": "S", "name": "N", "labels": ["a", "b", "c"],
       "values": {"start": 0, "interval": 1, "count": 120, "value1": {"base": 1, "step": 1}}},
      {"number": 2, "model": "Q", "serial": "S", "name": "N", "labels": ["a", "b", "c"],
       "values": {"start": 0, "interval": 1, "count": 10, "value1": {"base": 1, "step": 1}}}]}})json"));
    startSim({"logger-close-block=2"});
    for (const char* lang : {"en", "de"}) {
        SCOPED_TRACE(lang);
        std::filesystem::remove_all(tmp.file("out"));
        const ProgramResult r =
            tool("download", "127.0.0.1", sim.loggerPort(), {"--dir", tmp.file("out"), "--lang", lang});
        EXPECT_EQ(r.exitCode, 1);
        const std::string peer = "127.0.0.1:" + std::to_string(sim.loggerPort());
        const std::string expected =
            lang == std::string("en")
                ? "tracepull-cli: Data transfer aborted.\nError 0\nThe connection to " + peer +
                      " was lost; 50 records of S02 were saved.\n"
                : "tracepull-cli: Der Datentransfer wurde wegen einer Übertragungsstörung abgebrochen.\nFehler 0\nDie Verbindung zu "
                      + peer + " wurde unterbrochen; 50 Datensätze von S02 wurden gespeichert.\n";
        EXPECT_EQ(r.err, expected);
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(tmp.file("out")))
            files.push_back(e.path().filename().string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"S01_M_001.csv", "S02_P_001.csv"}));
        const std::string second = orb::test::readFile(tmp.file("out/S02_P_001.csv"));
        EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 2 + 50);
        const std::string first = orb::test::readFile(tmp.file("out/S01_M_001.csv"));
        EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 2 + 30);
        // The simulator closes once; start it afresh for the next language.
        sim.stop();
        startSim({"logger-close-block=2"});
    }
}

// Given a system that never answers the list, the command line says who did
// not answer to what, and after how long.
TEST_F(TracepullFaults, ASilentListIsNamedWithThePeerAndTheWait)
{
    startSim({"logger-silent-list=1"});
    const ProgramResult r = tool("list", "127.0.0.1", sim.loggerPort());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "tracepull-cli: No reply from 127.0.0.1:" + std::to_string(sim.loggerPort())
                         + " to the sensor list after 300 ms.\n");
    EXPECT_TRUE(r.out.empty());
}

// On a terminal the sensor in progress and its count go to one line of
// stderr; -q silences it (piped, the other tests see nothing extra).
TEST_F(TracepullFaults, ATerminalSeesTheProgressUnlessQuiet)
{
    startSim({});
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet);
        std::string command = orb::test::programPath("tracepull-cli") + " download --host 127.0.0.1 --port "
                              + std::to_string(sim.loggerPort()) + " --dir " + tmp.file(quiet ? "q" : "t");
        if (quiet)
            command += " -q";
        const ProgramResult r = orb::test::runProgram("/usr/bin/script", {"-qec", command, "/dev/null"},
                                                      {"HOME=" + tmp.path(), "XDG_CONFIG_HOME=" + tmp.file("config")});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.out.find("\rS01 50/120") != std::string::npos, !quiet) << r.out;
        EXPECT_EQ(r.out.find("\rS01 120/120") != std::string::npos, !quiet) << r.out;
    }
}

// Replies in pieces, or each behind a reply to another command, still give
// the whole download.
TEST_F(TracepullFaults, SplitAndWrongFirstRepliesStillDownloadEverything)
{
    for (const char* fault : {"logger-split=5", "logger-wrong-first=20"}) {
        SCOPED_TRACE(fault);
        sim.stop();
        std::filesystem::remove_all(tmp.file("out"));
        startSim({fault});
        const ProgramResult r = download();
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(rows().size(), 120u);
    }
}

// Each malformed reply ends in a known exit code with exactly the rows that
// arrived whole, in order: never a garbled row, never a crash or a hang.
TEST_F(TracepullFaults, MalformedRepliesGiveAKnownExitAndOnlyTheRowsReceived)
{
    struct Range {
        int first, last; // row indexes, both included
    };
    struct Case {
        const char* fault;
        int exitCode;
        std::vector<Range> rows; // none: no file at all
    };
    const Case cases[] = {
        // The second block is cut after 24 of its 50 records: it is asked for
        // again, and the whole block arrives the second time.
        {"logger-short-block=1", 0, {{0, 119}}},
        // A text without its NUL leaves no block header to go on from: the
        // sensor ends after the first block.
        {"logger-garble-block=1", 1, {{0, 49}}},
        // Every block from the second on announces more records than it
        // holds: after three attempts the download stops with its message,
        // keeping the first block, rather than guessing what is missing.
        {"logger-absurd-count-block=1", 1, {{0, 49}}},
        // An entry count beyond the list reply's end reads only what is there.
        {"logger-absurd-count-list", 0, {{0, 119}}},
        // A list cut short or garbled lists no sensor: nothing is downloaded.
        {"logger-short-list", 1, {}},
        {"logger-garble-list", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        sim.stop();
        std::filesystem::remove_all(tmp.file("out"));
        startSim({c.fault});
        const ProgramResult r = download();
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.signal, 0) << r.err;
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        std::vector<std::string> expected;
        for (const Range& range : c.rows)
            for (int i = range.first; i <= range.last; ++i)
                expected.push_back(row(i));
        EXPECT_EQ(rows(), expected);
        EXPECT_EQ(std::filesystem::exists(tmp.file("out/S01_M_001.csv")), !c.rows.empty());
    }
}

TEST_F(TracepullFaults, RefusedAndUnknownHostsGiveTheConnectionMessage)
{
    // A port that was free a moment ago: nobody listens there.
    uint16_t freePort = 0;
    const platform::SocketHandle s = platform::tcpListen(0, &freePort);
    ASSERT_NE(s, platform::kNoSocket);
    platform::socketClose(s);

    for (const char* host : {"127.0.0.1", "no-such-host.invalid"}) {
        SCOPED_TRACE(host);
        const ProgramResult r = tool("list", host, freePort);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("Unable to create connection."), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}
