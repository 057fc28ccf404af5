// How both command lines speak: "program: FILE: reason" with the system's
// reason, files checked before a connection is made, Qt's own warnings only
// when asked for, and a write that refuses another controller's file unless
// forced.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/loopback_peer.h"
#include "tests/support/orbsim_runner.h"

using orb::test::OrbsimRunner;
using orb::test::ProgramResult;
using orb::test::TempDir;

namespace {

const std::filesystem::path kFixtures = std::filesystem::path(orb::test::testsDir()) / "e2e" / "fixtures";

class CliMessages : public ::testing::Test {
protected:
    ProgramResult run(const std::string& program, const std::vector<std::string>& args,
                      std::vector<std::string> env = {})
    {
        env.insert(env.end(), {"HOME=" + tmp.path(), "XDG_CONFIG_HOME=" + tmp.file("config"), "LC_ALL=C.UTF-8",
                               "LANG=C.UTF-8", "TZ=UTC"});
        return orb::test::runProgram(orb::test::programPath(program), args, env);
    }

    TempDir tmp;
};

} // namespace

// Given files that are missing, folders, unreadable or in folders that take
// no file, each command names the file and the system's reason, and a
// command that would connect fails before it does (the port refuses, so a
// connection attempt would show its own message).
TEST_F(CliMessages, FileProblemsNameTheFileAndTheReasonBeforeAnyConnection)
{
    const std::string refused = std::to_string(orb::test::refusedPort());
    const std::string missing = tmp.file("missing.cfg");
    const std::string folder = tmp.path();
    ASSERT_TRUE(tmp.write("plain", "x"));
    const std::string plain = tmp.file("plain");
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::string file;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"setkeep-cli", {"show", missing}, missing, "No such file or directory"},
        {"setkeep-cli", {"show", folder}, folder, "Is a directory"},
        {"setkeep-cli", {"write", "--host", "127.0.0.1", "--port", refused, missing}, missing,
         "No such file or directory"},
        {"setkeep-cli", {"print", missing, "--pdf", tmp.file("x.pdf")}, missing, "No such file or directory"},
        {"setkeep-cli", {"read", "--host", "127.0.0.1", "--port", refused, "--out", tmp.file("none/x.cfg")},
         tmp.file("none/x.cfg"), "No such file or directory"},
        {"setkeep-cli", {"read", "--host", "127.0.0.1", "--port", refused, "--out", folder}, folder, "Is a directory"},
        {"tracepull-cli", {"download", "--host", "127.0.0.1", "--port", refused, "--dir", plain}, plain,
         "Not a directory"},
        {"tracepull-cli", {"download", "--host", "127.0.0.1", "--port", refused, "--dir", tmp.file("none/sub")},
         tmp.file("none/sub"), "No such file or directory"},
        {"tracepull-cli", {"chart", missing, "--png", tmp.file("x.png")}, missing, "No such file or directory"},
        {"tracepull-cli", {"chart", folder, "--png", tmp.file("x.png")}, folder, "Is a directory"},
        {"tracepull-cli", {"chart", plain, "--png", tmp.file("none/x.png")}, tmp.file("none/x.png"),
         "No such file or directory"},
    };
    // Permissions say nothing to root, who may read and write anything.
    const std::string locked = tmp.file("locked");
    if (::geteuid() != 0) {
        ASSERT_EQ(::mkdir(locked.c_str(), 0700), 0);
        ASSERT_TRUE(tmp.write("locked/a.cfg", "x"));
        ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
        cases.push_back({"setkeep-cli", {"show", locked + "/a.cfg"}, locked + "/a.cfg", "Permission denied"});
        cases.push_back({"setkeep-cli", {"read", "--host", "127.0.0.1", "--port", refused, "--out", locked + "/b.cfg"},
                         locked + "/b.cfg", "Permission denied"});
        cases.push_back({"tracepull-cli", {"download", "--host", "127.0.0.1", "--port", refused, "--dir", locked},
                         locked, "Permission denied"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args.front() + " " + c.file);
        const ProgramResult r = run(c.program, c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, std::string(c.program) + ": " + c.file + ": " + c.reason + "\n");
        EXPECT_EQ(r.out, "");
    }
    ::chmod(locked.c_str(), 0700);
    EXPECT_FALSE(std::filesystem::exists(tmp.file("none")));
}

// Qt's own warnings (here: that XDG_RUNTIME_DIR is not set, which a
// printing command hears from Qt) stay off stderr unless --verbose asks.
TEST_F(CliMessages, QtsOwnWarningsNeedVerbose)
{
    const std::string missing = tmp.file("missing.cfg");
    const std::vector<std::string> args = {"print", missing, "--pdf", tmp.file("x.pdf")};
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=", "QT_QPA_PLATFORM=offscreen"};
    const ProgramResult quiet = run("setkeep-cli", args, env);
    EXPECT_EQ(quiet.err, "setkeep-cli: " + missing + ": No such file or directory\n");
    std::vector<std::string> verboseArgs = args;
    verboseArgs.push_back("--verbose");
    const ProgramResult verbose = run("setkeep-cli", verboseArgs, env);
    EXPECT_NE(verbose.err.find("XDG_RUNTIME_DIR"), std::string::npos) << verbose.err;
}

// Given a file read from the golden system (controller 04630815) and a
// system whose controller is 00012345, the write refuses and sends nothing
// unless --force; either way it names both serial numbers, and a write says
// what it wrote.
TEST_F(CliMessages, WriteRefusesAnotherControllersFileUnlessForced)
{
    OrbsimRunner golden;
    ASSERT_TRUE(golden.start({"--scenario", (kFixtures / "golden_system.json").string()}));
    const std::string cfg = tmp.file("golden.cfg");
    const std::string goldenPort = std::to_string(golden.linkPort());
    ASSERT_EQ(run("setkeep-cli", {"read", "--host", "127.0.0.1", "--port", goldenPort, "--out", cfg}).exitCode, 0);

    OrbsimRunner other;
    const std::string journal = tmp.file("journal.txt");
    ASSERT_TRUE(other.start({"--journal", journal}));
    const std::string address = "127.0.0.1:" + std::to_string(other.linkPort());
    const std::string named = cfg + " was saved from controller 04630815, but " + address + " has controller 00012345";

    const ProgramResult refused = run("setkeep-cli", {"write", "--host", address, cfg});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "setkeep-cli: " + named + "; nothing written (--force writes it anyway)\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(orb::test::readFile(journal), "");

    const ProgramResult forced = run("setkeep-cli", {"write", "--host", address, "--force", cfg});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(forced.err, "setkeep-cli: " + named + "; writing it anyway (--force)\n");
    EXPECT_EQ(forced.out, "13 records written to " + address + "\n");
    EXPECT_NE(orb::test::readFile(journal), "");

    // Its own controller takes the file without a word.
    const ProgramResult same = run("setkeep-cli", {"write", "--host", "127.0.0.1:" + goldenPort, cfg});
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_EQ(same.err, "");
    EXPECT_EQ(same.out, "13 records written to 127.0.0.1:" + goldenPort + "\n");
}
