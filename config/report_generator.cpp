/*
 * Builds the clear-text report on a worker thread of its own. start launches work, which reads the
 * component list, writes the controller section, then one block per prepared sensor entry and per
 * output entry, then the alarm section. It hands each finished section to the listener as it goes
 * and the whole text at the end. Every request goes through a LinkWatch, which latches a lost
 * connection so later requests fail at once and the report stops. running_ is set by start and
 * cleared by work or the destructor, and startLock_ keeps start and waitForWorker from handling
 * the thread at the same time.
 */
#include "config/report_generator.h"

#include "platform/wall_clock.h"

#include <ctime>
#include <system_error>

#include "config/controller_identity.h"
#include "config/report_reply.h"
#include "config/settings_tree.h"
#include "platform/c_format.h"

namespace orb {

namespace {

using report::kLineEnd;

constexpr char16_t kCommunicationFailure[] = u"Unable to get settings (communication)";

// Month abbreviations of the C locale, whatever the desktop's language.
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

// Splits the platform's wall-clock seconds into local fields with localtime_r; if that fails, the
// default 1970-01-01 00:00 value is returned.
LocalDateTime currentLocalDateTime()
{
    const std::time_t now = static_cast<std::time_t>(platform::wallClockSeconds());
    std::tm local{};
    if (!localtime_r(&now, &local))
        return {};
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

std::u16string formatReportDate(const LocalDateTime& when)
{
    const char* month = when.month >= 1 && when.month <= 12 ? kMonths[when.month - 1] : "???";
    return report::ascii(platform::formatC("%02d %s %04d", when.day, month, when.year));
}

std::u16string formatReportTime(const LocalDateTime& when)
{
    return report::ascii(platform::formatC("%02d:%02d", when.hour, when.minute));
}

// Once gone_ is set, or the client already reports the link lost, nothing is sent: the reply gets
// kConnectionLost and 0 comes back, so callers see an undelivered request. A failed delivery
// latches gone_ only when the reply status says the link was lost or shut down, so other failures
// leave later requests to be tried.
int ReportGenerator::LinkWatch::requestWithReply(const ParameterRecord& request, ParameterRecord& reply,
                                                 uint32_t timeoutMs)
{
    if (gone_ || client_.connectionLost()) {
        gone_ = true;
        reply.status = kConnectionLost;
        return 0;
    }
    const int delivered = client_.requestWithReply(request, reply, timeoutMs);
    if (!delivered && (reply.status == kConnectionLost || reply.status == kShutDown))
        gone_ = true;
    return delivered;
}

// With no reply status to inspect, a failed send latches gone_ only when the underlying client
// itself reports the connection lost.
int ReportGenerator::LinkWatch::requestWithoutReply(const ParameterRecord& request, uint32_t timeoutMs)
{
    if (gone_ || client_.connectionLost()) {
        gone_ = true;
        return 0;
    }
    const int sent = client_.requestWithoutReply(request, timeoutMs);
    if (!sent && client_.connectionLost())
        gone_ = true;
    return sent;
}

// An empty DateTimeSource falls back to currentLocalDateTime, so clock_ can always be called.
ReportGenerator::ReportGenerator(ServiceClient& client, DateTimeSource clock)
    : client_(client), clock_(clock ? std::move(clock) : DateTimeSource(currentLocalDateTime))
{
}

ReportGenerator::~ReportGenerator()
{
    // Clearing running_ first stops the worker's loops at the next entry, and makes work's
    // exchange see false so no completion is delivered.
    running_ = false;
    if (thread_) {
        if (thread_->isCurrent())
            thread_->joinFor(0); // cannot wait for ourselves: let the worker end on its own
        else
            thread_->join();
        thread_.reset();
    }
    listener_ = nullptr;
}

void ReportGenerator::setListener(ReportListener* listener) { listener_ = listener; }

int ReportGenerator::start()
{
    // try_to_lock makes a start that meets a concurrent start or waitForWorker return 0 instead of
    // blocking.
    std::unique_lock<std::mutex> lock(startLock_, std::try_to_lock);
    if (!lock.owns_lock() || running_)
        return 0;
    if (thread_) {
        // A listener starting the next report from inside the last one's
        // completion would wait for itself.
        if (thread_->isCurrent())
            return 0;
        // A previous worker that has finished is joined and released before a new thread replaces
        // it.
        thread_->join();
        thread_.reset();
    }
    // Set before the thread starts so the worker's first running_ check sees true; a throwing or
    // failing thread start rolls both the flag and the thread back.
    running_ = true;
    try {
        thread_ = std::make_unique<platform::Thread>();
        if (thread_->start([this] { work(); }))
            return 1;
    } catch (const std::system_error&) {
    }
    thread_.reset();
    running_ = false;
    return 0;
}

void ReportGenerator::waitForWorker()
{
    // Holding startLock_ while joining keeps start from replacing thread_ meanwhile; on the worker
    // itself it returns without joining.
    std::lock_guard<std::mutex> lock(startLock_);
    if (thread_ && !thread_->isCurrent())
        thread_->join();
}

void ReportGenerator::reset()
{
    controllerValid_ = false;
    controller_ = ComponentEntry{};
    sensorComponents_.clear();
    outputComponents_.clear();
    sensorEntries_.clear();
    outputEntries_.clear();
}

void ReportGenerator::addSensorRecord(const ParameterRecord& record)
{
    SensorEntry entry;
    if (sensorEntryFromRecord(record, entry))
        sensorEntries_.push_back(std::move(entry));
}

void ReportGenerator::addOutputRecord(const ParameterRecord& record) { addOutputEntries(record, outputEntries_); }

void ReportGenerator::deliverFragment(const std::u16string& text)
{
    if (ReportListener* listener = listener_.load())
        listener->onReportFragment(text);
}

void ReportGenerator::work()
{
    std::u16string whole;
    std::u16string section;
    // Clears the latch left by a previous report, so each report tries the link again.
    client_.rearm();
    // A request that failed on a dead connection ends the report: a section
    // written around it would show the missing settings as gaps.
    const auto linkGone = [this] { return client_.connectionLost(); };
    // Without a component list whose first entry is the controller, the whole report is the single
    // failure text and no fragment is sent.
    if (!readComponentList()) {
        whole = kCommunicationFailure;
    } else {
        writeControllerSection(section);
        whole += section;
        deliverFragment(section);

        // Sensors are prepared before the output loop because writeOutputBlock resolves output
        // links against sensorEntries_.
        prepareSensorEntries(sensorEntries_, sensorComponents_);
        for (const SensorEntry& entry : sensorEntries_) {
            if (!running_ || linkGone())
                break;
            section.clear();
            writeSensorBlock(client_, entry, section);
            if (linkGone())
                break;
            whole += section;
            deliverFragment(section);
        }

        prepareOutputEntries(outputEntries_, outputComponents_);
        for (const OutputEntry& entry : outputEntries_) {
            if (!running_ || linkGone())
                break;
            section.clear();
            writeOutputBlock(client_, entry, sensorEntries_, section);
            if (linkGone())
                break;
            whole += section;
            deliverFragment(section);
        }

        if (!linkGone()) {
            section.clear();
            writeAlarmSection(client_, section);
            if (!linkGone()) {
                whole += section;
                deliverFragment(section);
            }
        }
    }
    // The running flag ends here even without a listener, or no later report
    // could ever start; the completion goes only to a listener still waiting.
    ReportListener* listener = listener_.load();
    // exchange both clears the flag and tells whether the destructor cleared it first; in that
    // case the listener hears nothing.
    if (!running_.exchange(false) || !listener)
        return;
    if (linkGone() && listener->onReportFailed())
        return;
    listener->onReportComplete(whole);
}

// Before reading any entry, checks that the reply holds count × kComponentIntegers integers and
// count strings past the count itself. Only the first entry can become the controller. Sensors and
// outputs with negative numbers, and entries of other types, are dropped. The result is true only
// when that first entry was a controller.
bool ReportGenerator::readComponentList()
{
    controllerValid_ = false;
    controller_ = ComponentEntry{};
    sensorComponents_.clear();
    outputComponents_.clear();

    ParameterRecord request{};
    request.object = report::kSystemObject;
    request.service = kComponentListService;
    report::ServiceReply reply(client_);
    if (!reply.send(request))
        return false;
    report::ReplyReader reader(reply.record());
    int32_t count = 0;
    if (!reader.integer(count) || count < 0)
        return false;
    // The product is taken in 64 bits so a huge count cannot overflow past the check.
    if (static_cast<int64_t>(count) * kComponentIntegers > reader.integersLeft() || count > reader.stringsLeft())
        return false;

    for (int32_t k = 0; k < count; ++k) {
        ComponentEntry component;
        readComponentEntry(reader, component);
        if (k == 0 && component.type == ComponentType::Controller) {
            controller_ = std::move(component);
            controllerValid_ = true;
        } else if (component.type == ComponentType::Sensor && component.number >= 0) {
            sensorComponents_.push_back(std::move(component));
        } else if (component.type == ComponentType::Output && component.number >= 0) {
            outputComponents_.push_back(std::move(component));
        }
    }
    return controllerValid_;
}

void ReportGenerator::writeControllerSection(std::u16string& text) const
{
    // The clock is read once so the date and time lines come from the same moment.
    const LocalDateTime now = clock_();
    text += report::kControllerTypeLabel + (u": " + controller_.name) + kLineEnd;
    text += report::ascii("System Controller Serial no.: " + controllerSerialText(controller_.serial));
    text += kLineEnd;
    // The high 16 bits are printed as the major number and the low 16 bits with two digits, so
    // 0x00030005 prints "3.05".
    text += report::ascii(platform::formatC("System Controller Version: %u.%02u", controller_.version >> 16,
                                            controller_.version & 0xFFFFu));
    text += kLineEnd;
    text += report::kSystemDateLabel + (u": " + formatReportDate(now)) + kLineEnd;
    text += report::kSystemTimeLabel + (u": " + formatReportTime(now)) + kLineEnd;
}

} // namespace orb
