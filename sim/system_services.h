// The configuration services of the simulated system: 302 (configuration
// records by cursor), 303 (write them back; journalled), 280 (component
// list), 610 (settings pages), 640/810 (output channel settings), 312
// (alarm links), with the service faults of the fault plan. One instance per
// link port, shared by its connections (calls are serialised); answers are
// returned by value.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/bus_serving.h"
#include "sim/system_faults.h"
#include "sim/system_record.h"
#include "sim/system_scenario.h"

namespace orb::sim {

namespace Service {
constexpr uint16_t ComponentList = 280;
constexpr uint16_t ReadConfiguration = 302;
constexpr uint16_t WriteConfiguration = 303;
constexpr uint16_t AlarmLinks = 312;
constexpr uint16_t SettingsPage = 610;
constexpr uint16_t ChannelSettings = 640;
constexpr uint16_t SelectChannel = 810;
} // namespace Service

// Second integer of the request for settings page 0.
constexpr int32_t kRootPageTag = 131083;

// Journal lines: one upper-case hex line per accepted 303 record (the
// record's encoded bytes as received), "END" for each end mark.
constexpr const char* kJournalEndMark = "END";

class SystemServices final : public ServiceHandler {
public:
    SystemServices(SystemScenario scenario, FaultPlan faults);
    ~SystemServices();
    SystemServices(const SystemServices&) = delete;
    SystemServices& operator=(const SystemServices&) = delete;

    // Truncates and opens the journal; false when it cannot be written.
    bool openJournal(const std::string& path);

    ServiceAnswer handle(const ServiceRequest& request) override;

    const SystemScenario& scenario() const { return scenario_; }
    // The configuration records as service 302 hands them out.
    std::vector<SimRecord> configuration() const;
    // The lists of the last accepted 810 request (tests).
    SimRecord lastChannelSelection() const;

private:
    ServiceAnswer readConfiguration(const ServiceRequest& r);
    ServiceAnswer writeConfiguration(const ServiceRequest& r);
    ServiceAnswer componentList(const ServiceRequest& r);
    ServiceAnswer settingsPage(const ServiceRequest& r);
    ServiceAnswer channelSettings(const ServiceRequest& r);
    ServiceAnswer selectChannel(const ServiceRequest& r);
    ServiceAnswer alarmLinks(const ServiceRequest& r);

    const Output* outputAt(uint16_t object) const;
    const MenuPages* menuAt(uint16_t object) const;
    void journal(const std::string& line);

    SystemScenario scenario_;
    FaultPlan faults_;
    mutable std::mutex mutex_;
    std::vector<SimRecord> records_;
    std::vector<SimRecord> written_;
    int writeEntries_ = 0;
    bool writeRefused_ = false;
    std::map<uint16_t, int> requestCounts_;
    std::map<uint16_t, std::size_t> selectedChannel_;
    SimRecord lastSelection_;
    std::FILE* journal_ = nullptr;
};

// The configuration records of a scenario in 302 order: sensors, then outputs.
std::vector<SimRecord> configurationRecords(const SystemScenario& s);

} // namespace orb::sim
