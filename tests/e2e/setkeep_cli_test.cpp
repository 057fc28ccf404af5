// setkeep-cli against orbsim serving the golden scenario: the clear-text
// report compared line by line with the report written out by hand, the
// saved file shown and written back to a second orbsim (its journal holds
// every record read, in order, then the end mark), and the probe.
#include <charconv>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include "platform/c_format.h"
#include "platform/socket.h"
#include "tests/support/large_system.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/orbsim_runner.h"

using orb::test::OrbsimRunner;
using orb::test::ProgramResult;
using orb::test::TempDir;

namespace {

const std::filesystem::path kFixtures = std::filesystem::path(orb::test::testsDir()) / "e2e" / "fixtures";

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            out.push_back(text.substr(at));
            break;
        }
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The lines that differ, as "line N: expected ... / got ...". Date and time
// are the computer's clock: only their form is checked.
std::string reportDifferences(const std::vector<std::string>& expected, const std::vector<std::string>& got)
{
    static const std::regex date("System Date: \\d\\d [A-Za-z]{3} \\d{4}");
    static const std::regex time("System Time: \\d\\d:\\d\\d");
    std::string diff;
    int shown = 0;
    for (std::size_t i = 0; i < std::max(expected.size(), got.size()) && shown < 12; ++i) {
        const std::string e = i < expected.size() ? expected[i] : "<none>";
        const std::string g = i < got.size() ? got[i] : "<none>";
        bool same = e == g;
        if (e == "System Date:")
            same = std::regex_match(g, date);
        else if (e == "System Time:")
            same = std::regex_match(g, time);
        if (!same) {
            diff += "line " + std::to_string(i + 1) + ":\n  expected [" + e + "]\n  got      [" + g + "]\n";
            ++shown;
        }
    }
    return diff;
}

// The records of a saved file's image, each as upper-case hex, taken from
// the hexadecimal section (after the marker, before the 4 checksum digits).
std::vector<std::string> imageRecords(const std::string& fileBytes)
{
    std::string text; // UTF-16LE narrowed: the hex section is plain ASCII
    for (std::size_t i = 2; i + 1 < fileBytes.size(); i += 2)
        text.push_back(fileBytes[i + 1] == 0 ? fileBytes[i] : '?');
    const std::string marker = "\r\n\r\n\r\nDon't edit the following section !\r\n\r\n";
    const std::size_t at = text.find(marker);
    std::vector<std::string> out;
    if (at == std::string::npos || text.size() < at + marker.size() + 4)
        return out;
    std::string hex;
    for (char c : text.substr(at + marker.size(), text.size() - at - marker.size() - 4))
        if (c != '\r' && c != '\n')
            hex.push_back(c);
    std::size_t p = 0;
    while (p + 4 <= hex.size()) {
        std::size_t n = 0;
        const auto [end, ec] = std::from_chars(hex.data() + p, hex.data() + p + 4, n, 16);
        if (ec != std::errc() || end != hex.data() + p + 4 || n == 0 || p + 4 + 2 * n > hex.size())
            return {};
        out.push_back(hex.substr(p + 4, 2 * n));
        p += 4 + 2 * n;
    }
    return p == hex.size() ? out : std::vector<std::string>{};
}

class SetkeepCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(orb::test::programPath("setkeep-cli"))) << "setkeep-cli is not built";
    }

    bool startSim(OrbsimRunner& sim, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args{"--scenario", (kFixtures / "golden_system.json").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return sim.start(args);
    }

    ProgramResult tool(std::vector<std::string> args)
    {
        // The profile stays in the test's folder; ANSI texts are read as the
        // western code page a C.UTF-8 locale selects.
        return orb::test::runProgram(orb::test::programPath("setkeep-cli"), args,
                                     {"HOME=" + tmp.path(), "XDG_CONFIG_HOME=" + tmp.file("config"),
                                      "LC_ALL=C.UTF-8", "LANG=C.UTF-8", "TZ=UTC"},
                                     60000);
    }

    ProgramResult onPort(const std::string& command, uint16_t port, std::vector<std::string> rest = {})
    {
        std::vector<std::string> args{command, "--host", "127.0.0.1", "--port", std::to_string(port)};
        args.insert(args.end(), rest.begin(), rest.end());
        return tool(args);
    }

    TempDir tmp;
};

} // namespace

