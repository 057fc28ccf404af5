// Setkeep's stack in this process against an orbsim child on loopback, with
// a frame-counting relay between them so link exchanges can be counted.
//   request: a 300-byte service request answered with 2,000 bytes, repeated;
//            time and link exchanges per request, the tool's CPU time per
//            second of wall time while requests run and while the link idles.
//   read:    the whole read of a large generated system (32 sensors with 40
//            settings pages each, 16 outputs with 4 channels): wall time,
//            service requests, link exchanges, the tool's CPU time.
// The tool's CPU time is this process's minus the relay thread's own.
// --direct connects without the relay (no exchange counts) to show what the
// relay's extra hop costs.
//
//   setkeep_transfer_bench [--requests N] [--idle-ms MS] [--only request|read] [--direct]
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>
#include <nlohmann/json.hpp>

#include "config/languages.h"
#include "fieldbus/parameter_record.h"
#include "config/report_generator.h"
#include "config/service_client.h"
#include "fieldbus/service_requests.h"
#include "platform/memory_profile_store.h"
#include "platform/message_sink.h"
#include "platform/c_format.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "setkeep/system_probe.h"
#include "setkeep/config_session.h"
#include "setkeep/config_transfer.h"
#include "setkeep/stack_link.h"
#include "tests/support/orbsim_runner.h"

