/*
 * Runs the dialog's connection, listing, download and restart as jobs on one worker thread: begin
 * starts a job, the worker calls jobDone when the body returns, and finishJob on the front end's
 * thread joins it and applies the result. While a job runs, session_.sink points at a WorkerSink
 * that routes messages through SessionEvents; finishJob restores the window's sink. The phase
 * decides which job may begin and which controls are enabled. Quit and the destructor end a
 * running job by setting cancel_, cancelling a connect and setting the transport's stop event.
 */
#include "tracepull/dialog_session.h"

#include <sys/stat.h>
#include "link/address_history.h"
#include "platform/wall_clock.h"
#include "tracepull/logger_connection.h"
#include "tracepull/settings.h"

namespace orb {
namespace {
constexpr char kPathSeparator = '/';
}

// The worker's messages go to the front end's thread, never to a window
// from here; after Quit nobody is there to read them.
class DialogSession::WorkerSink final : public MessageSink {
public:
    WorkerSink(SessionEvents& events, const std::atomic<bool>& cancelled) : events_(events), cancelled_(cancelled) {}
    void showMessage(MessageIcon icon, const std::u16string& caption, const std::u16string& text) override
    {
        // The flag is read at each message, so one raised after quit or destruction has begun is
        // dropped.
        if (!cancelled_)
            events_.message(icon, caption, text);
    }

private:
    SessionEvents& events_;
    const std::atomic<bool>& cancelled_;
};

// The run's callback on the worker: progress becomes copies of the row's
// text; the run's start takes the settings from the controls.
class DialogSession::WorkerCallback final : public DownloadCallback {
public:
    WorkerCallback(DialogSession& session, SessionEvents& events, long radioValue)
        : session_(session), events_(events), radioValue_(radioValue)
    {
    }
    std::time_t currentTime() override { return static_cast<std::time_t>(platform::wallClockSeconds()); }
    // The separator and the stored folder change only when the run reports its start with a
    // folder, so a run that stops before that leaves both as they were.
    void runStarting(const std::string& folder) override
    {
        // No other thread touches the profile or the setting while a job runs.
        session_.decSeparator_ = radioValue_;
        writeTransferFolder(session_.profile_, folder);
        session_.jobFolder_ = folder;
    }
    void rowChanged(std::size_t row) override
    {
        // A row index beyond the current list is ignored.
        if (row < session_.list_.rows.size())
            events_.rowProgress(row, session_.list_.rows[row].column(SensorColumn::Values));
    }

private:
    DialogSession& session_;
    SessionEvents& events_;
    long radioValue_;
};

// The session starts with the window's sink and watches cancel_, so exchanges can see a
// cancellation.
DialogSession::DialogSession(ProfileStore& profile, MessageSink& sink) : profile_(profile), sink_(sink)
{
    session_.sink = &sink_;
    session_.cancelled = &cancel_;
}

DialogSession::~DialogSession()
{
    // Same steps as quit, then a join, so that the worker never outlives the members its body uses
    // through this.
    if (worker_.started()) {
        cancel_ = true;
        transport_.cancelConnect();
        transport_.stopEvent().set();
        worker_.join();
    }
    disconnect();
}

void DialogSession::open(const DialogEnvironment& env)
{
    language_ = readLanguageSetting(profile_, defaultLanguageSetting(env.userLanguageIsGerman));
    session_.language = uiLanguage(language_);
    defaultFolder_ = defaultTransferFolder(env.workingDirectory);
    // Created at every start, whatever folder is stored; an existing one is fine.
    ::mkdir(defaultFolder_.c_str(), 0777);
    folder_ = readTransferFolder(profile_, defaultFolder_);
    decSeparator_ = readDecSeparatorSetting(profile_, env.localeDecimalComma ? kDecimalComma : kDecimalPoint);
}

void DialogSession::setLanguageSetting(long value)
{
    // Any value other than kLanguageGerman is taken as English.
    language_ = value == kLanguageGerman ? kLanguageGerman : kLanguageEnglish;
    session_.language = uiLanguage(language_);
}

std::vector<std::string> DialogSession::addressHistory() const { return readAddressHistory(profile_); }

bool DialogSession::begin(Job job, SessionEvents& events, std::function<void()> body)
{
    // One job at a time, and none once closing.
    if (job_ != Job::None || phase_ == DialogPhase::Closing)
        return false;
    job_ = job;
    jobSucceeded_ = false;
    workerSink_ = std::make_unique<WorkerSink>(events, cancel_);
    // The sink is swapped before the worker starts, so every message of the job goes through
    // events; events must stay alive until finishJob.
    session_.sink = workerSink_.get();
    session_.waiting = [this, &events](Waiting what, const std::string& sensor) {
        events.status(waitingText(session_.language, what, session_.peer, sensor));
    };
    worker_.start([body = std::move(body), &events] {
        body();
        events.jobDone();
    });
    return true;
}

bool DialogSession::beginStartUp(const std::string& hostText, SessionEvents& events)
{
    if (phase_ != DialogPhase::Starting)
        return false;
    // A retry after a failed start-up drops any old connection first; allowConnect comes before
    // the worker connects.
    disconnect();
    transport_.allowConnect();
    session_.peer = addressText(hostText, kLoggerPort);
    events.status(waitingText(session_.language, Waiting::Connecting, session_.peer));
    return begin(Job::StartUp, events, [this, hostText, &events] {
        port_ = connectLogger(transport_, hostText, kLoggerPort, profile_, *session_.sink, session_.language);
        // On failure or cancel jobSucceeded_ stays false, so finishJob disconnects and the phase
        // stays Starting, ready for another try.
        if (!port_ || session_.isCancelled())
            return;
        session_.port = port_.get();
        events.status(waitingText(session_.language, Waiting::SensorList, session_.peer));
        list_.rows.clear();
        jobSucceeded_ = listSensors(session_, list_);
    });
}

bool DialogSession::beginDownload(const std::string& folderText, long radioValue, SessionEvents& events)
{
    if (phase_ != DialogPhase::Ready)
        return false;
    phase_ = DialogPhase::Busy;
    // Cleared so that finishJob keeps folder_ unless this run reaches runStarting.
    jobFolder_.clear();
    lastDownload_ = {};
    const DownloadSettings settings{folderText, radioValue == kDecimalComma};
    return begin(Job::Download, events, [this, settings, radioValue, &events] {
        WorkerCallback callback(*this, events, radioValue);
        // One transfer state per run: labels never carry into the next one.
        TransferState state;
        lastDownload_ = runDownload(session_, list_, state, settings, callback);
    });
}

bool DialogSession::beginRestart(SessionEvents& events)
{
    if (restartRequested() != RestartStep::AskFirst)
        return false;
    phase_ = DialogPhase::Busy;
    // The selected numbers are copied here, on the front end's thread, before the worker takes
    // over the list.
    std::vector<uint8_t> numbers;
    for (const SensorRow& row : list_.rows)
        if (row.selected)
            numbers.push_back(row.sensorNumber);
    return begin(Job::Restart, events, [this, numbers] {
        // Refusals carry their own message; the list shows what is left either way.
        restartLogging(session_, numbers);
        list_.rows.clear();
        if (!session_.isCancelled())
            listSensors(session_, list_);
    });
}

Job DialogSession::finishJob()
{
    const Job job = job_;
    if (job == Job::None)
        return job;
    // The join comes first, so what the worker wrote to jobSucceeded_, list_, lastDownload_ and
    // jobFolder_ is seen complete.
    worker_.join();
    job_ = Job::None;
    session_.sink = &sink_;
    session_.waiting = nullptr;
    workerSink_.reset();
    // Quit returned false earlier; the settings are written here instead, and the front end closes
    // the window.
    if (phase_ == DialogPhase::Closing) {
        disconnect();
        writeQuitSettings();
        return job;
    }
    switch (job) {
    case Job::StartUp:
        // Example: a failed start-up leaves listed_ false and the phase Starting, so only Browse,
        // the separator and Quit are usable.
        listed_ = jobSucceeded_;
        if (listed_)
            phase_ = DialogPhase::Ready;
        else
            disconnect();
        break;
    case Job::Download:
        if (!jobFolder_.empty())
            folder_ = jobFolder_;
        phase_ = DialogPhase::Ready;
        break;
    case Job::Restart:
    case Job::None:
        phase_ = DialogPhase::Ready;
        break;
    }
    return job;
}

ControlStates DialogSession::controls() const
{
    ControlStates c;
    switch (phase_) {
    case DialogPhase::Starting:
        c.browse = c.separator = true;
        break;
    case DialogPhase::Ready:
        c.startTransfer = c.restartLogging = c.restartVisible = c.browse = c.separator = c.chart = true;
        break;
    // Only Quit (true by default) stays usable; the restart button stays shown once a list has
    // succeeded.
    case DialogPhase::Busy:
    case DialogPhase::Closing:
        c.restartVisible = listed_;
        break;
    }
    return c;
}

std::vector<std::string> DialogSession::chartFiles(const std::string& folderText) const
{
    std::vector<std::string> files;
    // The worker owns the list while a job runs, so nothing is offered then.
    if (jobRunning())
        return files;
    std::vector<SensorModel> sensors;
    for (const SensorRow& row : list_.rows)
        if (row.selected)
            sensors.push_back({row.sensorNumber, row.column(SensorColumn::Model)});
    if (sensors.empty())
        return files;
    // Sensors with no file in the folder give empty paths, which are dropped.
    for (std::string& path : newestDownloads(folderText, sensors))
        if (!path.empty())
            files.push_back(std::move(path));
    return files;
}

bool DialogSession::anySelected() const
{
    for (const SensorRow& row : list_.rows)
        if (row.selected)
            return true;
    return false;
}

RestartStep DialogSession::restartRequested() const
{
    // AskFirst needs the Ready phase, no job and at least one selected row.
    return phase_ == DialogPhase::Ready && job_ == Job::None && anySelected() ? RestartStep::AskFirst
                                                                              : RestartStep::NothingSelected;
}

bool DialogSession::quit()
{
    // The phase is set first, so no new job can begin and finishJob knows to close.
    phase_ = DialogPhase::Closing;
    if (job_ != Job::None) {
        // The worker's wait ends at once; it returns what it has, and
        // finishJob closes the connection and writes the settings.
        cancel_ = true;
        transport_.cancelConnect(); // a connect in progress ends at once too
        transport_.stopEvent().set();
        return false;
    }
    disconnect();
    writeQuitSettings();
    return true;
}

void DialogSession::writeQuitSettings()
{
    writeLanguageSetting(profile_, language_);
    writeDecSeparatorSetting(profile_, decSeparator_);
}

void DialogSession::disconnect()
{
    // The session's pointer is cleared before the port is destroyed; the transport is disconnected
    // only when there was a port.
    session_.port = nullptr;
    if (port_) {
        port_.reset();
        transport_.disconnect();
    }
}

std::string folderForPicker(std::string folderText)
{
    // Example: "/data/logs//" becomes "/data/logs"; "/" alone becomes "".
    while (!folderText.empty() && folderText.back() == kPathSeparator)
        folderText.pop_back();
    return folderText;
}

std::string folderAfterPicker(const std::string& folderText, const std::string& chosen)
{
    // An empty choice keeps the old text; either way it ends with one separator, e.g. "a/b//" and
    // "" give "a/b" with one separator added.
    return withFinalSeparator(chosen.empty() ? folderForPicker(folderText) : chosen);
}

} // namespace orb
