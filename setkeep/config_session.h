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

namespace orb {

class ReportGenerator;

// Brings the link and the stack up and down around each transfer.
class LinkControl {
public:
    virtual bool startLink() = 0; // false: not connected, nothing started
    virtual void startStackThread() = 0;
    virtual void stopStackThread() = 0;
    virtual ~LinkControl() = default;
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

    void setLanguage(UiLanguage language) { language_ = language; }
    UiLanguage language() const { return language_; }

    // Commands; each does nothing while a transfer runs or when the link
    // does not come up. True when a transfer was started.
    bool readFromSystem();
    bool writeToSystem();
    void onTransferDone(bool success);

    // File commands' effect on the held configuration and states.
    void configurationLoaded(const std::u16string& clearText, const std::u16string& hexText, const std::u16string& path);
    void configurationSaved(const std::u16string& path);

    // The save and load commands once the user has chosen a path (UTF-8 for
    // the file system, UTF-16 for the status texts): errors are shown through
    // the message sink and leave everything held as it was. True on success.
    bool saveToFile(const std::string& path, const std::u16string& shownPath);
    bool loadFromFile(const std::string& path, const std::u16string& shownPath);

    void refreshStatusTexts();

    int busyState() const { return busy_.load(); }
    int readStatus() const { return readStatus_; }
    int fileStatus() const { return fileStatus_; }
    const std::u16string& clearText() const { return clearText_; }
    const std::u16string& hexText() const { return hexText_; }
    const std::vector<uint8_t>& imageBytes() const { return imageBytes_; }
    bool canSaveOrWrite() const { return busy_ == Idle && !clearText_.empty() && !hexText_.empty(); }
    bool canPrint() const { return busy_ == Idle && !clearText_.empty(); }
    // A file may replace the held configuration, and the window may close,
    // only while no transfer owns it.
    bool canLoad() const { return busy_ == Idle; }
    bool canClose() const { return busy_ == Idle; }

    // Caption and note of the failure boxes, in the session's language.
    std::u16string readFailedCaption() const;
    std::u16string writeFailedCaption() const;
    std::u16string failureNote() const;

    // TransferCallback (worker threads)
    void onWriteFailed() override;
    void onWriteDone() override;
    void onReadFailed() override;
    void onImageRead(const uint8_t* bytes, size_t length) override;
    // ReportListener (report thread)
    void onReportComplete(const std::u16string& text) override;
    void onReportFragment(const std::u16string& text) override;
    // RecordSink: the read's sensor and output records go on to the report
    void addSensorRecord(const ParameterRecord& record) override;
    void addOutputRecord(const ParameterRecord& record) override;

private:
    bool german() const { return language_ == UiLanguage::German; }
    void onUiThread(const std::function<void()>& work);
    // Shows the file error box unless the file command succeeded.
    bool fileDone(ConfigFileResult result, const std::u16string& shownPath);

    ConfigTransfer& transfer_;
    ReportGenerator& report_;
    LinkControl& link_;
    SessionView& view_;
    MessageSink& messages_;
    std::function<void(bool)> post_;
    UiCall uiCall_;
    UiLanguage language_ = UiLanguage::English;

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
