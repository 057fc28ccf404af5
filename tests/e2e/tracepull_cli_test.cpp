// tracepull-cli against orbsim on loopback, as a real client against a real
// server: list, download with the file layout, numbering and decimal comma,
// restart and protected mode.
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include "platform/c_format.h"
#include "tests/support/orbsim_runner.h"

using orb::test::OrbsimRunner;
using orb::test::ProgramResult;
using orb::test::TempDir;

namespace {

// Sensor 0 holds listed records with every state; sensor 1 has 120 generated
// records (three blocks); sensor 2 has none and must not be listed.
const char* const kScenario = R"json({
  "logger": {
    "sensors": [
      {"number": 0, "model": "TH/2\\x", "serial": "SER0", "name": "Name0", "labels": ["L1", "L2", "L3"],
       "values": [
         {"time": 0, "value1": 12.5, "value2": 3.25},
         {"time": 60, "value1": -0.5, "state2": 15},
         {"time": 1440, "value1": 1, "state1": 3, "value2": 3.25},
         {"time": 1441, "state1": 4, "state2": 2}]},
      {"number": 1, "model": "M1", "serial": "SER1", "name": "Name1", "labels": ["a", "b", "c"],
       "values": {"start": 0, "interval": 1, "count": 120, "value1": {"base": 1, "step": 1}}},
      {"number": 2, "model": "M2", "serial": "SER2", "name": "Empty", "values": []}
    ]
  }
})json";

const char* const kSensor0Rows =
    "2000-1-1 00:00;Valid;12.5;L2;L1;Valid;3.25;L3\r\n"
    "2000-1-1 01:00;Valid;-0.5;L2;L1;Missing;;L3\r\n"
    "2000-1-2 00:00;OFL;;L2;L1;Valid;3.25;L3\r\n"
    "2000-1-2 00:01;Invalid;;L2;L1;Missing;;L3\r\n";

class TracepullCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(orb::test::programPath("tracepull-cli"))) << "tracepull-cli is not built";
    }

    void startSim(const std::string& scenario = kScenario, const std::vector<std::string>& args = {})
    {
        ASSERT_TRUE(tmp.write("scenario.json", scenario));
        std::vector<std::string> all{"--scenario", tmp.file("scenario.json")};
        all.insert(all.end(), args.begin(), args.end());
        ASSERT_TRUE(sim.start(all));
    }

    // Runs the tool against the simulator, with its profile kept in the
    // temporary folder and record times read in UTC.
    ProgramResult tool(const std::string& command, std::vector<std::string> args = {})
    {
        args.insert(args.begin(), {command, "--host", "127.0.0.1", "--port", std::to_string(sim.loggerPort())});
        return orb::test::runProgram(orb::test::programPath("tracepull-cli"), args,
                                     {"HOME=" + tmp.path(), "XDG_CONFIG_HOME=" + tmp.file("config"), "TZ=UTC"});
    }

    std::string downloadDir() const { return tmp.file("out"); }

    // Runs the tool on a terminal of its own, types `typed` and returns its
    // exit status; everything it wrote (both streams) goes to `screen`.
    int toolOnTerminal(const std::string& command, std::vector<std::string> args, const std::string& typed,
                       std::string& screen)
    {
        const std::string program = orb::test::programPath("tracepull-cli");
        args.insert(args.begin(), {command, "--host", "127.0.0.1", "--port", std::to_string(sim.loggerPort())});
        int terminal = -1;
        const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
        if (pid < 0)
            return -1;
        if (pid == 0) {
            ::setenv("HOME", tmp.path().c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", tmp.file("config").c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        EXPECT_EQ(::write(terminal, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        char buffer[512];
        pollfd readable{terminal, POLLIN, 0};
        // The terminal reports an error once the tool has closed it; silence
        // for 20 s means it hangs.
        bool hung = true;
        while (::poll(&readable, 1, 20000) > 0) {
            const ssize_t n = ::read(terminal, buffer, sizeof buffer);
            if (n <= 0) {
                hung = false;
                break;
            }
            screen.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(terminal);
        if (hung)
            ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return !hung && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    TempDir tmp;
    OrbsimRunner sim;
};

// "S01;TH/2\x;Name0;SER0;<date time>\r\n\r\n"
void expectHeader(const std::string& text, const std::string& start)
{
    ASSERT_EQ(text.rfind(start, 0), 0u) << text.substr(0, 80);
    const std::size_t end = text.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    // the download's start as year-month-day hour:minute
    EXPECT_GE(end - start.size(), std::string("2026-1-1 00:00").size());
}

} // namespace

TEST_F(TracepullCli, ListShowsOnlySensorsWithLoggedValues)
{
    startSim();
    const ProgramResult r = tool("list");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "S01;TH/2\\x;Name0;SER0;4\nS02;M1;Name1;SER1;120\n");
}

TEST_F(TracepullCli, DownloadWritesOneFilePerSensorWithStatesValuesAndLabels)
{
    startSim();
    const ProgramResult r = tool("download", {"--dir", downloadDir()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string f0 = downloadDir() + "/S01_TH2x_001.csv";
    const std::string f1 = downloadDir() + "/S02_M1_001.csv";
    EXPECT_EQ(r.out, f0 + "\n" + f1 + "\n");

    const std::string text0 = orb::test::readFile(f0);
    expectHeader(text0, "S01;TH/2\\x;Name0;SER0;");
    EXPECT_EQ(text0.substr(text0.find("\r\n\r\n") + 4), kSensor0Rows);

    // 120 records over three blocks, in order, none twice.
    const std::string text1 = orb::test::readFile(f1);
    expectHeader(text1, "S02;M1;Name1;SER1;");
    std::string expected;
    for (int i = 0; i < 120; ++i)
        expected += platform::formatC("2000-1-1 %02d:%02d;Valid;%d;b;a;Valid;0;c\r\n", i / 60, i % 60, i + 1);
    EXPECT_EQ(text1.substr(text1.find("\r\n\r\n") + 4), expected);
}

// Given a first download, a second one of S01 with --comma gets number 002
// and decimal commas, while the field separator stays ";".
TEST_F(TracepullCli, SecondDownloadIsNumbered002AndCommaChangesOnlyTheDecimalSeparator)
{
    startSim();
    ASSERT_EQ(tool("download", {"--dir", downloadDir(), "--sensor", "S01"}).exitCode, 0);
    const ProgramResult r = tool("download", {"--dir", downloadDir(), "--sensor", "S01", "--comma"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string f = downloadDir() + "/S01_TH2x_002.csv";
    EXPECT_EQ(r.out, f + "\n");
    const std::string text = orb::test::readFile(f);
    EXPECT_EQ(text.substr(text.find("\r\n\r\n") + 4),
              "2000-1-1 00:00;Valid;12,5;L2;L1;Valid;3,25;L3\r\n"
              "2000-1-1 01:00;Valid;-0,5;L2;L1;Missing;;L3\r\n"
              "2000-1-2 00:00;OFL;;L2;L1;Valid;3,25;L3\r\n"
              "2000-1-2 00:01;Invalid;;L2;L1;Missing;;L3\r\n");
    EXPECT_FALSE(std::filesystem::exists(downloadDir() + "/S02_M1_001.csv"));
}

// Off a terminal (stdin is /dev/null here) a restart needs --yes and does
// nothing without it; with it, it says what it did for each sensor.
TEST_F(TracepullCli, RestartNeedsYesOffATerminalAndSaysWhatItDeleted)
{
    startSim();
    const ProgramResult unconfirmed = tool("restart", {"--sensor", "S01"});
    EXPECT_EQ(unconfirmed.exitCode, 2);
    EXPECT_EQ(unconfirmed.err, "tracepull-cli: restart deletes the logged values; confirm with --yes\n"
                               "Try 'tracepull-cli --help'.\n");
    EXPECT_EQ(unconfirmed.out, "");
    EXPECT_EQ(tool("list").out, "S01;TH/2\\x;Name0;SER0;4\nS02;M1;Name1;SER1;120\n");

    const ProgramResult r = tool("restart", {"--sensor", "S01", "--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "S01: 4 logged values deleted, logging restarted\n");
    EXPECT_EQ(tool("list").out, "S02;M1;Name1;SER1;120\n");
}

// On a terminal the restart asks first: "n" deletes nothing, "y" restarts.
TEST_F(TracepullCli, RestartOnATerminalAsksFirst)
{
    startSim();
    std::string screen;
    EXPECT_EQ(toolOnTerminal("restart", {"--sensor", "S01"}, "n\n", screen), 1) << screen;
    EXPECT_NE(screen.find("Would you like to restart the recording of measurement data?"), std::string::npos) << screen;
    EXPECT_NE(screen.find("S01 at 127.0.0.1:" + std::to_string(sim.loggerPort()) + " [y/N]"), std::string::npos)
        << screen;
    EXPECT_NE(screen.find("tracepull-cli: nothing restarted"), std::string::npos) << screen;
    EXPECT_EQ(tool("list").out, "S01;TH/2\\x;Name0;SER0;4\nS02;M1;Name1;SER1;120\n");

    screen.clear();
    EXPECT_EQ(toolOnTerminal("restart", {"--sensor", "S01"}, "y\n", screen), 0) << screen;
    EXPECT_NE(screen.find("S01: 4 logged values deleted, logging restarted"), std::string::npos) << screen;
    EXPECT_EQ(tool("list").out, "S02;M1;Name1;SER1;120\n");
}

// A logger that takes its time: on a terminal the tool says what it waits
// for before it gives up; piped, only the failure is written.
TEST_F(TracepullCli, ASlowLoggerIsNamedOnATerminalWhileItIsAwaited)
{
    startSim(kScenario, {"--fault", "logger-silent-list=2"}); // both runs below
    const std::string peer = "127.0.0.1:" + std::to_string(sim.loggerPort());
    std::string screen;
    EXPECT_EQ(toolOnTerminal("list", {"--reply-timeout", "3000"}, "", screen), 1) << screen;
    const std::size_t waiting = screen.find("Waiting for the sensor list from " + peer);
    const std::size_t failed = screen.find("tracepull-cli: No reply from " + peer + " to the sensor list after 3 s.");
    EXPECT_NE(waiting, std::string::npos) << screen;
    EXPECT_NE(failed, std::string::npos) << screen;
    EXPECT_LT(waiting, failed) << screen;

    const ProgramResult piped = tool("list", {"--reply-timeout", "3000"});
    EXPECT_EQ(piped.exitCode, 1);
    EXPECT_EQ(piped.err, "tracepull-cli: No reply from " + peer + " to the sensor list after 3 s.\n");
}

TEST_F(TracepullCli, RestartInProtectedModeIsRefusedAndNothingIsDeleted)
{
    std::string scenario = kScenario;
    scenario.replace(scenario.find("\"logger\": {"), 11, "\"logger\": {\"protected\": true,");
    startSim(scenario);
    const ProgramResult r = tool("restart", {"--sensor", "S01", "--yes"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "tracepull-cli: System is in protected mode.\nAccess not possible.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tool("list").out, "S01;TH/2\\x;Name0;SER0;4\nS02;M1;Name1;SER1;120\n");
}
