// setkeep-cli against an orbsim that misbehaves: refused requests, a serving
// node that stays busy, replies behind a wrong one, a write refused part-way
// (the end mark still follows), and a component list that fails only the
// report, and a connection closed in the middle of the read. Faults that take
// a protocol time-out (a lost link reply: 5 s; no answer: 5 s) are left to
// the unit tests, which run them on the virtual clock.
#include <filesystem>
#include <gtest/gtest.h>
#include "tests/support/orbsim_runner.h"
#include "tests/support/report_clock.h"

using orb::test::OrbsimRunner;
using orb::test::ProgramResult;
using orb::test::TempDir;
using orb::test::withoutClock;

namespace {

// Three configuration records (two sensors, one output), a short report.
const char* const kScenario = R"json({
  "system": {
    "language": 1,
    "controller": {"type": "ORB 5050", "serial": 5050001, "version": [4, 2]},
    "sensors": [
      {"number": 0, "object": 10, "serial": 101, "version": [1, 0], "type": "GS 10", "label": "North", "tag": "CO",
       "menu": {"0": [{"name": "Range", "real": 300, "resolution": 1, "unit": "ppm"}]}},
      {"number": 1, "object": 11, "serial": 102, "version": [1, 0], "type": "GS 10", "label": "South", "tag": "CO",
       "menu": {"0": [{"name": "Range", "real": 100, "resolution": 0.5, "unit": "ppm"}]}}
    ],
    "outputs": [
      {"number": 0, "object": 20, "serial": 201, "version": [1, 1], "type": "AA 4",
       "channels": [{"name": "Channel 1", "label": "Fan", "link": 0, "settings": [0, 300],
                     "menu": {"0": [{"name": "Range", "text": "4-20 mA"}]}}]}
    ],
    "alarms": [
      {"alarm": 0, "sensor": 0, "value": 30, "hysteresis": 2.5, "unit": "ppm", "designation": "Pre-alarm"}
    ]
  }
})json";

constexpr const char* kReadCaption = "Read from ORB failed";
constexpr const char* kWriteCaption = "Write to ORB failed";
constexpr const char* kNote = "Check that no terminal is in setting mode (to leave setting mode press M-key).";

class SetkeepFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(orb::test::programPath("setkeep-cli"))) << "setkeep-cli is not built";
        ASSERT_TRUE(tmp.write("scenario.json", kScenario));
    }

    void startSim(OrbsimRunner& sim, const std::vector<std::string>& faults, const std::string& journal = "")
    {
        std::vector<std::string> args{"--scenario", tmp.file("scenario.json")};
        for (const auto& f : faults)
            args.insert(args.end(), {"--fault", f});
        if (!journal.empty())
            args.insert(args.end(), {"--journal", journal});
        ASSERT_TRUE(sim.start(args));
    }

    ProgramResult tool(const std::string& command, uint16_t port, std::vector<std::string> rest = {},
                       uint32_t limitMs = 60000)
    {
        std::vector<std::string> args{command, "--host", "127.0.0.1", "--port", std::to_string(port)};
        args.insert(args.end(), rest.begin(), rest.end());
        return orb::test::runProgram(orb::test::programPath("setkeep-cli"), args,
                                     {"HOME=" + tmp.path(), "XDG_CONFIG_HOME=" + tmp.file("config"),
                                      "LC_ALL=C.UTF-8", "LANG=C.UTF-8", "TZ=UTC"},
                                     limitMs);
    }

    // A clean read of the scenario saved to a file; its report on stdout.
    std::string readClean(const std::string& cfg)
    {
        OrbsimRunner sim;
        startSim(sim, {});
        const ProgramResult r = tool("read", sim.linkPort(), {"--out", cfg});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }

    TempDir tmp;
};

std::vector<std::string> journalLines(const std::string& path)
{
    std::vector<std::string> out;
    const std::string text = orb::test::readFile(path);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

} // namespace

