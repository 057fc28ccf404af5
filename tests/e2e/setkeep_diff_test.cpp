// setkeep-cli diff against orbsim: a saved file compared with the live
// system read again in another language, with a changed threshold, and with
// a second file; exit 0 equal, 1 differ, 2 usage, 3 a side cannot be had.
#include <filesystem>
#include <gtest/gtest.h>

#include "tests/support/loopback_peer.h"
#include "tests/support/orbsim_runner.h"

using orb::test::OrbsimRunner;
using orb::test::ProgramResult;
using orb::test::TempDir;

namespace {

const std::filesystem::path kScenario =
    std::filesystem::path(orb::test::testsDir()) / "e2e" / "fixtures" / "golden_system.json";

class SetkeepDiff : public ::testing::Test {
protected:
    ProgramResult tool(const std::vector<std::string>& args)
    {
        return orb::test::runProgram(orb::test::programPath("setkeep-cli"), args,
                                     {"HOME=" + tmp.path(), "XDG_CONFIG_HOME=" + tmp.file("config"),
                                      "LC_ALL=C.UTF-8", "LANG=C.UTF-8", "TZ=UTC"},
                                     60000);
    }

    // The golden scenario with one text replaced, as a file of the test's own.
    std::string scenario(const std::string& name, const std::string& from, const std::string& to)
    {
        std::string text = orb::test::readFile(kScenario.string());
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
        EXPECT_TRUE(tmp.write(name, text));
        return tmp.file(name);
    }

    std::string host(const OrbsimRunner& sim) { return "127.0.0.1:" + std::to_string(sim.linkPort()); }

    TempDir tmp;
};

} // namespace

// Given a file read from the German system, the same system read in English
// or with its sensors in another order is equal, and one with a changed
// threshold differs by exactly that line, in text and in JSON.
TEST_F(SetkeepDiff, FileAgainstLiveSystemShowsOnlyRealChanges)
{
    const std::string german = tmp.file("german.cfg");
    {
        OrbsimRunner sim;
        ASSERT_TRUE(sim.start({"--scenario", kScenario.string()}));
        const ProgramResult r = tool({"read", "-q", "--host", host(sim), "--out", german});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    {
        OrbsimRunner sim;
        ASSERT_TRUE(sim.start({"--scenario", scenario("english.json", "\"language\": 0", "\"language\": 1")}));
        const ProgramResult r = tool({"diff", german, "-q", "--host", host(sim)});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "");
    }
    const std::string changed = tmp.file("changed.cfg");
    {
        OrbsimRunner sim;
        ASSERT_TRUE(sim.start({"--scenario", scenario("changed.json", "{\"name\": \"Voralarm\", \"real\": 30,",
                                                      "{\"name\": \"Voralarm\", \"real\": 35,")}));
        const ProgramResult r = tool({"diff", german, "-q", "--host", host(sim)});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.out, "S01 Voralarm: 30.0 ppm \u2192 35.0 ppm\n");
        ASSERT_EQ(tool({"read", "-q", "--host", host(sim), "--out", changed}).exitCode, 0);
    }
    {
        // Sensor 1's entry before sensor 0's: the system lists, reads and
        // reports them in that order.
        std::string text = orb::test::readFile(kScenario.string());
        const size_t first = text.find("      {\n        \"number\": 0,");
        const size_t second = text.find("      {\n        \"number\": 1,");
        const size_t third = text.find("      {\n        \"number\": 2,");
        ASSERT_TRUE(first < second && second < third && third != std::string::npos);
        text = text.substr(0, first) + text.substr(second, third - second) + text.substr(first, second - first) +
               text.substr(third);
        ASSERT_TRUE(tmp.write("reordered.json", text));
        OrbsimRunner sim;
        ASSERT_TRUE(sim.start({"--scenario", tmp.file("reordered.json")}));
        const std::string reordered = tmp.file("reordered.cfg");
        const ProgramResult read = tool({"read", "-q", "--host", host(sim), "--out", reordered});
        ASSERT_EQ(read.exitCode, 0) << read.err;
        EXPECT_LT(read.out.find("\nS02 "), read.out.find("\nS01 "));
        const ProgramResult r = tool({"diff", german, reordered});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    const ProgramResult json = tool({"diff", german, changed, "--format", "json"});
    EXPECT_EQ(json.exitCode, 1) << json.err;
    EXPECT_NE(json.out.find("\"label\": \"Voralarm\", \"old\": \"30.0 ppm\", \"new\": \"35.0 ppm\""),
              std::string::npos)
        << json.out;
    EXPECT_EQ(tool({"diff", changed, changed}).exitCode, 0);
}

TEST_F(SetkeepDiff, UsageAndUnreadableSidesHaveTheirOwnExitCodes)
{
    ASSERT_TRUE(tmp.write("broken.cfg", "not a configuration"));
    const std::string broken = tmp.file("broken.cfg");
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } cases[] = {
        {{"diff", broken}, 2, "diff needs B.cfg or --host"},
        {{"diff", broken, broken, "--host", "127.0.0.1"}, 2, "not both"},
        {{"diff", broken, broken, "--format", "xml"}, 2, "--format takes text or json"},
        {{"show", broken, "--format", "json"}, 2, "--format is for diff only"},
        {{"diff", tmp.file("missing.cfg"), broken}, 3, "missing.cfg: No such file or directory"},
        {{"diff", broken, broken}, 3, "Configuration data is corrupted"},
    };
    for (const auto& c : cases) {
        const ProgramResult r = tool(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    const ProgramResult help = tool({"--help"});
    EXPECT_NE(help.out.find("3 a file cannot be read or the read fails"), std::string::npos);
}

// Given a file and a port where nothing answers, the failed read is exit 3.
TEST_F(SetkeepDiff, FailedReadExitsThree)
{
    std::string good;
    {
        OrbsimRunner sim;
        ASSERT_TRUE(sim.start({"--scenario", kScenario.string()}));
        good = tmp.file("good.cfg");
        ASSERT_EQ(tool({"read", "-q", "--host", host(sim), "--out", good}).exitCode, 0);
    }
    const std::string address = "127.0.0.1:" + std::to_string(orb::test::refusedPort());
    const ProgramResult r = tool({"diff", good, "-q", "--host", address});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(r.err.find("Unable to Connect"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}
