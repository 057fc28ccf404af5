// Both command lines follow the same conventions: help and version on stdout
// with exit 0 and a usage that names the exit codes, usage errors on one
// line with exit 2, and --host with a port that wins over --port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/orbsim_runner.h"

using orb::test::OrbsimRunner;
using orb::test::ProgramResult;
using orb::test::TempDir;

namespace {

class CliConventions : public ::testing::Test {
protected:
    ProgramResult run(const std::string& program, const std::vector<std::string>& args)
    {
        return orb::test::runProgram(orb::test::programPath(program), args,
                                     {"HOME=" + tmp.path(), "XDG_CONFIG_HOME=" + tmp.file("config"),
                                      "LC_ALL=C.UTF-8", "LANG=C.UTF-8", "TZ=UTC"});
    }

    TempDir tmp;
};

const char* const kPrograms[] = {"setkeep-cli", "tracepull-cli"};
const char* const kExitCodes = "exit status: 0 success, 1 failure, 2 usage error";

TEST_F(CliConventions, HelpAndVersionGoToStdoutAndExitZero)
{
    for (const char* program : kPrograms) {
        for (const char* help : {"--help", "-h"}) {
            const ProgramResult r = run(program, {help});
            EXPECT_EQ(r.exitCode, 0) << program << " " << help;
            EXPECT_NE(r.out.find("usage: " + std::string(program)), std::string::npos) << program;
            EXPECT_NE(r.out.find(kExitCodes), std::string::npos) << program;
            EXPECT_EQ(r.err, "") << program;
        }
        const ProgramResult v = run(program, {"--version"});
        EXPECT_EQ(v.exitCode, 0) << program;
        EXPECT_EQ(v.out, std::string(program) + " V1.00\n");
        EXPECT_EQ(v.err, "") << program;
    }
}

// A usage error is one line and a pointer to --help, exit 2; an unknown
// option is shown as typed, with its dashes.
TEST_F(CliConventions, UsageErrorsAreOneLineAndAPointerToTheUsage)
{
    struct Case {
        const char* program;
        std::vector<std::string> args;
        const char* problem;
    };
    const Case cases[] = {
        {"setkeep-cli", {}, "missing command"},
        {"setkeep-cli", {"fetch"}, "unknown command 'fetch'"},
        {"setkeep-cli", {"probe", "--host", "127.0.0.1", "--port", "65536"}, "bad --port '65536'"},
        {"setkeep-cli", {"probe", "--host", "127.0.0.1:0"}, "bad --host '127.0.0.1:0'"},
        {"setkeep-cli", {"probe", "--host", "[::1]:x"}, "bad --host '[::1]:x'"},
        {"setkeep-cli", {"--nonsense"}, "unrecognized option '--nonsense'"},
        {"setkeep-cli", {"show", "a.cfg", "--colour=red"}, "unrecognized option '--colour'"},
        {"setkeep-cli", {"-z", "show", "a.cfg"}, "unrecognized option '-z'"},
        {"setkeep-cli", {"print", "a.cfg", "--pdf", "a.pdf", "--nonsense"}, "unrecognized option '--nonsense'"},
        {"tracepull-cli", {}, "No command given."},
        {"tracepull-cli", {"list", "--host", "h", "-nonsense"}, "unrecognized option '-nonsense'"},
        {"tracepull-cli", {"list", "--host", "127.0.0.1", "--port", "0"}, "Invalid port: 0"},
        {"tracepull-cli", {"list", "--host", "127.0.0.1:70000"}, "Invalid host: 127.0.0.1:70000"},
        {"tracepull-cli", {"list", "--host", "[::1]:"}, "Invalid host: [::1]:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        const std::string program = c.program;
        const ProgramResult r = run(program, c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, program + ": " + c.problem + "\nTry '" + program + " --help'.\n");
        EXPECT_EQ(r.out, "");
    }
}

// Given the simulator's port in --host and a closed one in --port, the tool
// reaches the simulator: the port in --host wins.
TEST_F(CliConventions, PortInHostWinsOverPortOption)
{
    OrbsimRunner sim;
    ASSERT_TRUE(sim.start());
    const ProgramResult list =
        run("tracepull-cli", {"list", "--host", "127.0.0.1:" + std::to_string(sim.loggerPort()), "--port", "1"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    const ProgramResult probe =
        run("setkeep-cli", {"probe", "--host", "127.0.0.1:" + std::to_string(sim.linkPort()), "--port", "1"});
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_NE(probe.out.find("bus address:"), std::string::npos) << probe.out;
}

} // namespace
