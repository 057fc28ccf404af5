// The clear-text report: after a read, a worker thread of its own asks the
// system for its component list, settings and alarm links and hands the text
// to the ReportListener section by section, then whole. start/reset/add* are
// called on the user-interface and read worker threads, never during a report.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fieldbus/parameter_record.h"
#include "config/controller_identity.h"
#include "config/report_listener.h"
#include "config/report_outputs.h"
#include "config/report_sensors.h"
#include "config/service_client.h"
#include "platform/thread.h"

namespace orb {

// The computer's local date and time as the controller section prints them.
struct LocalDateTime {
    int year = 1970;
    int month = 1; // 1 to 12
    int day = 1;
    int hour = 0;
    int minute = 0;
};
using DateTimeSource = std::function<LocalDateTime()>;
// The computer's clock, in local time.
LocalDateTime currentLocalDateTime();

// "dd MMM yyyy" with English month abbreviations, and "HH:mm".
std::u16string formatReportDate(const LocalDateTime& when);
std::u16string formatReportTime(const LocalDateTime& when);

namespace report {
// Labels of the controller section's lines; the date and time are when the
// report was made, not part of the configuration.
constexpr char16_t kControllerTypeLabel[] = u"System Controller Type";
constexpr char16_t kSystemDateLabel[] = u"System Date";
constexpr char16_t kSystemTimeLabel[] = u"System Time";
} // namespace report

class ReportGenerator {
public:
    static constexpr int16_t kComponentListService = orb::kComponentListService;
    static constexpr int kComponentIntegers = orb::kComponentIntegers;

    explicit ReportGenerator(ServiceClient& client, DateTimeSource clock = currentLocalDateTime);
    // Stops going through sensors and outputs and waits for the worker
    // (unless called on it); the listener is not called at the end then.
    ~ReportGenerator();
    ReportGenerator(const ReportGenerator&) = delete;
    ReportGenerator& operator=(const ReportGenerator&) = delete;

    void setListener(ReportListener* listener);
    // 1 when the worker was started; 0 when another start holds the lock or a
    // report is still being written.
    int start();
    void reset();
    void addSensorRecord(const ParameterRecord& record);
    void addOutputRecord(const ParameterRecord& record);

    bool running() const { return running_.load(); }
    // Waits without limit for the last worker to end (shut-down and tests);
    // not on the worker itself.
    void waitForWorker();
    // The sensor entries of the last read (prepared once a report has run).
    const std::vector<SensorEntry>& sensorEntries() const { return sensorEntries_; }

private:
    // Passes the report's requests on to the client and notices the first
    // that failed because the link is gone; from then on it refuses every
    // request at once, so the report ends instead of waiting on each.
    class LinkWatch final : public ServiceClient {
    public:
        explicit LinkWatch(ServiceClient& client) : client_(client) {}
        int requestWithReply(const ParameterRecord& request, ParameterRecord& reply, uint32_t timeoutMs) override;
        int requestWithoutReply(const ParameterRecord& request, uint32_t timeoutMs) override;
        void releaseReply(ParameterRecord& reply) override { client_.releaseReply(reply); }
        bool connectionLost() const override { return gone_; }
        void rearm() { gone_ = false; }

    private:
        ServiceClient& client_;
        bool gone_ = false;
    };

    void work();
    bool readComponentList();
    void writeControllerSection(std::u16string& text) const;
    void deliverFragment(const std::u16string& text);

    LinkWatch client_;
    DateTimeSource clock_;
    std::atomic<ReportListener*> listener_{nullptr};
    std::unique_ptr<platform::Thread> thread_;
    std::mutex startLock_;
    std::atomic<bool> running_{false};

    bool controllerValid_ = false;
    ComponentEntry controller_;
    std::vector<ComponentEntry> sensorComponents_;
    std::vector<ComponentEntry> outputComponents_;
    std::vector<SensorEntry> sensorEntries_;
    std::vector<OutputEntry> outputEntries_;
};

} // namespace orb