// Whatever makes the read fail, the tool prints no report, shows the read
// failure caption with the note, and exits with 1 - well within the time-outs.
TEST_F(SetkeepFaults, FailedReadsShowTheCaptionAndNote)
{
    struct Case {
        const char* fault;
        const char* why;
    };
    const Case cases[] = {
        {"status=302", "the system refuses the first read request"},
        {"status=302:-4", "the system answers with a decode error"},
        {"busy=101", "the serving node stays busy past 100 polls"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + ": " + c.why);
        OrbsimRunner sim;
        startSim(sim, {c.fault});
        const ProgramResult r = tool("read", sim.linkPort());
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find(kReadCaption), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(kNote), std::string::npos) << r.err;
    }
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// Given the connection closed while the records are read, the read fails
// once and at once (the limit is short of one 30 s service time-out), and
// no file is written.
TEST_F(SetkeepFaults, ConnectionClosedDuringTheReadFailsItAtOnce)
{
    for (const char* fault : {"close=302", "close=302:2"}) {
        SCOPED_TRACE(fault);
        OrbsimRunner sim;
        startSim(sim, {fault});
        const std::string cfg = tmp.file("never.cfg");
        const ProgramResult r = tool("read", sim.linkPort(), {"--out", cfg}, 20000);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(occurrences(r.err, kReadCaption), 1u) << r.err;
        EXPECT_FALSE(std::filesystem::exists(cfg));
    }
}

// Given the connection closed at the probe's one request, the probe says so
// at once instead of waiting out the service time-out.
TEST_F(SetkeepFaults, ProbeReportsAClosedConnectionAtOnce)
{
    OrbsimRunner sim;
    startSim(sim, {"close=280"});
    const ProgramResult r = tool("probe", sim.linkPort(), {}, 20000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.out.find("bus address:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("service 280: no reply (status -23)"), std::string::npos) << r.out;
}

TEST_F(SetkeepFaults, ReadFailureIsShownInGermanWithLangDe)
{
    OrbsimRunner sim;
    startSim(sim, {"status=302"});
    const ProgramResult r = tool("read", sim.linkPort(), {"--lang", "de"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Fehler beim Lesen der Einstellungen vom ORB"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Hinweis:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Das Schlosssymbol neben der Zeitanzeige ist dann geschlossen"), std::string::npos) << r.err;
}

// Recoverable trouble on the way leaves the report exactly as a clean read
// gives it: busy replies before every answer (polled through), and link
// replies that first come with a wrong sequence number and command.
TEST_F(SetkeepFaults, RecoverableTroubleStillGivesTheWholeReport)
{
    const std::string clean = readClean(tmp.file("clean.cfg"));
    ASSERT_NE(clean.find("S01 GS 10 CO North"), std::string::npos) << clean;
    for (const char* fault : {"busy=3", "wrong-reply=9", "wrong-reply=40"}) {
        SCOPED_TRACE(fault);
        OrbsimRunner sim;
        startSim(sim, {fault});
        const ProgramResult r = tool("read", sim.linkPort());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(withoutClock(r.out), withoutClock(clean));
    }
}

// A failed component list costs only the report's body: the read itself
// succeeds and the report is the communication text.
TEST_F(SetkeepFaults, FailedComponentListGivesTheCommunicationText)
{
    OrbsimRunner sim;
    startSim(sim, {"status=280"});
    const ProgramResult r = tool("read", sim.linkPort(), {"--out", tmp.file("partial.cfg")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Unable to get settings (communication)\n");
}

// Given the second record refused, the write stops there, still sends the
// end mark, and reports the failure; the first record stays applied.
TEST_F(SetkeepFaults, WriteStopsAtTheRefusedRecordAndStillSendsTheEndMark)
{
    const std::string cfg = tmp.file("config.cfg");
    readClean(cfg);
    OrbsimRunner sim;
    const std::string journal = tmp.file("journal.txt");
    startSim(sim, {"refuse303=2"}, journal);
    const ProgramResult r = tool("write", sim.linkPort(), {cfg});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(kWriteCaption), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(kNote), std::string::npos) << r.err;
    const auto lines = journalLines(journal);
    ASSERT_EQ(lines.size(), 2u) << orb::test::readFile(journal);
    EXPECT_NE(lines[0], "END");
    EXPECT_EQ(lines[1], "END");
}