// Given the golden scenario, the read prints exactly the report written out
// by hand (only the computer's date and time are free).
TEST_F(SetkeepCli, ReadPrintsTheHandWrittenReport)
{
    OrbsimRunner sim;
    ASSERT_TRUE(startSim(sim));
    const ProgramResult r = onPort("read", sim.linkPort());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto golden = splitLines(orb::test::readFile((kFixtures / "golden_report.txt").string()));
    ASSERT_FALSE(golden.empty());
    const std::string diff = reportDifferences(golden, splitLines(r.out));
    EXPECT_TRUE(diff.empty()) << diff;
}

// Given a read saved with --out, `show` prints the same report, and a write
// of that file to a fresh system sends every record read, in the order read,
// each byte for byte, then the end mark.
TEST_F(SetkeepCli, SavedFileShowsAndWritesBackEveryRecordInOrder)
{
    OrbsimRunner source;
    ASSERT_TRUE(startSim(source));
    const std::string cfg = tmp.file("golden.cfg");
    const ProgramResult read = onPort("read", source.linkPort(), {"--out", cfg});
    ASSERT_EQ(read.exitCode, 0) << read.err;

    const std::string file = orb::test::readFile(cfg);
    ASSERT_GE(file.size(), 2u);
    EXPECT_EQ(file.substr(0, 2), std::string("\xFF\xFE"));
    const auto records = imageRecords(file);
    // 10 sensor records (the combined, unlisted and absent ones included),
    // then 3 output records: the report's filtering never touches the image.
    ASSERT_EQ(records.size(), 13u);
    // The combined sensor's record as the system sent it, kind and cursor
    // included: strings "Temperaturdifferenz", "dT", "", then the integers
    // 1;5;0;0;-1;131078;0;0;0;0; (131078 = sources 2 and 6).
    const std::string bytes = std::string("Temperaturdifferenz") + '\0' + "dT" + '\0' + '\0'
        + "1;5;0;0;-1;131078;0;0;0;0;";
    std::string combined = "030003000A";
    for (unsigned char c : bytes)
        combined += platform::formatC("%02X", c);
    EXPECT_EQ(records[5], combined);

    const ProgramResult show = tool({"show", cfg});
    EXPECT_EQ(show.exitCode, 0) << show.err;
    EXPECT_EQ(splitLines(show.out), splitLines(read.out));

    OrbsimRunner target;
    const std::string journal = tmp.file("journal.txt");
    ASSERT_TRUE(startSim(target, {"--journal", journal}));
    const ProgramResult write = onPort("write", target.linkPort(), {cfg});
    EXPECT_EQ(write.exitCode, 0) << write.err;
    std::vector<std::string> expected = records;
    expected.push_back("END");
    EXPECT_EQ(splitLines(orb::test::readFile(journal)), expected);
}

// On a terminal a read tells how far it has come on one line of stderr,
// which it clears before the report; -q keeps it silent.
TEST_F(SetkeepCli, ATerminalSeesTheProgressUnlessQuiet)
{
    OrbsimRunner sim;
    ASSERT_TRUE(startSim(sim));
    const std::string at = "127.0.0.1:" + std::to_string(sim.linkPort());
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet);
        std::string command = orb::test::programPath("setkeep-cli") + " read --host " + at;
        if (quiet)
            command += " -q";
        const ProgramResult r = orb::test::runProgram("/usr/bin/script", {"-qec", command, "/dev/null"},
                                                      {"HOME=" + tmp.path(), "XDG_CONFIG_HOME=" + tmp.file("config")});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.out.find("\r\033[KConnecting to " + at) != std::string::npos, !quiet) << r.out;
        EXPECT_EQ(r.out.find("\r\033[KReading from " + at + ": 13 records") != std::string::npos, !quiet) << r.out;
        EXPECT_NE(r.out.find("System Controller Type:"), std::string::npos);
    }
}