namespace {

using nlohmann::json;

constexpr int kRequestBytes = 300;
constexpr int kAnswerBytes = 2000;
// The ready wait tries up to 20000 / 20 = 1000 times, 20 ms apart.
constexpr uint32_t kReadyLimitMs = 20000;
constexpr uint32_t kReadyStepMs = 20;
constexpr uint32_t kReadLimitMs = 600000;

void print(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

double seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// The sum of user and system time over all threads of the process, which includes the relay
// thread; the callers subtract that thread's share.
double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// RUSAGE_THREAD is Linux-specific and measures only the calling thread. It is called from the
// relay thread through noteCpu.
double threadCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// Counts messages of the one-byte length-prefixed stream as they pass.
class FrameCounter {
public:
    // Each byte read while remaining_ is 0 is a length prefix and counts one frame. remaining_
    // carries over between calls, so a frame split across reads is counted once. For example,
    // feeding 03 a b c 02 d counts 2 frames, and a following feed of e completes the second one. A
    // zero prefix counts as a frame with no payload.
    void feed(const uint8_t* bytes, std::size_t n)
    {
        for (std::size_t i = 0; i < n;) {
            if (remaining_ == 0) {
                remaining_ = bytes[i++];
                frames_.fetch_add(1);
            } else {
                const std::size_t take = std::min<std::size_t>(remaining_, n - i);
                remaining_ -= take;
                i += take;
            }
        }
    }
    uint64_t frames() const { return frames_.load(); }

private:
    // Only the relay thread calls feed, so remaining_ is plain; frames_ is atomic because the
    // benchmark thread reads it.
    std::size_t remaining_ = 0;
    std::atomic<uint64_t> frames_{0};
};

// Relays the tool's connections to orbsim's link port one at a time,
// counting link frames both ways.
class CountingRelay {
public:
    ~CountingRelay() { stop(); }

    // Listens on a port the system chooses and creates the wake pipe used by stop. The thread
    // starts last, after both exist.
    bool start(uint16_t target)
    {
        target_ = target;
        listener_ = platform::tcpListen(0, &port_);
        if (listener_ == platform::kNoSocket || ::pipe(wake_) != 0)
            return false;
        return thread_.start([this] { run(); });
    }
    uint16_t port() const { return port_; }
    // Frames sent from the tool to the system; replies counts the opposite direction.
    uint64_t requests() const { return toSystem_.frames(); }
    uint64_t replies() const { return toTool_.frames(); }
    // This is a snapshot of the relay thread's CPU time, refreshed after each poll pass, so it can
    // lag by at most one pass.
    double cpuSeconds() const { return cpuMicros_.load() / 1e6; }

    // Does nothing if the thread never started. One byte written to the wake pipe makes both
    // waitReadable and relay return, and join then waits for run to end.
    void stop()
    {
        if (!thread_.started())
            return;
        const char c = 0;
        (void)!::write(wake_[1], &c, 1);
        thread_.join();
        platform::socketClose(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

private:
    void noteCpu() { cpuMicros_.store(static_cast<uint64_t>(threadCpuSeconds() * 1e6)); }

    // False when told to stop.
    bool waitReadable(int fd)
    {
        // Waits without a timeout and restarts the wait when a signal interrupts it. A readable
        // wake pipe wins even when the listener is readable too.
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
        }
        return (fds[1].revents & POLLIN) == 0;
    }

    // Serves one tool connection at a time, each with its own new connection to the target. If the
    // target cannot be reached, the tool connection is closed right away. A stop during relaying
    // closes both sockets and ends the thread.
    void run()
    {
        while (waitReadable(listener_)) {
            const platform::SocketHandle tool = platform::tcpAccept(listener_);
            if (tool == platform::kNoSocket)
                continue;
            const platform::SocketHandle system = platform::tcpConnect("127.0.0.1", target_);
            if (system != platform::kNoSocket && !relay(tool, system)) {
                platform::socketClose(tool);
                platform::socketClose(system);
                return;
            }
            platform::socketClose(tool);
            if (system != platform::kNoSocket)
                platform::socketClose(system);
        }
    }

    // Until either side closes (true) or the relay is stopped (false).
    bool relay(platform::SocketHandle tool, platform::SocketHandle system)
    {
        // Data moves in chunks of up to 4096 bytes and is counted only after it has been forwarded
        // completely.
        uint8_t buffer[4096];
        for (;;) {
            pollfd fds[3] = {{tool, POLLIN, 0}, {system, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            while (::poll(fds, 3, -1) < 0 && errno == EINTR) {
            }
            // The stop request is checked before any data is forwarded.
            if (fds[2].revents & POLLIN)
                return false;
            for (int side = 0; side < 2; ++side) {
                // revents also reports hang-up and error conditions. recv then returns 0 or less,
                // and that ends this pair.
                if (!fds[side].revents)
                    continue;
                const platform::SocketHandle from = side == 0 ? tool : system;
                const platform::SocketHandle to = side == 0 ? system : tool;
                const long n = platform::socketRecv(from, buffer, sizeof buffer);
                // End of stream, a receive error or a short send ends only this pair; true sends
                // run back to the next accept.
                if (n <= 0 || platform::socketSend(to, buffer, static_cast<std::size_t>(n)) != n) {
                    noteCpu();
                    return true;
                }
                (side == 0 ? toSystem_ : toTool_).feed(buffer, static_cast<std::size_t>(n));
            }
            noteCpu();
        }
    }

    uint16_t target_ = 0;
    uint16_t port_ = 0;
    platform::SocketHandle listener_ = platform::kNoSocket;
    int wake_[2] = {-1, -1};
    FrameCounter toSystem_, toTool_;
    std::atomic<uint64_t> cpuMicros_{0};
    platform::Thread thread_;
};

class StderrMessages : public orb::MessageSink {
public:
    // Characters from U+0080 upwards become '?', so "Verzögerung" prints as "Verz?gerung".
    void showMessage(orb::MessageIcon, const std::u16string& caption, const std::u16string& text) override
    {
        std::string line;
        for (char16_t c : caption + u": " + text)
            line.push_back(c < 0x80 ? static_cast<char>(c) : '?');
        std::fprintf(stderr, "message: %s\n", line.c_str());
    }
};

// Counts the service requests of the read and its report by service code.
class CountingClient : public orb::ServiceClient {
public:
    // Counts each request by service code and then hands it to the stack's client unchanged.
    int requestWithReply(const orb::ParameterRecord& request, orb::ParameterRecord& reply, uint32_t timeoutMs) override
    {
        count(request.service);
        return orb::stackServiceClient().requestWithReply(request, reply, timeoutMs);
    }
    int requestWithoutReply(const orb::ParameterRecord& request, uint32_t timeoutMs) override
    {
        count(request.service);
        return orb::stackServiceClient().requestWithoutReply(request, timeoutMs);
    }
    // Releasing a reply is not counted.
    void releaseReply(orb::ParameterRecord& reply) override { orb::stackServiceClient().releaseReply(reply); }

    // Returns a copy taken under the lock, so the caller can read it while counting goes on.
    std::map<int, uint64_t> counts() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return counts_;
    }

private:
    void count(int service)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++counts_[service];
    }
    mutable std::mutex mutex_;
    std::map<int, uint64_t> counts_;
};

// Discards all session output, so no display work is part of the read timing.
class NullView : public orb::SessionView {
public:
    void replaceText(const std::u16string&) override {}
    void appendText(const std::u16string&) override {}
    void setStatus(int, const std::u16string&) override {}
    void activityStarted() override {}
    void activityStopped() override {}
};

bool waitUntilReady()
{
    return orb::waitForSystemReady(orb::isSystemReady, kReadyLimitMs / kReadyStepMs, kReadyStepMs);
}

// Kind 0 gives an integer, 1 a real and anything else text. For example, kind 0 with i 10 gives
// int 50.
json menuEntry(const char* name, int kind, int i)
{
    switch (kind) {
    case 0: return {{"name", name}, {"int", i * 7 - 20}, {"unit", "s"}};
    case 1: return {{"name", name}, {"real", 0.125 * i}, {"resolution", 0.001}, {"unit", "ppm"}};
    default: return {{"name", name}, {"text", "Wert " + std::to_string(i)}};
    }
}

json controller()
{
    return {{"type", "ORB Zentrale ZS 463"}, {"serial", 4630001}, {"version", {3, 7}}};
}

// One sensor whose configuration record (the first answer of service 302)
// encodes to exactly kAnswerBytes bytes.
json requestScenario()
{
    // Everything except the label goes into `fixed`, and the label takes what remains of
    // kAnswerBytes. Changing serial, tag, type or kReals therefore keeps the answer at
    // kAnswerBytes.
    constexpr int kReals = 100; // each "12.5;"
    // 1u << 16 | 5 is 65541, the pair 1 and 5 that the sensor's "version" entry gives.
    const uint32_t serial = 70011, version = 1u << 16 | 5;
    const std::string ints = platform::formatC("1;0;1;10;0;%u;1;%d;0;%u;", serial, kReals, version);
    const std::string tag = "CO", type = "Gaswarnsensor GS 10";
    const int fixed = 1 + 3 * 2 + static_cast<int>(tag.size() + 1 + type.size() + 1 + ints.size()) + kReals * 5;
    const std::string label(static_cast<std::size_t>(kAnswerBytes - fixed - 1), 'L');
    json sensor = {{"number", 0}, {"object", 10}, {"serial", serial}, {"version", {1, 5}}, {"type", type},
                   {"label", label}, {"tag", tag}, {"range", std::vector<double>(kReals, 12.5)}};
    return {{"system", {{"language", 1}, {"controller", controller()}, {"sensors", {sensor}}, {"outputs", json::array()}}}};
}

// 32 sensors, each with a settings page 0 that opens 39 further pages; 16
// outputs with 4 channels (linked, unlinked) of two pages each; 32 alarms.
json readScenario()
{
    static const char* const kNames[] = {"Messbereich", "Grenzwert", "Betriebsart", "Verzögerung",
                                         "Nullpunkt", "Empfindlichkeit", "Heizung", "Filter"};
    json sensors = json::array();
    for (int s = 0; s < 32; ++s) {
        json menu = json::object();
        json root = json::array();
        // Page 0 links to pages 1 through 39, and each of those pages holds 8 entries whose kinds
        // cycle through 0, 1 and 2.
        for (int p = 1; p < 40; ++p)
            root.push_back({{"name", "Gruppe " + std::to_string(p)}, {"page", p}, {"text", "Seite"}});
        menu["0"] = root;
        for (int p = 1; p < 40; ++p) {
            json page = json::array();
            for (int e = 0; e < 8; ++e)
                page.push_back(menuEntry(kNames[e], e % 3, p * 8 + e));
            menu[std::to_string(p)] = page;
        }
        sensors.push_back({{"number", s}, {"object", 10 + s}, {"serial", 70000 + s}, {"version", {1, s}},
                           {"type", "Gaswarnsensor GS 10"}, {"label", "Messstelle " + std::to_string(s + 1)},
                           {"tag", "CO"}, {"range", {0, 300}}, {"menu", menu}});
    }
    json outputs = json::array();
    for (int o = 0; o < 16; ++o) {
        json channels = json::array();
        for (int c = 0; c < 4; ++c) {
            json menu = {{"0", {menuEntry("Ausgangsbereich", 2, c), {{"name", "Störung"}, {"page", 1}, {"text", "x"}}}},
                         {"1", {menuEntry("Fehlerstrom", 1, c)}}};
            channels.push_back({{"name", "Kanal " + std::to_string(c + 1)},
                                {"label", "Ausgang " + std::to_string(o * 4 + c + 1)},
                                {"link", c == 3 ? -1 : (o * 4 + c) % 32},
                                {"items", {{{"id", 1}, {"int", c}}, {{"id", 2}, {"real", 2.5}}}},
                                {"settings", {0, 300, 4, 20, 0, 0}},
                                {"menu", menu}});
        }
        outputs.push_back({{"number", o}, {"object", 60 + o}, {"serial", 50000 + o}, {"version", {1, 2}},
                           {"type", "Analogausgang AA 4"}, {"designation", "Schrank"}, {"channels", channels}});
    }
    json alarms = json::array();
    // Alarm a belongs to sensor a and uses relay a % 8.
    for (int a = 0; a < 32; ++a)
        alarms.push_back({{"alarm", a}, {"sensor", a}, {"value", 30 + a}, {"hysteresis", 2.5}, {"unit", "ppm"},
                          {"designation", "Alarm " + std::to_string(a + 1)},
                          {"relay", {{"number", a % 8}, {"text", "Hupe"}}}});
    return {{"system", {{"language", 0}, {"controller", controller()}, {"sensors", sensors}, {"outputs", outputs},
                        {"alarms", alarms}}}};
}

// Members are destroyed in reverse order, so the relay stops before orbsim, and the temporary
// directory goes last.
struct Rig {
    bool direct = false;
    orb::test::TempDir tmp;
    orb::test::OrbsimRunner sim;
    CountingRelay relay;
    orb::MemoryProfileStore profile;
    StderrMessages messages;

    // Writes the scenario file, then starts orbsim on it. The relay is started only when not in
    // direct mode.
    bool start(const json& scenario)
    {
        if (!tmp.write("scenario.json", scenario.dump()) || !sim.start({"--scenario", tmp.file("scenario.json")})) {
            print("cannot start orbsim (is it built?)");
            return false;
        }
        if (!direct && !relay.start(sim.linkPort())) {
            print("cannot start the relay");
            return false;
        }
        return true;
    }

    // In direct mode the link connects straight to orbsim's link port.
    uint16_t port() const { return direct ? sim.linkPort() : relay.port(); }

    std::function<bool(std::string&)> address()
    {
        return [](std::string& host) {
            host = "127.0.0.1";
            return true;
        };
    }
};

bool benchRequest(int requests, uint32_t idleMs, bool direct)
{
    Rig rig;
    rig.direct = direct;
    if (!rig.start(requestScenario()))
        return false;
    orb::StackLink link(rig.address(), rig.port(), rig.profile, orb::UiLanguage::English);
    std::string host;
    orb::ConnectFailureText failure;
    if (!link.askAddress(host) || !link.startLink(host, failure)) {
        print("cannot connect");
        return false;
    }
    link.startStackThread();
    if (!waitUntilReady()) {
        print("the system did not give the stack an address");
        link.stopStackThread();
        return false;
    }

    // The request is object 1, service 302, two integers 0 and one string of 290 'p'. The printed
    // request size is the real encoded length.
    int32_t cursor[2] = {0, 0};
    std::string padding(static_cast<std::size_t>(kRequestBytes - 10), 'p');
    char* strings[1] = {padding.data()};
    orb::ParameterRecord request;
    request.object = 1;
    request.service = 302;
    request.integers = cursor;
    request.integerCount = 2;
    request.strings = strings;
    request.stringCount = 1;
    // encode allocates the encoded bytes; only the length is kept, and the buffer is freed.
    uint8_t* encoded = nullptr;
    const int requestLength = orb::encode(request, &encoded);
    std::free(encoded);

    int answerLength = 0;
    // Fails when the call does not return 1 or the reply status is nonzero. answerLength holds the
    // latest reply's encoded size, and the reply is released only when the call succeeded.
    auto once = [&]() {
        orb::ParameterRecord reply;
        if (orb::stackServiceClient().requestWithReply(request, reply, orb::fieldbus::kServiceTimeoutMs) != 1)
            return false;
        const bool ok = reply.status == 0;
        uint8_t* bytes = nullptr;
        answerLength = orb::encode(reply, &bytes);
        std::free(bytes);
        orb::stackServiceClient().releaseReply(reply);
        return ok;
    };
    // Five warm-up requests are sent untimed, and any failure among them aborts this benchmark.
    for (int i = 0; i < 5; ++i)
        if (!once()) {
            print("warm-up request failed");
            link.stopStackThread();
            return false;
        }

    // The relay's CPU time is subtracted at both ends, so only this process's other threads count.
    // In direct mode the relay never starts, and its counts and CPU stay 0.
    const uint64_t exchanges0 = rig.relay.requests();
    const double cpu0 = processCpuSeconds() - rig.relay.cpuSeconds();
    const uint32_t start = platform::tickCount();
    int failed = 0;
    for (int i = 0; i < requests; ++i)
        failed += once() ? 0 : 1;
    // A 0 ms interval is raised to 1 ms, so none of the rates divides by zero.
    const uint32_t wallMs = std::max<uint32_t>(1, platform::tickCount() - start);
    const double cpu = processCpuSeconds() - rig.relay.cpuSeconds() - cpu0;
    const uint64_t exchanges = rig.relay.requests() - exchanges0;

    // The link stays up with no requests, so any exchanges and CPU measured here come from the
    // link alone.
    const uint64_t idleExchanges0 = rig.relay.requests();
    const double idleCpu0 = processCpuSeconds() - rig.relay.cpuSeconds();
    const uint32_t idleStart = platform::tickCount();
    platform::sleepMs(idleMs);
    const uint32_t idleWallMs = std::max<uint32_t>(1, platform::tickCount() - idleStart);
    const double idleCpu = processCpuSeconds() - rig.relay.cpuSeconds() - idleCpu0;
    const uint64_t idleExchanges = rig.relay.requests() - idleExchanges0;
    // The stack thread stops only after both phases have been measured.
    link.stopStackThread();

    print(platform::formatC("request: %d requests of %d bytes, answers of %d bytes, %d failed", requests,
                            requestLength, answerLength, failed));
    print(platform::formatC("request: %.2f ms per request, %.1f requests/s", double(wallMs) / requests,
                            requests * 1000.0 / wallMs));
    if (!direct)
        print(platform::formatC("request: %.1f link exchanges per request", double(exchanges) / requests));
    // CPU seconds × 1e6 / wall ms gives ms of CPU per wall second. For example, 0.150 s of CPU in
    // 3000 ms gives 50.0.
    print(platform::formatC("request: tool CPU %.3f s in %.3f s wall = %.1f ms CPU per wall second", cpu,
                            wallMs / 1000.0, cpu * 1e6 / wallMs));
    print(platform::formatC("idle:    link up without requests, %.1f link exchanges/s, %.1f ms CPU per wall second",
                            direct ? 0.0 : idleExchanges * 1000.0 / idleWallMs, idleCpu * 1e6 / idleWallMs));
    // Only failed requests decide the result of this benchmark.
    return failed == 0;
}

bool benchRead(bool direct)
{
    Rig rig;
    rig.direct = direct;
    const json scenario = readScenario();
    if (!rig.start(scenario))
        return false;
    orb::StackLink link(rig.address(), rig.port(), rig.profile, orb::UiLanguage::English);
    CountingClient client;
    // The transfer and the report share the counting client, so the service requests of both are
    // counted.
    orb::ConfigTransfer transfer(client, orb::isSystemReady);
    orb::ReportGenerator report(client);
    NullView view;
    platform::ManualResetEvent done;
    std::atomic<bool> outcome{false};
    // outcome is stored before done is set, so a waiter that wakes on done reads the final
    // outcome.
    orb::ConfigSession session(transfer, report, link, view, rig.messages, [&](bool success) {
        outcome = success;
        done.set();
    });

    const double cpu0 = processCpuSeconds() - rig.relay.cpuSeconds();
    const uint32_t start = platform::tickCount();
    // When readFromSystem returns false, this returns at once and the wait below never starts.
    if (!session.readFromSystem()) {
        print("cannot connect");
        return false;
    }
    // Waits up to kReadLimitMs; a timeout leaves finished false.
    const bool finished = done.wait(kReadLimitMs);
    const uint32_t wallMs = std::max<uint32_t>(1, platform::tickCount() - start);
    // The session is told of success only when the read finished in time and succeeded. The CPU
    // reading comes after this call, so its work is counted.
    session.onTransferDone(finished && outcome);
    const double cpu = processCpuSeconds() - rig.relay.cpuSeconds() - cpu0;
    // Both worker threads are waited for before the counts are read and the rig is torn down.
    transfer.waitForWorker();
    report.waitForWorker();

    uint64_t total = 0;
    std::string byService;
    // The map is ordered by service code, so the list shows " code:count" pairs in ascending
    // order.
    for (const auto& [service, n] : client.counts()) {
        total += n;
        byService += platform::formatC(" %d:%llu", service, static_cast<unsigned long long>(n));
    }
    // The report's line count is its number of newline characters.
    std::size_t lines = 0;
    for (char16_t c : session.clearText())
        lines += c == u'\n' ? 1 : 0;
    print(platform::formatC("read: %s, image %zu bytes, report %zu lines", finished && outcome ? "ok" : "FAILED",
                            session.imageBytes().size(), lines));
    print(platform::formatC("read: %.2f s wall, %llu service requests (%.2f ms each), services%s", wallMs / 1000.0,
                            static_cast<unsigned long long>(total), total ? double(wallMs) / double(total) : 0.0,
                            byService.c_str()));
    if (!direct)
        print(platform::formatC("read: %llu link exchanges (%.1f per request)",
                                static_cast<unsigned long long>(rig.relay.requests()),
                                total ? double(rig.relay.requests()) / double(total) : 0.0));
    print(platform::formatC("read: tool CPU %.3f s = %.1f ms CPU per wall second", cpu, cpu * 1e6 / wallMs));
    return finished && outcome;
}

// The whole string must be a number above zero.
bool parseNumber(const char* text, long& out)
{
    const char* end = nullptr;
    out = platform::parseLongC(text, &end);
    return end && *end == 0 && out > 0;
}

} // namespace

int main(int argc, char** argv)
{
    long requests = 300, idleMs = 3000;
    bool direct = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--requests" && hasValue && parseNumber(argv[i + 1], requests))
            ++i;
        else if (a == "--idle-ms" && hasValue && parseNumber(argv[i + 1], idleMs))
            ++i;
        else if (a == "--only" && hasValue)
            only = argv[++i];
        else if (a == "--direct")
            direct = true;
        else {
            std::fprintf(stderr, "usage: setkeep_transfer_bench [--requests N] [--idle-ms MS] [--only request|read] [--direct]\n");
            return 2;
        }
    }
    bool ok = true;
    if (only.empty() || only == "request")
        ok = benchRequest(static_cast<int>(requests), static_cast<uint32_t>(idleMs), direct) && ok;
    if (only.empty() || only == "read")
        ok = benchRead(direct) && ok;
    return ok ? 0 : 1;
}
