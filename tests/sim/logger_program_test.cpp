// The orbsim program around the logger port: the ready line, a clean end on
// SIGTERM, and the refusal of bad arguments and scenarios.
#include <filesystem>
#include <gtest/gtest.h>
#include "tests/support/orbsim_runner.h"

using orb::test::OrbsimRunner;
using orb::test::TempDir;

namespace {

// Each test first checks that the orbsim binary exists, so an unbuilt program fails here with a
// clear message rather than as a run error later.
class LoggerProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(orb::test::programPath("orbsim"))) << "orbsim is not built";
    }
    // Each call starts a separate orbsim process with the given arguments; the result holds its
    // exit code, stdout and stderr.
    orb::test::ProgramResult orbsim(const std::vector<std::string>& args)
    {
        return orb::test::runProgram(orb::test::programPath("orbsim"), args, {}, 10000);
    }
    // Holds the scenario files the tests write; tmp.file() gives their paths.
    TempDir tmp;
};

} // namespace

TEST_F(LoggerProgram, ReportsBothPortsAndEndsCleanlyOnSigterm)
{
    OrbsimRunner sim;
    // A logger fault on the command line must not stop startup, and the two ports must be distinct
    // and nonzero; stop() returning 0 means the process ended cleanly.
    ASSERT_TRUE(sim.start({"--fault", "logger-split=1"}));
    EXPECT_NE(sim.loggerPort(), 0);
    EXPECT_NE(sim.loggerPort(), sim.linkPort());
    EXPECT_EQ(sim.stop(), 0);
}

TEST_F(LoggerProgram, RefusesBadArgumentsAndScenarios)
{
    // The file is cut off mid-value so JSON parsing fails; bad.json has a sensor number above 255
    // and badfault.json has a fault value that is not a number.
    ASSERT_TRUE(tmp.write("broken.json", "{\"logger\": "));
    ASSERT_TRUE(tmp.write("bad.json", R"({"logger": {"sensors": [{"number": 300}]}})"));
    ASSERT_TRUE(tmp.write("badfault.json", R"({"faults": {"logger-split": "soon"}})"));
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    // Command-line errors exit 2, including a bad fault read from a scenario; a scenario that
    // cannot be read, parsed or validated exits 1. Each message must name the offending argument
    // or path.
    const Case cases[] = {
        {{"--logger-port", "70000"}, 2, "--logger-port"},
        {{"--logger-port"}, 2, "--logger-port"},
        {{"--frobnicate"}, 2, "--frobnicate"},
        {{"--fault", "logger-nonsense"}, 2, "logger-nonsense"},
        {{"--scenario", tmp.file("missing.json")}, 1, "missing.json"},
        {{"--scenario", tmp.file("broken.json")}, 1, "broken.json"},
        {{"--scenario", tmp.file("bad.json")}, 1, "logger.sensors[0].number"},
        {{"--scenario", tmp.file("badfault.json")}, 2, "logger-split"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--link-port", "0", "--logger-port", "0"};
        // The case arguments go last, so a flag without its value, as in "--logger-port" alone,
        // really is the final argument.
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = orbsim(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back() << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A refusal writes only to stderr.
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// Help and version answer on stdout with exit 0 before any port is opened;
// an unknown argument beside them is still a usage error.
TEST_F(LoggerProgram, AnswersHelpAndVersionBeforeServing)
{
    for (const char* help : {"--help", "-h"}) {
        const auto r = orbsim({help, "--link-port", "0"});
        EXPECT_EQ(r.exitCode, 0) << help;
        EXPECT_EQ(r.out.rfind("usage: orbsim", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("--scenario FILE"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
    const auto version = orbsim({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "orbsim V1.00\n");
    // A usage error wins over --help and prints nothing on stdout.
    const auto bad = orbsim({"--help", "--frobnicate"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.out, "");
}
