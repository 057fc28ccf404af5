// Runs built programs for end-to-end tests and benchmarks: orbsim as a
// child serving on free loopback ports, and any program (the command-line
// tools) with its exit status, output and resource use captured.
// Called from the test's thread; each object owns its child and reaps it.
#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orb::test {

// Folder of the built programs, e.g. programPath("orbsim").
std::string programPath(const std::string& name);
// The tests/ folder of the source tree, for fixtures.
std::string testsDir();

struct ProgramResult {
    bool started = false;
    bool timedOut = false; // killed at the time limit
    int exitCode = -1;     // -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
    uint32_t wallMs = 0;
    double cpuSeconds = 0; // user + system of the child
    long maxRssKb = 0;
};

// Runs `path` with `args`; `env` entries "NAME=VALUE" are added to (or
// replace in) this process's environment. Stdin is /dev/null. A program
// still running after timeoutMs (real time) is killed.
ProgramResult runProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}, uint32_t timeoutMs = 60000);

// A fresh folder under the system's temporary folder, removed with its
// contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes `text` to file(name); false on failure.
    bool write(const std::string& name, const std::string& text) const;

private:
    std::string path_;
};

// The whole content of a file as bytes; empty when it cannot be read.
std::string readFile(const std::string& path);

class OrbsimRunner {
public:
    OrbsimRunner() = default;
    ~OrbsimRunner() { stop(); }
    OrbsimRunner(const OrbsimRunner&) = delete;
    OrbsimRunner& operator=(const OrbsimRunner&) = delete;

    // Starts orbsim with "--link-port 0 --logger-port 0" and `args`, and
    // waits up to readyLimitMs for its ready line. False (with the child
    // reaped) when it exits or stays silent. orbsim's stderr goes to ours.
    bool start(const std::vector<std::string>& args = {}, uint32_t readyLimitMs = 10000);
    uint16_t linkPort() const { return linkPort_; }
    uint16_t loggerPort() const { return loggerPort_; }
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }
    // SIGTERM, then SIGKILL if it has not ended within 5 s; reaps it.
    // Returns the exit code (-1 when killed or not running).
    int stop();

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    uint16_t linkPort_ = 0;
    uint16_t loggerPort_ = 0;
};

} // namespace orb::test
