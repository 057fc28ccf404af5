// Download speed against the machine's own limit, side by side in one run:
// a minimal peer (one thread, plain blocking sockets, orbsim's logger
// service) serves one sensor of a million records, and first a minimal
// client (one thread, plain blocking sockets, the tool's parser and CSV rows)
// and then tracepull-cli download the whole sensor in blocks of 50. Prints
// records per second of both and their ratio, the tool's CPU per record and
// peak memory, and checks that the tool's rows equal the minimal client's.
//
//   download_speed_bench [--records N] [--rounds N]
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <nlohmann/json.hpp>

#include "platform/socket.h"
#include "sim/logger_protocol.h"
#include "sim/scenario.h"
#include "tests/support/orbsim_runner.h"
#include "tracepull/csv_format.h"
#include "tracepull/logger_protocol.h"

namespace {

constexpr uint32_t kStartMinutes = 12744000; // 2024-03-25 00:00

// Builds the orbsim logger scenario with one sensor, number 0 and model TH-200, whose values start
// at kStartMinutes, step by 1 and number `records`. The numbers are spliced between raw-string
// pieces before parsing, so parse always sees one complete JSON document.
nlohmann::json scenario(uint32_t records)
{
    return nlohmann::json::parse(R"json({"logger": {"sensors": [
      {"number": 0, "model": "TH-200", "serial": "B1", "name": "Bench", "labels": ["Bench", "C", "%rH"],
       "values": {"start": )json" + std::to_string(kStartMinutes) + R"json(, "interval": 1, "count": )json"
                                 + std::to_string(records) + R"json(,
                  "value1": {"base": 4, "amplitude": 1.5, "period": 1440, "noise": 0.2},
                  "value2": {"base": 60, "amplitude": 8, "period": 1440, "phase": 300, "noise": 1},
                  "states1": [{"every": 997, "at": 11, "length": 2, "state": 3}],
                  "states2": [{"every": 1499, "at": 7, "length": 3, "state": 4}]}}]}})json");
}

