// What the download dialog decides, without a window: the settings it reads
// at opening and writes at quit, the one connection, the sensor list, which
// controls are usable in each phase, the folder text around Browse, the
// restart of logging and quitting while a download runs. Called on the
// user-interface thread; connecting, listing, downloading and restarting run
// on the session's worker thread. The front end owns the session and draws
// from it.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "link/tcp_message_transport.h"
#include "platform/message_sink.h"
#include "platform/profile_store.h"
#include "platform/thread.h"
#include "tracepull/download_run.h"
#include "tracepull/logger_client.h"
#include "tracepull/sensor_list.h"

namespace orb {

enum class DialogPhase : uint8_t {
    Starting = 0,  // dialog open, start-up not finished
    Ready = 1,     // listed: every control usable
    Busy = 2,      // downloading or restarting
    Closing = 3,   // quit; the window closes as soon as nothing runs
};

// Which controls the window enables (and shows) in a phase.
struct ControlStates {
    bool startTransfer = false;
    bool restartLogging = false;
    bool restartVisible = false;
    bool browse = false;
    bool separator = false; // both radio buttons
    bool chart = false;     // when a selected sensor has a file, too (chartFiles)
    bool quit = true;
};

struct DialogEnvironment {
    std::string workingDirectory;
    bool userLanguageIsGerman = false;
    bool localeDecimalComma = false;
};

enum class RestartStep : uint8_t { NothingSelected = 0, AskFirst = 1 };

// What the worker reports while a job runs. Called on the worker thread;
// the front end hands each call over to its own thread and applies it there.
class SessionEvents {
public:
    virtual ~SessionEvents() = default;
    // What the tool is waiting for; empty when nothing is slow.
    virtual void status(const std::u16string& text) = 0;
    // The new "Number of values" text of a row.
    virtual void rowProgress(std::size_t row, const std::string& valuesText) = 0;
    virtual void message(MessageIcon icon, const std::u16string& caption, const std::u16string& text) = 0;
    // The job has returned: the front end calls finishJob.
    virtual void jobDone() = 0;
};

enum class Job : uint8_t { None = 0, StartUp = 1, Download = 2, Restart = 3 };

class DialogSession {
public:
    DialogSession(ProfileStore& profile, MessageSink& sink);
    ~DialogSession();
    DialogSession(const DialogSession&) = delete;
    DialogSession& operator=(const DialogSession&) = delete;

    // Opening: creates the default folder (every start) and reads the
    // language, the folder and the decimal separator.
    void open(const DialogEnvironment& env);

    long languageSetting() const { return language_; }
    UiLanguage language() const { return session_.language; }
    void setLanguageSetting(long value);
    long decSeparatorSetting() const { return decSeparator_; }
    const std::string& folder() const { return folder_; }
    const std::string& defaultFolder() const { return defaultFolder_; }

    // The address history the address dialog offers, newest first.
    std::vector<std::string> addressHistory() const;
    bool connected() const { return port_ != nullptr; }

    // The jobs run on the session's worker, one at a time, so that the
    // window never waits on the network; `events` hears from them. False
    // when another job still runs or the phase does not allow it.
    // Start-up: connect (with the connection message on failure), then list.
    bool beginStartUp(const std::string& hostText, SessionEvents& events);
    // "Start transfer"; radioValue is what the radio buttons show, taken as
    // the separator setting once the folder is there.
    bool beginDownload(const std::string& folderText, long radioValue, SessionEvents& events);
    // "Restart Logging" after Yes: restarts the selected sensors, rebuilds the list.
    bool beginRestart(SessionEvents& events);
    // After jobDone, on the front end's thread: joins the worker and takes
    // its result. Returns the job that ended; the phase tells what follows
    // (Ready, or Closing when the window is to close).
    Job finishJob();
    bool jobRunning() const { return job_ != Job::None; }
    const DownloadResult& lastDownload() const { return lastDownload_; }

    DialogPhase phase() const { return phase_; }
    ControlStates controls() const;

    // Only while no job runs: the worker owns the list while one does.
    SensorList& list() { return list_; }
    const SensorList& list() const { return list_; }
    bool anySelected() const;

    // "Chart": the newest downloaded file of each selected sensor in the
    // folder the field names; the button is enabled when there is one.
    std::vector<std::string> chartFiles(const std::string& folderText) const;

    // "Restart Logging": nothing to do without a selection, else ask first.
    RestartStep restartRequested() const;

    // Quit: ends the connection and writes "Language" and "DecSeperator".
    // True when the window may close now. While a job runs it is cancelled
    // and its wait ended by failing the connection at once; the settings are
    // written and the window closes in finishJob (phase Closing).
    bool quit();

    // Direct access for tests of the exchanges.
    LoggerSession& loggerSession() { return session_; }

private:
    class WorkerCallback;
    class WorkerSink;
    bool begin(Job job, SessionEvents& events, std::function<void()> body);
    void disconnect();
    void writeQuitSettings();

    ProfileStore& profile_;
    MessageSink& sink_;
    TcpMessageTransport transport_{true};
    std::unique_ptr<MessagePort> port_;
    LoggerSession session_;
    SensorList list_;
    DialogPhase phase_ = DialogPhase::Starting;
    bool listed_ = false; // the start-up list succeeded once
    long language_ = 1;
    long decSeparator_ = 0;
    std::string folder_;
    std::string defaultFolder_;

    // The worker and what its job hands back (read after the join).
    platform::Thread worker_;
    Job job_ = Job::None;
    std::atomic<bool> cancel_{false};
    std::unique_ptr<MessageSink> workerSink_;
    bool jobSucceeded_ = false;
    DownloadResult lastDownload_;
    std::string jobFolder_; // the folder of a download that started
};

// Browse: the folder the picker opens with (final separators dropped), and
// the text put back afterwards (chosen folder or the old text, with one
// final separator).
std::string folderForPicker(std::string folderText);
std::string folderAfterPicker(const std::string& folderText, const std::string& chosen);

} // namespace orb
