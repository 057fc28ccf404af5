// The held configuration (clear text, hexadecimal text, image bytes) and the
// read and write commands with their completion and status states: what the
// configuration view does, without a window, so the GUI and the command line
// share it. Commands and completion run on the front end's thread; the
// TransferCallback and ReportListener operations arrive on worker threads and
// only hand results over through the front end's post function; what the
// report changes in the view and the held text runs through its uiCall.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "config/report_listener.h"
#include "platform/message_sink.h"
#include "setkeep/config_file.h"
#include "setkeep/config_transfer.h"
#include "setkeep/link_control.h"

namespace orb {

class ReportGenerator;

// What a command line tells while a transfer runs; called on the workers.
class TransferProgress {
public:
    virtual void linkUp(const std::string& /*address*/) {}
    // Records read or written so far.
    virtual void recordsDone(bool /*writing*/, int /*count*/) {}
    // One more section of the report has arrived.
    virtual void reportFragment() {}
    virtual ~TransferProgress() = default;
};

// What the session shows: the view's text and the two status panes.
class SessionView {
public:
    virtual void replaceText(const std::u16string& text) = 0;  // caret to the start
    virtual void appendText(const std::u16string& fragment) = 0; // at the end, shown at once
    virtual void setStatus(int pane, const std::u16string& text) = 0;
    virtual void activityStarted() = 0;
    virtual void activityStopped() = 0;
    virtual ~SessionView() = default;
};

class ConfigSession : public TransferCallback, public ReportListener, public RecordSink {
public:
    enum Busy { Idle = 0, Writing = 1, Reading = 2 };
    enum ReadStatus { NoConfiguration = 0, ReadFromSystem = 1, LoadedFromFile = 2, ReadFailed = 3 };
    enum FileStatus { NothingToShow = 0, SavedToFile = 1, WrittenToSystem = 2 };

    // post(success) must deliver onTransferDone(success) on the front end's
    // thread, once, later (a queued event, or a flag the command line waits on).
    ConfigSession(ConfigTransfer& transfer, ReportGenerator& report, LinkControl& link, SessionView& view,
                  MessageSink& messages, std::function<void(bool)> post);

    // Runs a piece of work on the front end's thread and returns when it is
    // done (a blocking queued call in a window). Without one the work runs
    // on the calling thread, which a front end without widgets can allow.
    using UiCall = std::function<void(const std::function<void()>&)>;
    void setUiCall(UiCall call) { uiCall_ = std::move(call); }
    // Queues a piece of work for the front end's thread without waiting (a
    // queued call in a window); without one it runs on the calling thread.
    using UiPost = std::function<void(std::function<void()>)>;
    void setUiPost(UiPost post) { uiPost_ = std::move(post); }
    void setProgress(TransferProgress* progress) { progress_ = progress; }
    // Asked on the front end's thread when a write's file names another
    // controller than the system has (a replacement controller is a real
    // case); true writes anyway. Without one such a write is refused.
    using ControllerQuestion =
        std::function<bool(uint32_t fileSerial, uint32_t systemSerial, const std::string& address)>;
    void setControllerQuestion(ControllerQuestion question) { controllerQuestion_ = std::move(question); }

    void setLanguage(UiLanguage language) { language_ = language; }
    UiLanguage language() const { return language_; }

    // Commands; each does nothing while a transfer runs or when the link
    // does not come up. True when a transfer was started.
    bool readFromSystem();
    bool writeToSystem();
    void onTransferDone(bool success);
    // Ends a running read soon (the connect, the wait for the system and
    // every request); the view keeps what was reported, nothing is held.
    // A write can be cancelled only until its first record goes out.
    void cancel();
    bool canCancel() const
    {
        return !cancelled_ && (busy_ == Reading || (busy_ == Writing && transfer_.cancellable()));
    }
    // The connection is being made (the status names the address).
    bool connecting() const { return connecting_; }

    // File commands' effect on the held configuration and states.
    void configurationLoaded(const std::u16string& clearText, const std::u16string& hexText, const std::u16string& path);
    void configurationSaved(const std::u16string& path);

    // The save and load commands once the user has chosen a path (UTF-8 for
    // the file system, UTF-16 for the status texts): errors are shown through
    // the message sink and leave everything held as it was. True on success.
    bool saveToFile(const std::string& path, const std::u16string& shownPath);
    bool loadFromFile(const std::string& path, const std::u16string& shownPath);

