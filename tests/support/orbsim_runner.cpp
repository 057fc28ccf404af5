/*
 * Starts child processes with fork and execve from a plan built before forking, and watches them
 * through pipes with poll in real time. runProgram reads stdout and stderr until both close or the
 * limit passes, then reaps the child with wait4 for its status and resource use. OrbsimRunner
 * keeps the child's stdout: start reads the first line for the two ports, and stop waits for that
 * pipe to close before reaping.
 */
#include "tests/support/orbsim_runner.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include "platform/clock.h"
#include "platform/socket.h"

extern char** environ;

namespace orb::test {

namespace {

constexpr uint32_t kStopLimitMs = 5000;

// Everything the child needs, built before fork: after fork only
// async-signal-safe calls are made.
struct SpawnPlan {
    // argv and envp point into the strings of argStore and envStore, so those vectors must not
    // change after the pointers are taken.
    std::vector<std::string> argStore;
    std::vector<std::string> envStore;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

SpawnPlan makePlan(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    SpawnPlan p;
    p.argStore.push_back(path);
    p.argStore.insert(p.argStore.end(), args.begin(), args.end());
    // Inherited entries whose name matches an env entry are dropped, then the env entries are
    // appended. With PATH=/x in env, the child sees only PATH=/x.
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& o : env)
            replaced = replaced || o.substr(0, o.find('=')) == name;
        if (!replaced)
            p.envStore.push_back(entry);
    }
    p.envStore.insert(p.envStore.end(), env.begin(), env.end());
    for (auto& a : p.argStore)
        p.argv.push_back(a.data());
    p.argv.push_back(nullptr);
    for (auto& e : p.envStore)
        p.envp.push_back(e.data());
    p.envp.push_back(nullptr);
    return p;
}

// Forks and execs; the child's stdin is /dev/null, stdout/stderr go to the
// given descriptors (-1: inherit). With dieWithParent the child is killed
// when the test process goes away, so no simulator outlives a crashed test.
pid_t spawn(const SpawnPlan& p, int outFd, int errFd, bool dieWithParent)
{
    // Opened before fork so the child needs only dup2. O_CLOEXEC, here and on the pipes, closes
    // the originals at exec, while the dup2 copies on 0, 1 and 2 stay open.
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (dieWithParent) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // If the parent died before prctl ran, no signal would ever come. A parent pid other
            // than the one read before fork shows this, and the child exits.
            if (::getppid() != parent)
                ::_exit(127);
        }
        if (devNull >= 0)
            ::dup2(devNull, 0);
        if (outFd >= 0)
            ::dup2(outFd, 1);
        if (errFd >= 0)
            ::dup2(errFd, 2);
        ::execve(p.argv[0], p.argv.data(), p.envp.data());
        ::_exit(127);
    }
    if (devNull >= 0)
        ::close(devNull);
    return pid;
}

// Reads what is there from fd into out; false at end of file or error.
bool drain(int fd, std::string& out)
{
    char buffer[8192];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
        return true;
    if (n <= 0)
        return false;
    out.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool parsePortAfter(const std::string& line, const std::string& key, uint16_t& out)
{
    const std::size_t at = line.find(key);
    if (at == std::string::npos)
        return false;
    const char* begin = line.data() + at + key.size();
    const char* end = line.data() + line.size();
    // Reads the digits right after the key: "link-port=40123 x" gives 40123. No digit, or a number
    // above 65535, fails.
    auto [p, ec] = std::from_chars(begin, end, out);
    return ec == std::errc() && p != begin;
}

} // namespace

std::string programPath(const std::string& name)
{
    return std::string(ORB_BIN_DIR) + "/" + name;
}

std::string testsDir()
{
    return ORB_TESTS_DIR;
}

