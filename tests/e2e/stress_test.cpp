// Many command lines at once against peers that misbehave: one that accepts
// and never answers, one that closes every connection at once, a refused
// port, and orbsim closing the link in the middle of the report. Every run
// must end with exit status 1 and its message, none may crash or be killed
// at its time limit. Real processes, real time.
#include <atomic>
#include <memory>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/orbsim_runner.h"

using orb::test::OrbsimRunner;
using orb::test::ProgramResult;
using orb::test::TempDir;

namespace {

// Accepts every connection on a loopback port; holds them silently, or
// closes each one at once.
class MisbehavingPeer {
public:
    explicit MisbehavingPeer(bool closeAtOnce) : closeAtOnce_(closeAtOnce)
    {
        listener_ = platform::tcpListen(0, &port_);
        if (listener_ != platform::kNoSocket)
            thread_ = std::thread([this] { run(); });
    }
    ~MisbehavingPeer()
    {
        stopping_ = true;
        platform::socketShutdown(listener_); // wakes the accept
        if (thread_.joinable())
            thread_.join();
        platform::socketClose(listener_);
        for (platform::SocketHandle s : held_)
            platform::socketClose(s);
    }
    uint16_t port() const { return port_; }

private:
    void run()
    {
        while (!stopping_) {
            const platform::SocketHandle s = platform::tcpAccept(listener_);
            if (s == platform::kNoSocket)
                return;
            if (closeAtOnce_)
                platform::socketClose(s);
            else
                held_.push_back(s);
        }
    }

    const bool closeAtOnce_;
    platform::SocketHandle listener_ = platform::kNoSocket;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::vector<platform::SocketHandle> held_;
};

struct ToolRun {
    std::string program;
    std::vector<std::string> args;
    uint32_t limitMs; // the run's own waits plus a margin; killed beyond it
    ProgramResult result;
};

// Starts every run at once and waits for all of them. Each run has a
// profile of its own, as on separate desktops: runs that share one queue on
// its lock when they store the address history.
void runAll(std::vector<ToolRun>& runs, const TempDir& tmp)
{
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < runs.size(); ++i)
        threads.emplace_back([&r = runs[i], &tmp, i] {
            const std::string profile = tmp.file("config" + std::to_string(i));
            r.result = orb::test::runProgram(orb::test::programPath(r.program), r.args,
                                             {"HOME=" + profile, "XDG_CONFIG_HOME=" + profile}, r.limitMs);
        });
    for (std::thread& t : threads)
        t.join();
}

void expectCleanFailures(const std::vector<ToolRun>& runs)
{
    for (const ToolRun& r : runs) {
        std::string line = r.program;
        for (const auto& a : r.args)
            line += " " + a;
        SCOPED_TRACE(line);
        EXPECT_TRUE(r.result.started);
        EXPECT_FALSE(r.result.timedOut) << "still running after " << r.limitMs << " ms";
        EXPECT_EQ(r.result.signal, 0) << r.result.err;
        EXPECT_EQ(r.result.exitCode, 1) << r.result.err;
        EXPECT_FALSE(r.result.err.empty()) << "a failure must say what went wrong";
        std::fprintf(stderr, "%s %s: %u ms\n", r.program.c_str(), r.args[0].c_str(), r.result.wallMs);
    }
}

std::vector<ToolRun> eightOfEach(uint16_t linkPort, uint16_t loggerPort, uint32_t setkeepLimitMs, uint32_t listLimitMs,
                             const std::string& out)
{
    const std::string link = std::to_string(linkPort), logger = std::to_string(loggerPort);
    std::vector<ToolRun> runs;
    for (int i = 0; i < 8; ++i) {
        runs.push_back({"setkeep-cli", {"probe", "--host", "127.0.0.1", "--port", link}, setkeepLimitMs, {}});
        runs.push_back({"setkeep-cli",
                        {"read", "--host", "127.0.0.1", "--port", link, "--out", out + std::to_string(i) + ".cfg"},
                        setkeepLimitMs,
                        {}});
        runs.push_back({"tracepull-cli",
                        {"list", "--host", "127.0.0.1", "--port", logger, "--reply-timeout", "2000"},
                        listLimitMs,
                        {}});
    }
    return runs;
}

class Stress : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* program : {"setkeep-cli", "tracepull-cli", "orbsim"})
            ASSERT_TRUE(std::filesystem::exists(orb::test::programPath(program))) << program << " is not built";
    }
    TempDir tmp;
};

} // namespace

// The silent peer costs each setkeep-cli the link's two 5 s attempts and the
// 60 s wait for a bus address, and each list its 2 s reply time-out.
TEST_F(Stress, EightOfEachAgainstASilentPeerEndCleanly)
{
    MisbehavingPeer silent(false);
    std::vector<ToolRun> runs = eightOfEach(silent.port(), silent.port(), 90000, 20000, tmp.file("silent"));
    runAll(runs, tmp);
    expectCleanFailures(runs);
    for (const ToolRun& r : runs) {
        if (r.program != "setkeep-cli")
            continue;
        EXPECT_NE(r.result.err.find("no bus address from the system within 60 s"), std::string::npos)
            << r.args[0] << ": " << r.result.err;
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(std::filesystem::exists(tmp.file("silent" + std::to_string(i) + ".cfg")));
}

// A peer that closes at once and a refused port end every run at once.
TEST_F(Stress, EightOfEachAgainstAClosingPeerAndARefusedPortEndCleanly)
{
    MisbehavingPeer closing(true);
    std::vector<ToolRun> runs = eightOfEach(closing.port(), closing.port(), 20000, 20000, tmp.file("closed"));
    const uint16_t refused = orb::test::refusedPort();
    std::vector<ToolRun> more = eightOfEach(refused, refused, 20000, 20000, tmp.file("refused"));
    runs.insert(runs.end(), more.begin(), more.end());
    runAll(runs, tmp);
    expectCleanFailures(runs);
    for (const ToolRun& r : runs) {
        if (r.program != "setkeep-cli")
            continue;
        // What went wrong is named: not a bus address that was never waited for.
        const bool wasRefused = r.args[4] == std::to_string(refused);
        EXPECT_NE(r.result.err.find(wasRefused ? "connection refused" : "the connection was lost"), std::string::npos)
            << r.args[0] << ": " << r.result.err;
    }
}

// orbsim closing the link in the report's first request: each read fails at
// once (well short of one 30 s request time-out) and saves nothing.
TEST_F(Stress, EightReadsCutInTheReportPhaseFailAtOnce)
{
    std::vector<std::unique_ptr<OrbsimRunner>> sims;
    std::vector<ToolRun> runs;
    for (int i = 0; i < 8; ++i) {
        sims.push_back(std::make_unique<OrbsimRunner>());
        ASSERT_TRUE(sims.back()->start({"--fault", "close=280"}));
        runs.push_back({"setkeep-cli",
                        {"read", "--host", "127.0.0.1", "--port", std::to_string(sims.back()->linkPort()), "--out",
                         tmp.file("cut" + std::to_string(i) + ".cfg")},
                        25000,
                        {}});
    }
    runAll(runs, tmp);
    expectCleanFailures(runs);
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(std::filesystem::exists(tmp.file("cut" + std::to_string(i) + ".cfg")));
}
