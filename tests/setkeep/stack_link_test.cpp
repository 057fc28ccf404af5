// The stack link's start, stop and abort against a system that takes the
// connection and never answers, the report against orbsim closing the
// connection in the middle of it, and two links with stacks of their own
// against two systems at once. Real clock and real sockets.
#include "setkeep/stack_link.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/languages.h"
#include "config/report_generator.h"
#include "config/service_client.h"
#include "fieldbus/parameter_record.h"
#include "platform/event.h"
#include "platform/memory_profile_store.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/orbsim_runner.h"
#include "setkeep/config_transfer.h"
#include "setkeep/system_probe.h"

namespace orb {
namespace {

using test::LoopbackPeer;
using test::OrbsimRunner;

// What a transfer does first: the address, then the connect.
bool connect(StackLink& link)
{
    std::string host;
    ConnectFailureText failure;
    return link.askAddress(host) && link.startLink(host, failure);
}

AddressPrompt answer(const std::string& host)
{
    return [host](std::string& out) {
        out = host;
        return true;
    };
}

// Given the stack's thread inside its first link exchange with a system that
// never answers, a stop (after a short grace) or an abort from another thread
// ends the exchange: no second attempt is sent, the connection is released,
// and the link can be stopped again.
TEST(StackLink, StopAndAbortEndAnExchangeWithASilentSystem)
{
    for (const bool viaAbort : {false, true}) {
        SCOPED_TRACE(viaAbort ? "abort from another thread, then stop" : "stop");
        LoopbackPeer peer;
        MemoryProfileStore profile;
        StackLink link(answer("127.0.0.1"), peer.port(), profile, UiLanguage::English);
        ASSERT_TRUE(connect(link));
        ASSERT_TRUE(peer.accept());
        link.startStackThread();
        std::vector<uint8_t> open;
        ASSERT_TRUE(peer.readMessage(open, false));
        ASSERT_FALSE(open.empty());
        EXPECT_EQ(open[0], link_command::kOpen);

        if (viaAbort) {
            std::thread canceller([&link] { link.abort(); });
            canceller.join();
        }
        link.stopStackThread();
        // A stop still says goodbye (and gives that up after the grace too);
        // an abort sends nothing more.
        std::vector<uint8_t> more;
        if (!viaAbort) {
            ASSERT_TRUE(peer.readMessage(more, false, 200));
            EXPECT_EQ(more[0], link_command::kClose);
        }
        EXPECT_FALSE(peer.readMessage(more, false, 200)) << "a request went out again";
        EXPECT_TRUE(peer.waitClosed());
        EXPECT_FALSE(isSystemReady());
        link.stopStackThread();
    }
}

// Abort before anything was started is harmless and spent by the next stop.
TEST(StackLink, AbortWithoutAStackIsHarmless)
{
    LoopbackPeer peer;
    MemoryProfileStore profile;
    StackLink link(answer("127.0.0.1"), peer.port(), profile, UiLanguage::English);
    link.abort();
    link.stopStackThread();
    ASSERT_TRUE(connect(link));
    ASSERT_TRUE(peer.accept());
    link.startStackThread();
    std::vector<uint8_t> open;
    EXPECT_TRUE(peer.readMessage(open, false));
}

// The readiness wait polls until the node is ready, and stops polling at once
// when the connection is gone.
TEST(SystemReady, WaitEndsWhenReadyOrAtOnceWhenTheConnectionIsGone)
{
    platform::ScopedVirtualClock clock(platform::VirtualClock::Mode::Auto);
    struct Case {
        int readyAt;  // check number that finds it ready (-1: never)
        int lostAt;   // gone once this many checks were made (-1: never)
        bool ready;
        int checks;   // isReady calls made
    };
    const Case cases[] = {{0, -1, true, 1}, {3, -1, true, 4}, {-1, -1, false, 6}, {-1, 2, false, 2}, {4, 2, false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ready at " << c.readyAt << ", lost at " << c.lostAt);
        int checks = 0;
        const auto isReady = [&] { return checks++ == c.readyAt; };
        const auto lost = [&] { return c.lostAt >= 0 && checks >= c.lostAt; };
        const uint32_t before = platform::tickCount();
        EXPECT_EQ(waitForSystemReady(isReady, 5, 500, lost), c.ready);
        EXPECT_EQ(checks, c.checks);
        EXPECT_EQ(platform::tickCount() - before, static_cast<uint32_t>(c.checks - 1) * 500);
    }
}

// A system with one sensor and one output, enough for every report section.
const char* const kScenario = R"json({
  "system": {
    "language": 1,
    "controller": {"type": "ORB 5050", "serial": 5050001, "version": [4, 2]},
    "sensors": [
      {"number": 0, "object": 10, "serial": 101, "version": [1, 0], "type": "GS 10", "label": "North", "tag": "CO",
       "menu": {"0": [{"name": "Range", "real": 300, "resolution": 1, "unit": "ppm"}]}}
    ],
    "outputs": [],
    "alarms": [
      {"alarm": 0, "sensor": 0, "value": 30, "hysteresis": 2.5, "unit": "ppm", "designation": "Pre-alarm"}
    ]
  }
})json";

class Outcome : public ReportListener {
public:
    void onReportComplete(const std::u16string&) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++completions;
        done.set();
    }
    void onReportFragment(const std::u16string&) override {}
    bool onReportFailed() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++failures;
        done.set();
        return true;
    }
    platform::ManualResetEvent done;
    int completions = 0;
    int failures = 0;