ProgramResult runProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, uint32_t timeoutMs)
{
    ProgramResult r;
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return r;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return r;
    }
    const SpawnPlan plan = makePlan(path, args, env);
    const uint32_t start = platform::tickCount();
    // The parent closes its write ends right after spawning; otherwise the pipes would never
    // report end of file and the loop would last until the limit.
    const pid_t pid = spawn(plan, outPipe[1], errPipe[1], true);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return r;
    }
    r.started = true;

    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        const uint32_t spent = platform::tickCount() - start;
        if (spent >= timeoutMs) {
            ::kill(pid, SIGKILL);
            r.timedOut = true;
            break;
        }
        // poll ignores a negative descriptor, so a stream at end of file drops out while the other
        // is still read.
        pollfd fds[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0}, {errOpen ? errPipe[0] : -1, POLLIN, 0}};
        const int n = ::poll(fds, 2, static_cast<int>(timeoutMs - spent));
        if (n < 0 && errno != EINTR)
            break;
        // Zero (time up) and EINTR both go back to the limit check, which kills the child once
        // spent reaches the limit.
        if (n <= 0)
            continue;
        if (outOpen && fds[0].revents)
            outOpen = drain(outPipe[0], r.out);
        if (errOpen && fds[1].revents)
            errOpen = drain(errPipe[0], r.err);
    }
    ::close(outPipe[0]);
    ::close(errPipe[0]);

    int status = 0;
    rusage usage{};
    // Blocks until the child has ended, whether the loop stopped on end of file, timeout or a poll
    // error.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    r.wallMs = platform::tickCount() - start;
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    // Sums seconds and microseconds of both times: 1 s 400000 µs user plus 0 s 700000 µs system
    // gives 1 + 1.1 = 2.1 s.
    r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.maxRssKb = usage.ru_maxrss;
    return r;
}

TempDir::TempDir()
{
    // mkdtemp fills in the XXXXXX in place. On failure path_ stays empty and the destructor
    // removes nothing.
    std::string pattern = (std::filesystem::temp_directory_path() / "orbtest-XXXXXX").string();
    if (::mkdtemp(pattern.data()))
        path_ = pattern;
}

TempDir::~TempDir()
{
    if (path_.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

bool TempDir::write(const std::string& name, const std::string& text) const
{
    std::ofstream out(file(name), std::ios::binary);
    out << text;
    return static_cast<bool>(out.flush());
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool OrbsimRunner::start(const std::vector<std::string>& args, uint32_t readyLimitMs)
{
    // A running child is stopped first, so a runner owns at most one orbsim.
    stop();
    int outPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return false;
    std::vector<std::string> all{"--link-port", "0", "--logger-port", "0"};
    all.insert(all.end(), args.begin(), args.end());
    const SpawnPlan plan = makePlan(programPath("orbsim"), all, {});
    pid_ = spawn(plan, outPipe[1], -1, true);
    ::close(outPipe[1]);
    stdout_ = outPipe[0];
    if (pid_ < 0) {
        ::close(stdout_);
        stdout_ = -1;
        return false;
    }

    std::string text;
    const uint32_t start = platform::tickCount();
    // Only the first line counts: it must start with "orbsim ready " and carry both ports, as in
    // "orbsim ready link-port=40001 logger-port=40002". Any other line, end of file or the limit
    // ends the wait.
    for (;;) {
        const std::size_t eol = text.find('\n');
        if (eol != std::string::npos) {
            const std::string line = text.substr(0, eol);
            if (line.rfind("orbsim ready ", 0) == 0 && parsePortAfter(line, "link-port=", linkPort_)
                && parsePortAfter(line, "logger-port=", loggerPort_))
                return true;
            break;
        }
        const uint32_t spent = platform::tickCount() - start;
        if (spent >= readyLimitMs || platform::waitReadable(stdout_, readyLimitMs - spent) != 1
            || !drain(stdout_, text))
            break;
    }
    // Stops and reaps a child that did not report ready, so a false return leaves nothing running.
    stop();
    return false;
}

int OrbsimRunner::stop()
{
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, SIGTERM);
    // orbsim's stdout closes when it ends; wait for that, within the limit.
    const uint32_t start = platform::tickCount();
    std::string ignored;
    // Reading and discarding output keeps orbsim from blocking on a full pipe while it shuts down.
    // If 5 s pass without end of file, orbsim gets SIGKILL.
    for (;;) {
        const uint32_t spent = platform::tickCount() - start;
        if (spent >= kStopLimitMs) {
            ::kill(pid_, SIGKILL);
            break;
        }
        const int rc = platform::waitReadable(stdout_, kStopLimitMs - spent);
        if (rc < 0 || (rc == 1 && !drain(stdout_, ignored)))
            break;
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(stdout_);
    stdout_ = -1;
    pid_ = -1;
    // A child ended by a signal is not WIFEXITED, so this returns -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace orb::test