// A single receive may return fewer bytes than asked for, so this keeps reading until `length`
// bytes have arrived. A return of zero (peer closed) or a negative return ends it with false, and
// the bytes already read stay in the buffer.
bool readAll(int s, uint8_t* buffer, size_t length)
{
    while (length > 0) {
        const long n = platform::socketRecv(s, buffer, length);
        if (n <= 0)
            return false;
        buffer += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Frames the payload with a 4-byte big-endian length and sends prefix and payload in one call. For
// example, length 300 gives the prefix bytes 00 00 01 2C. Only a send of the whole frame counts as
// success, and a short send is not retried.
bool writeMessage(int s, const uint8_t* payload, uint32_t length)
{
    uint8_t frame[4 + orb::sim::kMaxLoggerMessage];
    // The frame buffer holds exactly kMaxLoggerMessage payload bytes, so a longer payload is
    // refused before the copy.
    if (length > orb::sim::kMaxLoggerMessage)
        return false;
    frame[0] = static_cast<uint8_t>(length >> 24);
    frame[1] = static_cast<uint8_t>(length >> 16);
    frame[2] = static_cast<uint8_t>(length >> 8);
    frame[3] = static_cast<uint8_t>(length);
    std::memcpy(frame + 4, payload, length);
    return platform::socketSend(s, frame, length + 4) == static_cast<long>(length + 4);
}

// Payload length of the next message read into buffer; -1 when the stream ended.
long readMessage(int s, uint8_t* buffer, size_t capacity)
{
    uint8_t prefix[4];
    if (!readAll(s, prefix, 4))
        return -1;
    // Decodes the big-endian length written by writeMessage. A length above capacity returns -1
    // without reading the payload, which leaves the stream in the middle of a message; both
    // callers close the connection after that.
    const uint32_t n = (uint32_t(prefix[0]) << 24) | (uint32_t(prefix[1]) << 16) | (uint32_t(prefix[2]) << 8) | prefix[3];
    if (n > capacity || !readAll(s, buffer, n))
        return -1;
    return static_cast<long>(n);
}

// Turns off Nagle's algorithm so each small request or reply leaves at once and does not wait for
// the previous acknowledgement. Without it, a strict request-reply exchange can stall on every
// message.
void noDelay(int s)
{
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Counts only the calling thread's CPU time, so the peer thread's work stays out of the minimal
// client's figure.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Uses the monotonic clock, which wall-clock changes do not move; only differences between two
// readings are used.
double wallSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// One thread answering one connection after another with orbsim's logger
// service; every connection starts the service afresh.
class MinimalPeer {
public:
    // Port 0 lets the system choose a free port, which tcpListen writes into port_. The thread
    // starts last, so listener_ and port_ are already set when run reads them.
    explicit MinimalPeer(orb::sim::LoggerModel model) : model_(std::move(model))
    {
        listener_ = platform::tcpListen(0, &port_);
        thread_ = std::thread([this] { run(); });
    }
    // Sets stop_ first, then shuts down and closes the listener, so run ends either at its loop
    // check or when tcpAccept returns a negative handle. join then waits for any connection still
    // being served to end.
    ~MinimalPeer()
    {
        stop_ = true;
        platform::socketShutdown(listener_);
        platform::socketClose(listener_);
        thread_.join();
    }
    uint16_t port() const { return port_; }

private:
    // The request buffer is reused for every connection. Each connection gets its own
    // LoggerService over the shared model_, and that connection is served until a read fails (the
    // client closed) or a write fails.
    void run()
    {
        std::vector<uint8_t> request(orb::sim::kMaxLoggerMessage);
        while (!stop_) {
            const int s = platform::tcpAccept(listener_);
            if (s < 0)
                return;
            noDelay(s);
            orb::sim::LoggerService service(model_);
            for (;;) {
                const long n = readMessage(s, request.data(), request.size());
                if (n < 0)
                    break;
                // writeMessage refuses a reply longer than kMaxLoggerMessage, and such a refusal
                // ends this connection.
                const std::vector<uint8_t> reply = service.handle(request.data(), static_cast<size_t>(n));
                if (!writeMessage(s, reply.data(), static_cast<uint32_t>(reply.size())))
                    break;
            }
            platform::socketClose(s);
        }
    }

    orb::sim::LoggerModel model_;
    uint16_t port_ = 0;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// ok becomes true only when a block marked lastBlock arrives. records sums the records of every
// block received. wall and cpu stay 0 when the list exchange fails.
struct ClientResult {
    bool ok = false;
    uint32_t records = 0;
    double wall = 0;
    double cpu = 0;
    std::string rows;
};

// The same exchange as the tool, on one thread with blocking sockets: the
// list, then blocks of 50 from the resume point until the last one, each
// parsed and turned into CSV rows.
ClientResult minimalClient(uint16_t port)
{
    ClientResult r;
    // Timing starts before the connect, so connection setup and the list exchange are part of the
    // measured time.
    const double wall0 = wallSeconds(), cpu0 = threadCpuSeconds();
    const int s = platform::tcpConnect("127.0.0.1", port);
    if (s < 0)
        return r;
    noDelay(s);
    std::vector<uint8_t> reply(orb::sim::kMaxLoggerMessage);
    const auto list = orb::buildListRequest();
    long n = 0;
    orb::SensorListReply sensors;
    // Any failure here returns r with ok false and records 0: the send, the read, the parse, or an
    // empty sensor list. main reports that and exits.
    if (!writeMessage(s, list.data(), list.size()) || (n = readMessage(s, reply.data(), reply.size())) < 0
        || !orb::parseSensorListReply(reply.data(), static_cast<size_t>(n), sensors) || sensors.entries.empty()) {
        platform::socketClose(s);
        return r;
    }
    std::string labels[3];
    // Reserves 56 bytes per value of the sensor. For example, 1,000,000 values reserve 56,000,000
    // bytes, so the row string rarely has to grow.
    r.rows.reserve(static_cast<size_t>(sensors.entries[0].valueCount) * 56);
    // The resume pair starts at 0,0, and each request carries the pair returned by the previous
    // block.
    uint32_t position = 0;
    uint16_t value = 0;
    orb::BlockReply block;
    for (;;) {
        const auto request = orb::buildBlockRequest(sensors.entries[0].number, orb::kRecordsPerBlock, position, value);
        // A nonzero block status ends the loop with ok still false, so main sees fewer records
        // than asked for.
        if (!writeMessage(s, request.data(), request.size()) || (n = readMessage(s, reply.data(), reply.size())) < 0
            || !orb::parseBlockReply(reply.data(), static_cast<size_t>(n), block) || block.status != 0)
            break;
        // Labels are kept from the latest block that carried them and reused for later blocks
        // without labels. Rows appended before any labels arrive use empty strings.
        if (block.hasLabels)
            for (int i = 0; i < 3; ++i)
                labels[i] = block.labels[i];
        orb::appendCsvRows(r.rows, block.records.data(), block.records.size(),
                           orb::RowLabels{labels[0], labels[1], labels[2]}, false);
        r.records += static_cast<uint32_t>(block.records.size());
        position = block.resumePosition;
        value = block.resumeValue;
        // The last block's records have already been appended and counted before the loop breaks.
        if (block.lastBlock) {
            r.ok = true;
            break;
        }
    }
    platform::socketClose(s);
    r.wall = wallSeconds() - wall0;
    r.cpu = threadCpuSeconds() - cpu0;
    return r;
}

// Accepts only a whole decimal string above zero. For example, "0", "", "-3" and "12x" are all
// rejected, and from_chars also rejects values above the uint32_t range. For "12x", out is already
// 12 before false is returned, but main then exits with the usage message.
bool parseCount(const char* text, uint32_t& out)
{
    const char* end = text + std::strlen(text);
    auto [p, ec] = std::from_chars(text, end, out);
    return ec == std::errc() && p == end && out > 0;
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t records = 1000000, rounds = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The ternary picks which variable parseCount writes. An option without a valid following
        // value, or any other argument, ends the program with exit code 2.
        if ((arg == "--records" || arg == "--rounds") && i + 1 < argc
            && parseCount(argv[i + 1], arg == "--records" ? records : rounds)) {
            ++i;
        } else {
            std::fprintf(stderr, "usage: download_speed_bench [--records N] [--rounds N]\n");
            return 2;
        }
    }
    // This process and the tool (through its environment below) both run with TZ=UTC, so any
    // local-time formatting is the same on both sides of the row comparison.
    setenv("TZ", "UTC", 1);
    tzset();
    orb::sim::LoggerModel model;
    std::string error;
    if (!orb::sim::buildLoggerModel(scenario(records), model, error)) {
        std::fprintf(stderr, "scenario: %s\n", error.c_str());
        return 1;
    }
    // The model is moved into the peer, and model is not used again afterwards.
    MinimalPeer peer(std::move(model));
    orb::test::TempDir tmp;

    // Alternating rounds; the best of each side counts, so a burst of load
    // from elsewhere on the machine hurts neither figure alone.
    double bestMinimal = 0, bestTool = 0, toolCpu = 1e9, minimalCpu = 1e9;
    long peakKb = 0;
    int failures = 0;
    // Each round runs the minimal client and then the tool, one after the other, against the same
    // peer. The peer serves one connection at a time, so their downloads never overlap.
    for (uint32_t round = 1; round <= rounds; ++round) {
        const ClientResult minimal = minimalClient(peer.port());
        // A failed minimal client ends the whole run with exit code 1, because without its rows
        // there is nothing to compare the tool against.
        if (!minimal.ok || minimal.records != records) {
            std::fprintf(stderr, "minimal client: %u of %u records\n", minimal.records, records);
            return 1;
        }
        // A round's rate is records divided by wall seconds. The best figure is the highest rate,
        // while CPU keeps the lowest value seen.
        bestMinimal = std::max(bestMinimal, records / minimal.wall);
        minimalCpu = std::min(minimalCpu, minimal.cpu);

        // Each round writes to its own directory, so a file left by an earlier round cannot pass
        // this round's check.
        const std::string dir = tmp.file("out" + std::to_string(round));
        // HOME and XDG_CONFIG_HOME point into the temporary directory, so the tool starts without
        // any configuration from the machine's user.
        const orb::test::ProgramResult tool = orb::test::runProgram(
            orb::test::programPath("tracepull-cli"),
            {"download", "--host", "127.0.0.1", "--port", std::to_string(peer.port()), "--dir", dir,
             "--reply-timeout", "5000"},
            {"HOME=" + tmp.path(), "XDG_CONFIG_HOME=" + tmp.file("config"), "TZ=UTC"}, 600000);
        const std::string file = orb::test::readFile(dir + "/S01_TH-200_001.csv");
        // Only the end of the file is compared: it must end with exactly the minimal client's
        // rows, and anything before them is allowed. For example, a 100-byte file and 90 bytes of
        // rows are compared from offset 10. The size test comes first so the offset cannot wrap
        // around below zero.
        const bool same = file.size() >= minimal.rows.size()
                          && file.compare(file.size() - minimal.rows.size(), std::string::npos, minimal.rows) == 0;
        // A failed round is counted, and its timings are not used for the best figures.
        if (tool.exitCode != 0 || !same) {
            std::fprintf(stderr, "round %u: tracepull-cli exit %d, rows %s the minimal client's\n%s", round,
                         tool.exitCode, same ? "equal" : "DIFFER from", tool.err.c_str());
            ++failures;
            continue;
        }
        // A wall time of 0 ms is raised to 1 ms, so the rate never divides by zero.
        const double wall = std::max<uint32_t>(1, tool.wallMs) / 1000.0;
        bestTool = std::max(bestTool, records / wall);
        toolCpu = std::min(toolCpu, tool.cpuSeconds);
        peakKb = std::max(peakKb, tool.maxRssKb);
        std::printf("round %u: minimal client %.0f records/s (CPU %.3f s), tracepull-cli %.0f records/s "
                    "(CPU %.3f s, peak %.1f MB)\n",
                    round, records / minimal.wall, minimal.cpu, records / wall, tool.cpuSeconds, tool.maxRssKb / 1024.0);
        std::fflush(stdout);
    }
    // A single failed round, or no successful round at all, gives exit code 1 and no summary.
    if (failures > 0 || bestTool == 0)
        return 1;
    std::printf("download: %u records in blocks of %u\n", records, orb::kRecordsPerBlock);
    // CPU seconds times 1e6 over records gives microseconds per record. For example, 0.5 s for
    // 1,000,000 records prints 0.500 us.
    std::printf("download: minimal client %.0f records/s, %.3f us CPU per record\n", bestMinimal,
                minimalCpu * 1e6 / records);
    std::printf("download: tracepull-cli %.0f records/s = %.0f %% of the minimal client\n", bestTool,
                100.0 * bestTool / bestMinimal);
    std::printf("download: tracepull-cli CPU %.3f us per record, peak memory %.1f MB\n", toolCpu * 1e6 / records,
                peakKb / 1024.0);
    return 0;
}