private:
    std::mutex mutex_;
};

// Given orbsim closing the connection at a request of the report (the
// component list, or the alarm links at its end), the report fails once,
// at once: nothing waits for the 30 s service time-out.
TEST(StackLink, ConnectionClosedDuringTheReportFailsItAtOnce)
{
    ASSERT_TRUE(std::filesystem::exists(test::programPath("orbsim"))) << "orbsim is not built";
    test::TempDir tmp;
    ASSERT_TRUE(tmp.write("scenario.json", kScenario));
    for (const char* fault : {"close=280", "close=312"}) {
        SCOPED_TRACE(fault);
        OrbsimRunner sim;
        ASSERT_TRUE(sim.start({"--scenario", tmp.file("scenario.json"), "--fault", fault}));
        MemoryProfileStore profile;
        StackLink link(answer("127.0.0.1"), sim.linkPort(), profile, UiLanguage::English);
        ASSERT_TRUE(connect(link));
        link.startStackThread();
        for (int tries = 0; !isSystemReady() && tries < 1000; ++tries)
            platform::sleepMs(10);
        ASSERT_TRUE(isSystemReady());

        Outcome outcome;
        ReportGenerator report(stackServiceClient());
        report.setListener(&outcome);
        ASSERT_EQ(report.start(), 1);
        // Well short of one service time-out: only an immediate failure gets here.
        EXPECT_TRUE(outcome.done.wait(fieldbus::kServiceTimeoutMs / 2));
        report.waitForWorker();
        EXPECT_EQ(outcome.failures, 1);
        EXPECT_EQ(outcome.completions, 0);
        EXPECT_TRUE(stackServiceClient().connectionLost());
        link.stopStackThread();
    }
}

// A second system that differs from the first wherever a reply shows it: its
// language, the number of components and the sensors' type.
const char* const kOtherScenario = R"json({
  "system": {
    "language": 0,
    "controller": {"type": "ORB 7070", "serial": 7070001, "version": [5, 1]},
    "sensors": [
      {"number": 0, "object": 10, "serial": 201, "version": [2, 0], "type": "GS 20", "label": "East", "tag": "NO2",
       "menu": {"0": [{"name": "Range", "real": 20, "resolution": 1, "unit": "ppm"}]}},
      {"number": 1, "object": 11, "serial": 202, "version": [2, 0], "type": "GS 20", "label": "West", "tag": "NO2",
       "menu": {"0": [{"name": "Range", "real": 20, "resolution": 1, "unit": "ppm"}]}}
    ],
    "outputs": [],
    "alarms": []
  }
})json";

