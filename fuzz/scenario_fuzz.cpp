// Fuzz target: orbsim's scenario file as orbsim reads it at start: the JSON
// document, its faults (the logger port's and the link port's), the logger's
// data and the system section. Any text is either refused with an error or
// builds the models.
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "sim/logger_faults.h"
#include "sim/scenario.h"
#include "sim/system_faults.h"
#include "sim/system_scenario.h"

namespace {

// The scenario goes through the file reader; a file in memory spares the disk.
int scenarioFile()
{
    static const int fd = memfd_create("scenario", 0);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536 || scenarioFile() < 0)
        return 0;
    const int fd = scenarioFile();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    nlohmann::json scenario;
    std::string error;
    if (!orb::sim::loadScenarioFile("/proc/self/fd/" + std::to_string(fd), scenario, error))
        return 0;

    std::vector<std::string> faults;
    if (!orb::sim::scenarioFaults(scenario, faults, error))
        return 0;
    std::vector<std::string> linkFaults;
    for (const std::string& f : faults) {
        orb::sim::FaultSpec fault;
        bool mine = false;
        if (!orb::sim::parseLoggerFault(f, fault, mine, error))
            return 0;
        if (!mine)
            linkFaults.push_back(f);
    }
    orb::sim::FaultPlan plan;
    orb::sim::parseFaults(linkFaults, plan, error);

    orb::sim::LoggerModel model;
    orb::sim::buildLoggerModel(scenario, model, error);
    if (scenario.contains("system")) {
        orb::sim::SystemScenario system;
        orb::sim::parseSystemScenario(scenario["system"], system, error);
    }
    return 0;
}
