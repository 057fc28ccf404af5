// orbsim: the measuring system played on loopback for tests, the demo and
// users without a system. Serves the logger port and the link port from a
// scenario until SIGTERM or SIGINT.
#include <charconv>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>
#include "platform/c_format.h"
#include "sim/logger_port.h"
#include "sim/scenario.h"
#include "sim/link_port.h"

namespace {

// The tools' default ports, written again here: orbsim is the other side of
// the wire and includes nothing of theirs.
constexpr uint16_t kDefaultLinkPort = 21372;
// kHelp repeats both default ports in its text, so a change here needs the same change there.
constexpr uint16_t kDefaultLoggerPort = 21373;
// Exit codes as kHelp documents them: usage() returns kExitUsage, other start failures return
// kExitFailure, and main returns 0 for help, version or a received signal.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Filled by parseArgs: a field keeps its default when its option is absent, a repeated port,
// scenario or journal option keeps the last value, and each --fault adds one entry.
struct Options {
    uint16_t linkPort = kDefaultLinkPort;
    uint16_t loggerPort = kDefaultLoggerPort;
    std::string scenarioPath;
    std::string journalPath;
    std::vector<std::string> faults;
    bool help = false;
    bool version = false;
};

constexpr const char* kUsage =
    "usage: orbsim [OPTION]...\n"
    "       orbsim --help | --version\n";

constexpr const char* kHelp =
    "\n"
    "Plays the ORB measuring system on this computer for Setkeep and Tracepull:\n"
    "the link port with a field bus behind it and the data logger port, served\n"
    "from a JSON scenario until it gets SIGTERM or SIGINT. Once both ports listen\n"
    "it prints \"orbsim ready link-port=P logger-port=Q\" on stdout.\n"
    "\n"
    "Options:\n"
    "  --link-port P        link port (default 21372; 0 picks a free port)\n"
    "  --logger-port P      data logger port (default 21373; 0 picks a free port)\n"
    "  --scenario FILE      the system, sensors and logged values as JSON\n"
    "                       (default: a small built-in system)\n"
    "  --journal FILE       keep every configuration record a write sends in FILE\n"
    "  --fault NAME[=VALUE] inject a fault; faults named logger-... act on the\n"
    "                       logger port, the others on the link port; repeatable\n"
    "  -h, --help           show this help and exit\n"
    "  --version            show the version and exit\n"
    "\n"
    "Exit status: 0 success (help, version, a clean end on a signal), 1 failure,\n"
    "2 usage error.\n";

int usage(const std::string& why)
{
    std::fprintf(stderr, "orbsim: %s\nTry 'orbsim --help'.\n", why.c_str());
    return kExitUsage;
}

// Accepts only a text that is wholly a decimal number fitting 16 bits. "8080" passes; "65536"
// fails as out of range; "80x" fails because p stops before end; a leading sign fails because
// from_chars reads no digits. Port 0 passes.
bool parsePort(const std::string& text, uint16_t& out)
{
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    return !text.empty() && ec == std::errc() && p == end;
}

// Accepts "--name value" and "--name=value".
bool parseArgs(int argc, char** argv, Options& o, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        // Only arguments starting with "--" are split, at the first '=': "--fault=NAME=3" becomes
        // arg "--fault" with value "NAME=3", while "-h=1" stays whole and ends as an unknown
        // argument.
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            hasValue = true;
        }
        // Uses the inline value if there was one, otherwise consumes the next argv entry whatever
        // it is, so "--scenario --help" reads "--help" as the file name. It returns false only
        // when the option is the last argument.
        auto next = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= argc)
                return false;
            value = argv[++i];
            return true;
        };
        // An inline value such as "--help=yes" skips this branch and ends in the unknown-argument
        // error. Parsing continues after a help or version flag, so a later bad argument still
        // gives a usage error.
        if ((arg == "--help" || arg == "-h" || arg == "--version") && !hasValue) {
            (arg == "--version" ? o.version : o.help) = true;
            continue;
        }
        if (arg == "--link-port" || arg == "--logger-port") {
            uint16_t& port = arg == "--link-port" ? o.linkPort : o.loggerPort;
            if (!next() || !parsePort(value, port)) {
                error = arg + " needs a port number from 0 to 65535";
                return false;
            }
        } else if (arg == "--scenario" || arg == "--journal" || arg == "--fault") {
            // An empty value, as in "--journal=", is refused here rather than at the point where
            // the value is used.
            if (!next() || value.empty()) {
                error = arg + " needs a value";
                return false;
            }
            if (arg == "--scenario")
                o.scenarioPath = value;
            else if (arg == "--journal")
                o.journalPath = value;
            else
                o.faults.push_back(value);
        } else {
            error = "unknown argument " + arg;
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    if (!parseArgs(argc, argv, options, error))
        return usage(error);
    // Help is checked before version, so giving both prints the help.
    if (options.help) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (options.version) {
        std::fputs("orbsim V" ORB_VERSION "\n", stdout);
        return 0;
    }

    // Stays an empty object when no file is given; buildLoggerModel then takes the built-in logger
    // section, and the link port gets the built-in system.
    nlohmann::json scenario = nlohmann::json::object();
    if (!options.scenarioPath.empty() && !orb::sim::loadScenarioFile(options.scenarioPath, scenario, error)) {
        std::fprintf(stderr, "orbsim: %s\n", error.c_str());
        return kExitFailure;
    }
    // The scenario's faults first, the command line's after them.
    std::vector<std::string> faults;
    if (!orb::sim::scenarioFaults(scenario, faults, error)) {
        std::fprintf(stderr, "orbsim: %s\n", error.c_str());
        return kExitFailure;
    }
    faults.insert(faults.end(), options.faults.begin(), options.faults.end());

    // Faults named "logger-..." are the logger port's, the others the link port's.
    std::vector<orb::sim::FaultSpec> loggerFaults;
    std::vector<std::string> linkFaults;
    for (const std::string& f : faults) {
        orb::sim::FaultSpec fault;
        bool mine = false;
        // A fault text the parser refuses ends with a usage error (exit 2), even when it came from
        // the scenario file; `mine` decides which port the fault goes to.
        if (!orb::sim::parseLoggerFault(f, fault, mine, error))
            return usage(error);
        if (mine)
            loggerFaults.push_back(fault);
        else
            linkFaults.push_back(f);
    }

    orb::sim::LoggerModel model;
    if (!orb::sim::buildLoggerModel(scenario, model, error)) {
        std::fprintf(stderr, "orbsim: scenario: %s\n", error.c_str());
        return kExitFailure;
    }

    // Threads started below inherit the blocked signals; main takes them
    // with sigwait.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // sigwait only receives these signals reliably when they are blocked in every thread;
    // otherwise their default action could end the process before the ports are stopped.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    orb::sim::LoggerPort loggerPort;
    // The model and the logger faults are moved into the port; neither is used here afterwards.
    if (!loggerPort.start(options.loggerPort, std::move(model), std::move(loggerFaults))) {
        std::fprintf(stderr, "orbsim: cannot listen on logger port %u\n", options.loggerPort);
        return kExitFailure;
    }
    orb::sim::LinkPort linkPort;
    // A scenario without a "system" key gets the built-in system.
    const nlohmann::json system = scenario.contains("system") ? scenario["system"] : orb::sim::defaultSystemScenario();
    if (!linkPort.start(options.linkPort, system, linkFaults, options.journalPath)) {
        std::fprintf(stderr, "orbsim: cannot start the link port %u\n", options.linkPort);
        // The logger port is already listening, so it is stopped before the failure exit.
        loggerPort.stop();
        return kExitFailure;
    }

    // Prints the ports as the listeners report them, so a requested port 0 shows the port that was
    // actually picked.
    const std::string ready = platform::formatC("orbsim ready link-port=%u logger-port=%u\n",
                                                static_cast<unsigned>(linkPort.port()),
                                                static_cast<unsigned>(loggerPort.port()));
    std::fputs(ready.c_str(), stdout);
    // Flushed at once: stdout to a pipe is fully buffered, and a process waiting for this line
    // would otherwise wait until exit.
    std::fflush(stdout);

    int signal = 0;
    // Repeats while sigwait reports an error. It returns 0 once SIGTERM or SIGINT arrives; which
    // of the two arrived is not used.
    while (sigwait(&signals, &signal) != 0) {
    }

    // Stops the ports in the reverse order of starting them.
    linkPort.stop();
    loggerPort.stop();
    return 0;
}