// Given a large system whose file is over half a megabyte, the saved file
// loads again: show prints the read's report and a write sends every record.
TEST_F(SetkeepCli, LargeSystemSavesLoadsAndWritesBack)
{
    OrbsimRunner source;
    ASSERT_TRUE(tmp.write("large.json", orb::test::largeSystemScenario()));
    ASSERT_TRUE(source.start({"--scenario", tmp.file("large.json")}));
    const std::string cfg = tmp.file("large.cfg");
    const ProgramResult read = onPort("read", source.linkPort(), {"--out", cfg});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    const std::string file = orb::test::readFile(cfg);
    EXPECT_GT(file.size(), 0x40000u);
    const auto records = imageRecords(file);
    ASSERT_EQ(records.size(), 48u); // 32 sensors, 16 outputs

    const ProgramResult show = tool({"show", cfg});
    EXPECT_EQ(show.exitCode, 0) << show.err;
    EXPECT_EQ(splitLines(show.out), splitLines(read.out));

    OrbsimRunner target;
    const std::string journal = tmp.file("journal.txt");
    ASSERT_TRUE(target.start({"--scenario", tmp.file("large.json"), "--journal", journal}));
    const ProgramResult write = onPort("write", target.linkPort(), {cfg});
    EXPECT_EQ(write.exitCode, 0) << write.err;
    std::vector<std::string> expected = records;
    expected.push_back("END");
    EXPECT_EQ(splitLines(orb::test::readFile(journal)), expected);
}

// One edited character of the clear text makes the file unusable: show and
// write report the corrupted file, and nothing is sent.
TEST_F(SetkeepCli, EditedFileIsRefusedAsCorrupted)
{
    OrbsimRunner sim;
    const std::string journal = tmp.file("journal.txt");
    ASSERT_TRUE(startSim(sim, {"--journal", journal}));
    const std::string cfg = tmp.file("golden.cfg");
    ASSERT_EQ(onPort("read", sim.linkPort(), {"--out", cfg}).exitCode, 0);
    std::string bytes = orb::test::readFile(cfg);
    ASSERT_GT(bytes.size(), 100u);
    bytes[40] = bytes[40] == 'X' ? 'Y' : 'X'; // inside "System Controller Type: ..."
    ASSERT_TRUE(tmp.write("edited.cfg", bytes));

    for (const auto& args : {std::vector<std::string>{"show", tmp.file("edited.cfg")},
                             std::vector<std::string>{"write", "--host", "127.0.0.1", "--port",
                                                      std::to_string(sim.linkPort()), tmp.file("edited.cfg")}}) {
        SCOPED_TRACE(args.front());
        const ProgramResult r = tool(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("Configuration data is corrupted"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_EQ(orb::test::readFile(journal), "");
}

TEST_F(SetkeepCli, ProbeReportsBusAddressLanguageAndComponentList)
{
    OrbsimRunner sim;
    ASSERT_TRUE(startSim(sim));
    const ProgramResult r = onPort("probe", sim.linkPort());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("bus address: 100\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("language code: 0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("service 280: status 0"), std::string::npos) << r.out;
}

// Nobody listening: every command that connects shows the connection
// failure text and fails; no report is printed.
TEST_F(SetkeepCli, ClosedPortGivesTheConnectionFailure)
{
    const uint16_t port = orb::test::refusedPort();
    for (const char* command : {"probe", "read"}) {
        SCOPED_TRACE(command);
        const ProgramResult r = onPort(command, port);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_FALSE(r.timedOut);
        EXPECT_NE(r.err.find("Unable to Connect"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}