    void refreshStatusTexts();
    // The front end's panes have just been made and are empty.
    void statusPanesEmpty() { status_[0].clear(); status_[1].clear(); }

    int busyState() const { return busy_.load(); }
    int readStatus() const { return readStatus_; }
    int fileStatus() const { return fileStatus_; }
    // Records read or written by the last transfer, and the "host:port" it went to.
    int recordsDone() const { return recordsRead_.load(); }
    const std::string& address() const { return address_; }
    const std::u16string& clearText() const { return clearText_; }
    const std::u16string& hexText() const { return hexText_; }
    const std::vector<uint8_t>& imageBytes() const { return imageBytes_; }
    bool canSaveOrWrite() const { return busy_ == Idle && !clearText_.empty() && !hexText_.empty(); }
    bool canPrint() const { return busy_ == Idle && !clearText_.empty(); }
    // A file may replace the held configuration, and the window may close,
    // only while no transfer owns it.
    bool canLoad() const { return busy_ == Idle; }
    // A configuration is held to compare a file with.
    bool canCompare() const { return canSaveOrWrite(); }
    bool canClose() const { return busy_ == Idle; }

    // Caption and note of the failure boxes, in the session's language.
    std::u16string readFailedCaption() const;
    std::u16string writeFailedCaption() const;
    std::u16string failureNote() const;

    // TransferCallback (worker threads)
    void onRecordDone(int count) override;
    void onWriteFailed() override;
    void onWriteDone() override;
    void onReadFailed() override;
    void onImageRead(const uint8_t* bytes, size_t length) override;
    // ReportListener (report thread)
    void onReportComplete(const std::u16string& text) override;
    void onReportFragment(const std::u16string& text) override;
    // The connection went (or the read was cancelled) while the report asked
    // for its settings: the read has failed.
    bool onReportFailed() override;
    // RecordSink: the read's sensor and output records go on to the report
    void addSensorRecord(const ParameterRecord& record) override;
    void addOutputRecord(const ParameterRecord& record) override;

private:
    void onUiThread(const std::function<void()>& work);
    void uiPost(std::function<void()> work);
    // Every status text goes through here, so a failed connect can put the
    // texts of before back.
    void showStatus(int pane, const std::u16string& text);
    // The status while connecting, on the front end's thread.
    void beginConnecting(const std::string& host);
    // The transfer worker's first step: connect and start the stack.
    bool bringUp(const std::string& host);
    // "ORB: host:port" for the failure boxes, on lines of its own.
    std::u16string addressLine() const;
    // Transfer worker: whether a write goes on when the file's controller
    // is not the system's.
    bool sameControllerOrConfirmed(uint32_t fileSerial, uint32_t systemSerial);
    // Shows the file error box unless the file command succeeded.
    bool fileDone(ConfigFileResult result, const std::u16string& shownPath);

    ConfigTransfer& transfer_;
    ReportGenerator& report_;
    LinkControl& link_;
    SessionView& view_;
    MessageSink& messages_;
    std::function<void(bool)> post_;
    UiCall uiCall_;
    UiPost uiPost_;
    TransferProgress* progress_ = nullptr;
    ControllerQuestion controllerQuestion_;
    UiLanguage language_ = UiLanguage::English;

    // Set by the worker's bring-up, read on the front end's thread at the end.
    std::mutex workerMutex_;
    bool linkUp_ = false;
    ConnectFailureText connectFailure_;
    std::atomic<bool> connecting_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> reportLost_{false};
    std::atomic<int> recordsRead_{0};
    std::atomic<bool> countPosted_{false};
    std::string address_;
    std::u16string status_[2];
    std::u16string keptStatus_[2];
    std::u16string keptClearText_;
    std::u16string keptHexText_;

    std::atomic<int> busy_{Idle};
    int readStatus_ = NoConfiguration;
    int fileStatus_ = NothingToShow;
    std::u16string loadedPath_;
    std::u16string savedPath_;
    std::u16string clearText_;
    std::u16string hexText_;
    std::vector<uint8_t> imageBytes_;
};

// The report's whole text as the view keeps it: white space trimmed at both
// ends and every line end exactly "\r\n" (the report's lines already end in
// "\r\n", so a bare "\n" is widened but "\r\n" is never doubled).
std::u16string clearTextFromReport(const std::u16string& report);

} // namespace orb
