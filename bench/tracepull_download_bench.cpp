// Download benchmark: orbsim serves one sensor of a million logged records
// and tracepull-cli downloads it end to end. Prints records per second, the
// tool's CPU time and peak memory, orbsim's CPU time, and the CSV row
// formatting rate on its own.
//
//   tracepull_download_bench [--records N] [--runs N]
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>
#include "platform/c_format.h"
#include "platform/clock.h"
#include "tests/support/orbsim_runner.h"
#include "tracepull/csv_format.h"

namespace {

constexpr uint32_t kDefaultRecords = 1000000;
// 2024-03-25 00:00 in minutes since 2000-01-01; a million minutes later is
// still within the 24-bit counter.
constexpr uint32_t kStartMinutes = 12744000;
constexpr uint32_t kBlockRecords = 50;

std::string scenario(uint32_t records)
{
    return platform::formatC(R"json({
  "logger": {
    "sensors": [
      {"number": 0, "model": "TH-200", "serial": "B1", "name": "Bench", "labels": ["Bench", "C", "%%rH"],
       "values": {"start": %u, "interval": 1, "count": %u,
                  "value1": {"base": 4, "amplitude": 1.5, "period": 1440, "noise": 0.2},
                  "value2": {"base": 60, "amplitude": 8, "period": 1440, "phase": 300, "noise": 1},
                  "states1": [{"every": 997, "at": 11, "length": 2, "state": 3}],
                  "states2": [{"every": 1499, "at": 7, "length": 3, "state": 4}]}}
    ]
  }
})json",
                             kStartMinutes, records);
}

// User + system CPU seconds of a running process, from /proc.
double processCpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            std::from_chars(field.data(), field.data() + field.size(), utime);
        if (i == 15) {
            std::from_chars(field.data(), field.data() + field.size(), stime);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::size_t countRows(const std::string& path)
{
    const std::string text = orb::test::readFile(path);
    std::size_t lines = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        ++lines;
    return lines >= 2 ? lines - 2 : 0; // the header line and the empty line
}

bool parseCount(const char* text, uint32_t& out)
{
    const char* end = text + std::strlen(text);
    auto [p, ec] = std::from_chars(text, end, out);
    return ec == std::errc() && p == end && out > 0;
}

// User + system CPU seconds of this process so far; on a busy machine the
// formatting rate per CPU second is the steadier figure.
double ownCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Formats `records` rows block by block as the download does.
void formattingRate(uint32_t records)
{
    std::vector<orb::LoggedRecord> block(kBlockRecords);
    const std::string l1 = "Bench", l2 = "C", l3 = "%rH";
    const orb::RowLabels labels{l1, l2, l3};
    std::string csv;
    csv.reserve(static_cast<std::size_t>(records) * 56);
    const double cpuStart = ownCpuSeconds();
    const uint32_t start = platform::tickCount();
    for (uint32_t i = 0; i < records; i += kBlockRecords) {
        const uint32_t n = std::min(kBlockRecords, records - i);
        for (uint32_t k = 0; k < n; ++k)
            block[k] = orb::LoggedRecord{static_cast<uint8_t>((i + k) % 97 ? 0x11 : 0x13), kStartMinutes + i + k,
                                         4.0f + static_cast<float>((i + k) % 1000) * 0.001f, 60.25f};
        orb::appendCsvRows(csv, block.data(), n, labels, false);
    }
    const uint32_t ms = std::max<uint32_t>(1, platform::tickCount() - start);
    const double cpu = std::max(1e-3, ownCpuSeconds() - cpuStart);
    std::printf("csv formatting: %u rows, %zu bytes in %u ms wall = %.0f rows/s; CPU %.2f s = %.0f rows/s of CPU\n",
                records, csv.size(), ms, records * 1000.0 / ms, cpu, records / cpu);
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t records = kDefaultRecords, runs = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--records" || arg == "--runs") && i + 1 < argc && parseCount(argv[i + 1], arg == "--records" ? records : runs)) {
            ++i;
        } else {
            std::fprintf(stderr, "usage: tracepull_download_bench [--records N] [--runs N]\n");
            return 2;
        }
    }

    // Record times are read in UTC, here and in the tool, so both format under
    // the same time zone rules.
    setenv("TZ", "UTC", 1);
    tzset();

    orb::test::TempDir tmp;
    if (tmp.path().empty() || !tmp.write("scenario.json", scenario(records))) {
        std::fprintf(stderr, "cannot write the scenario\n");
        return 1;
    }
    orb::test::OrbsimRunner sim;
    if (!sim.start({"--scenario", tmp.file("scenario.json")})) {
        std::fprintf(stderr, "orbsim did not start\n");
        return 1;
    }

    int failures = 0;
    for (uint32_t run = 1; run <= runs; ++run) {
        const double simCpuBefore = processCpuSeconds(sim.pid());
        const orb::test::ProgramResult r = orb::test::runProgram(
            orb::test::programPath("tracepull-cli"),
            {"download", "--host", "127.0.0.1", "--port", std::to_string(sim.loggerPort()), "--dir", tmp.file("out"),
             "--reply-timeout", "5000"},
            {"HOME=" + tmp.path(), "XDG_CONFIG_HOME=" + tmp.file("config"), "TZ=UTC"}, 600000);
        const double simCpu = processCpuSeconds(sim.pid()) - simCpuBefore;
        const std::string file = tmp.file(platform::formatC("out/S01_TH-200_%03u.csv", run));
        const std::size_t rows = countRows(file);
        if (r.exitCode != 0 || rows != records) {
            std::fprintf(stderr, "run %u: exit %d, %zu of %u rows\n%s", run, r.exitCode, rows, records, r.err.c_str());
            ++failures;
            continue;
        }
        const double wall = std::max<uint32_t>(1, r.wallMs) / 1000.0;
        std::printf("download run %u: %u records in %.2f s = %.0f records/s; tracepull-cli CPU %.2f s (%s wall), "
                    "peak RSS %.1f MB; orbsim CPU %.2f s\n",
                    run, records, wall, records / wall, r.cpuSeconds, r.cpuSeconds < wall ? "below" : "NOT below",
                    r.maxRssKb / 1024.0, simCpu);
        std::fflush(stdout);
    }
    sim.stop();
    formattingRate(records);
    return failures == 0 ? 0 : 1;
}