// What one link's worker found: the probe, then the component lists asked
// while the other link's worker asks its own system.
struct SystemSeen {
    ProbeResult probe;
    int lists = 0;     // component lists that came back as its system's
    int wrongLists = 0;
};

// Given two links with stacks of their own, each connected to its own orbsim,
// when workers probe both and ask for component lists at the same time, then
// each gets its own system's answers, language and bus address.
TEST(StackLink, TwoLinksWithOwnStacksReadTheirOwnSystemsAtOnce)
{
    ASSERT_TRUE(std::filesystem::exists(test::programPath("orbsim"))) << "orbsim is not built";
    test::TempDir tmp;
    ASSERT_TRUE(tmp.write("first.json", kScenario));
    ASSERT_TRUE(tmp.write("second.json", kOtherScenario));
    struct System {
        const char* scenario;
        int32_t language;
        int components;        // controller and sensors
        const char* sensorType;
    };
    const System systems[2] = {{"first.json", 1, 2, "GS 10"}, {"second.json", 0, 3, "GS 20"}};

    OrbsimRunner sims[2];
    MemoryProfileStore profile;
    std::vector<std::unique_ptr<StackLink>> links;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(sims[i].start({"--scenario", tmp.file(systems[i].scenario)}));
        links.push_back(std::make_unique<StackLink>(answer("127.0.0.1"), sims[i].linkPort(), profile,
                                                    UiLanguage::English, StackLink::OwnStack{}));
        ASSERT_TRUE(connect(*links[i]));
    }
    EXPECT_NE(&links[0]->stack(), &links[1]->stack());
    EXPECT_NE(&links[0]->stack(), &processStack());

    constexpr int kLists = 5;
    SystemSeen seen[2];
    platform::ManualResetEvent go;
    std::vector<std::thread> workers;
    for (int i = 0; i < 2; ++i) {
        links[i]->startStackThread();
        workers.emplace_back([&, i] {
            go.wait(platform::kInfinite);
            StackLink& link = *links[i];
            seen[i].probe = probeSystem(link.stack());
            for (int n = 0; n < kLists; ++n) {
                ParameterRecord request;
                request.object = ConfigTransfer::kSystemObject;
                request.service = 280;
                ParameterRecord reply;
                if (link.serviceClient().requestWithReply(request, reply, fieldbus::kServiceTimeoutMs) != 1) {
                    ++seen[i].wrongLists;
                    continue;
                }
                const bool own = reply.status == 0 && reply.stringCount == systems[i].components
                    && std::string(reply.strings[1]) == systems[i].sensorType;
                ++(own ? seen[i].lists : seen[i].wrongLists);
                link.serviceClient().releaseReply(reply);
            }
        });
    }
    go.set();
    for (std::thread& worker : workers)
        worker.join();

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(systems[i].scenario);
        const ProbeResult& probe = seen[i].probe;
        EXPECT_TRUE(probe.ready);
        EXPECT_TRUE(probe.answered);
        EXPECT_EQ(probe.status, 0);
        EXPECT_EQ(probe.stringCount, systems[i].components);
        EXPECT_EQ(probe.languageCode, systems[i].language);
        EXPECT_NE(probe.busAddress, 0);
        EXPECT_EQ(probe.busAddress, fieldbus::ownBusAddress(links[i]->stack()));
        EXPECT_EQ(seen[i].lists, kLists);
        EXPECT_EQ(seen[i].wrongLists, 0);
        EXPECT_TRUE(links[i]->systemReady());
    }
    // Stopping one leaves the other running and ready.
    links[0]->stopStackThread();
    EXPECT_FALSE(links[0]->systemReady());
    EXPECT_TRUE(links[1]->systemReady());
    links[1]->stopStackThread();
}

} // namespace
} // namespace orb
