// What the download dialog decides, without a window: the settings it reads
// at opening and writes at quit, the one connection, the sensor list, which
// controls are usable in each phase, the folder text around Browse, the
// restart of logging and quitting while a download runs. Runs on the
// user-interface thread; the front end owns the session and draws from it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "link/tcp_message_transport.h"
#include "platform/message_sink.h"
#include "platform/profile_store.h"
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
    bool quit = true;
};

struct DialogEnvironment {
    std::string workingDirectory;
    bool userLanguageIsGerman = false;
    bool localeDecimalComma = false;
};

enum class RestartStep : uint8_t { NothingSelected = 0, AskFirst = 1 };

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
    // False (with the connection message) when the address cannot be reached.
    bool connect(const std::string& hostText);
    bool connected() const { return port_ != nullptr; }
    // The start-up list; false ends the program.
    bool listAtStart();

    DialogPhase phase() const { return phase_; }
    ControlStates controls() const;

    SensorList& list() { return list_; }
    const SensorList& list() const { return list_; }
    bool anySelected() const;

    // The run behind "Start transfer"; radioValue is what the radio buttons
    // show, taken as the separator setting once the folder is there.
    DownloadResult download(const std::string& folderText, long radioValue, DownloadCallback& callback);

    // "Restart Logging": nothing to do without a selection, else ask first.
    RestartStep restartRequested() const;
    // After Yes: restarts the selected sensors and rebuilds the list;
    // controlsChanged runs once the controls are to be shown disabled.
    void restartSelected(const std::function<void()>& controlsChanged);

    // Ends the connection and writes "Language" and "DecSeperator". True
    // when the window may close now; false while a run is still unwinding
    // (its further requests fail at once), then the window closes when the
    // run returns and phase() is Closing.
    bool quit();

    // Direct access for tests of the exchanges.
    LoggerSession& loggerSession() { return session_; }

private:
    void disconnect();

    ProfileStore& profile_;
    MessageSink& sink_;
    TcpMessageTransport transport_{true};
    std::unique_ptr<MessagePort> port_;
    LoggerSession session_;
    TransferState transfer_;
    SensorList list_;
    DialogPhase phase_ = DialogPhase::Starting;
    bool listed_ = false;  // the start-up list succeeded once
    bool running_ = false; // a download or restart is on the stack
    long language_ = 1;
    long decSeparator_ = 0;
    std::string folder_;
    std::string defaultFolder_;
};

// Browse: the folder the picker opens with (final separators dropped), and
// the text put back afterwards (chosen folder or the old text, with one
// final separator).
std::string folderForPicker(std::string folderText);
std::string folderAfterPicker(const std::string& folderText, const std::string& chosen);

} // namespace orb
