/*
 * Holds one configuration as clear text, hexadecimal text and image bytes, and runs reads from and
 * writes to the system around it. A command on the front end's thread checks busy_, asks the link
 * for an address, shows a connecting status and starts the transfer with bringUp as the worker's
 * first step. Transfer and report callbacks arrive on worker threads and either hand work to the
 * front end through uiPost or onUiThread, or end the transfer through post_. post_ leads to
 * onTransferDone, the one place where a transfer's outcome becomes held text, status texts and
 * error boxes and busy_ returns to Idle. File load and save reuse the config file functions and
 * change the held text only while Idle.
 */
#include "setkeep/config_session.h"

#include "config/controller_identity.h"
#include "config/report_generator.h"
#include "setkeep/config_file.h"
#include "setkeep/texts.h"

namespace orb {

namespace {

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

} // namespace

// Trims ASCII white space at both ends, then puts "\r" before each "\n" that lacks one: "
// a\nb\r\n" becomes "a\r\nb".
std::u16string clearTextFromReport(const std::u16string& report)
{
    size_t begin = 0, end = report.size();
    while (begin < end && isSpace(report[begin]))
        ++begin;
    while (end > begin && isSpace(report[end - 1]))
        --end;
    std::u16string out;
    // Reserves one extra character per sixteen for the added carriage returns.
    out.reserve(end - begin + (end - begin) / 16);
    for (size_t i = begin; i < end; ++i) {
        const char16_t c = report[i];
        if (c == u'\n' && (i == begin || report[i - 1] != u'\r'))
            out += u'\r';
        out += c;
    }
    return out;
}

ConfigSession::ConfigSession(ConfigTransfer& transfer, ReportGenerator& report, LinkControl& link, SessionView& view,
                             MessageSink& messages, std::function<void(bool)> post)
    : transfer_(transfer), report_(report), link_(link), view_(view), messages_(messages), post_(std::move(post))
{
}

bool ConfigSession::readFromSystem()
{
    if (busy_ != Idle)
        return false;
    std::string host;
    if (!link_.askAddress(host))
        return false;
    // busy_ is set before beginConnecting, which picks the status pane from it: pane 0 for a read.
    busy_ = Reading;
    beginConnecting(host);
    // The held configuration goes with the read; it comes back when the
    // connection is not made, as if the read had never been asked for.
    keptClearText_ = std::move(clearText_);
    // onTransferDone moves these back when linkUp_ is still false, so a failed connect leaves the
    // held configuration as it was.
    keptHexText_ = std::move(hexText_);
    clearText_.clear();
    hexText_.clear();
    imageBytes_.clear();
    report_.reset();
    transfer_.setCallback(this);
    transfer_.setReportSink(this);
    // A transfer that cannot start still gets its one completion through post_; since the link
    // never came up, that completion restores the kept text and statuses.
    if (!transfer_.startRead([this, host] { return bringUp(host); }))
        post_(false);
    return true;
}

bool ConfigSession::writeToSystem()
{
    if (busy_ != Idle)
        return false;
    std::string host;
    if (!link_.askAddress(host))
        return false;
    busy_ = Writing;
    beginConnecting(host);
    // The image is rebuilt from the held hexadecimal text at each write; startWrite receives a
    // pointer into imageBytes_, which stays unchanged until the next command.
    imageBytes_ = imageFromHexText(hexText_);
    recordsRead_ = 0;
    transfer_.setCallback(this);
    // A file that names no controller is written as it is.
    ConfigTransfer::ControllerCheck check;
    uint32_t fileSerial = 0;
    if (controllerSerialInReport(clearText_, fileSerial))
        check = [this, fileSerial](uint32_t systemSerial) { return sameControllerOrConfirmed(fileSerial, systemSerial); };
    if (!transfer_.startWrite(imageBytes_.data(), imageBytes_.size(), [this, host] { return bringUp(host); },
                              std::move(check)))
        post_(false);
    return true;
}

bool ConfigSession::sameControllerOrConfirmed(uint32_t fileSerial, uint32_t systemSerial)
{
    if (fileSerial == systemSerial)
        return true;
    bool confirmed = false;
    // The capture by reference works because onUiThread returns only after the work has run; the
    // transfer worker waits for the answer.
    onUiThread([&] { confirmed = controllerQuestion_ && controllerQuestion_(fileSerial, systemSerial, address_); });
    return confirmed;
}

void ConfigSession::beginConnecting(const std::string& host)
{
    cancelled_ = false;
    reportLost_ = false;
    linkUp_ = false;
    connectFailure_ = {};
    connecting_ = true;
    // Both statuses are saved before the connecting text replaces one of them, so onTransferDone
    // can put them back if the link never comes up.
    keptStatus_[0] = status_[0];
    keptStatus_[1] = status_[1];
    address_ = link_.addressShown(host);
    const std::u16string shown(address_.begin(), address_.end());
    showStatus(busy_ == Reading ? 0 : 1, uiText(UiText::Connecting, language_, shown));
    view_.activityStarted();
}

bool ConfigSession::bringUp(const std::string& host)
{
    ConnectFailureText failure;
    // Runs on the transfer worker. The failure text is stored under workerMutex_ because
    // onTransferDone reads and moves it on the front end's thread.
    if (!link_.startLink(host, failure)) {
        std::lock_guard<std::mutex> lock(workerMutex_);
        connectFailure_ = std::move(failure);
        return false;
    }
    link_.startStackThread();
    {
        std::lock_guard<std::mutex> lock(workerMutex_);
        // linkUp_ tells onTransferDone whether anything reached the system; it is set only after
        // startLink succeeded and the stack thread was started.
        linkUp_ = true;
    }
    if (progress_)
        progress_->linkUp(address_);
    // The window shows the connected state; posted before any result, so
    // it never arrives after the transfer's end.
    uiPost([this] {
        // Once onTransferDone has cleared connecting_, these statuses would overwrite its final
        // ones, so the posted work then does nothing.
        if (!connecting_)
            return;
        connecting_ = false;
        if (busy_ == Reading) {
            // A read emptied clearText_ at its start, so this clears the view before report
            // fragments are appended.
            view_.replaceText(clearText_);
            showStatus(0, uiText(UiText::ReadingFromSystem, language_));
            // Until the first record, the system has to take the tool in.
            const std::u16string shown(address_.begin(), address_.end());
            showStatus(1, uiText(UiText::WaitingFor, language_, shown));
        } else if (busy_ == Writing) {
            showStatus(1, uiText(UiText::WritingToSystem, language_));
        }
    });
    return true;
}

void ConfigSession::cancel()
{
    // A write is never cut short once its records go out: a half-written
    // system is worse than a slow one. Before that nothing has changed.
    if (busy_ == Idle || cancelled_ || !transfer_.cancel())
        return;
    // Reached only when the transfer accepted the cancel. Setting the flag makes a second call
    // return early, and onTransferDone later reads it to choose the cancelled texts and hold back
    // error boxes.
    cancelled_ = true;
    if (busy_ == Reading)
        showStatus(0, uiText(UiText::CancellingRead, language_));
    else
        showStatus(1, uiText(UiText::CancellingWrite, language_));
    link_.abort();
}

void ConfigSession::onTransferDone(bool success)
{
    // One completion per transfer: a stray second one must not stop a stack
    // that is no longer running or show a second failure box.
    if (busy_ == Idle)
        return;
    bool linkUp = false;
    ConnectFailureText connectFailure;
    {
        std::lock_guard<std::mutex> lock(workerMutex_);
        linkUp = linkUp_;
        // The failure text is moved out under the lock, so it is shown at most once.
        connectFailure = std::move(connectFailure_);
    }
    connecting_ = false;
    if (!linkUp) {
        // Not connected: nothing was sent and the held configuration stays.
        const int was = busy_;
        busy_ = Idle;
        if (was == Reading) {
            clearText_ = std::move(keptClearText_);
            hexText_ = std::move(keptHexText_);
        }
        view_.activityStopped();
        // A connection that is not made changes no status text.
        showStatus(0, keptStatus_[0]);
        showStatus(1, keptStatus_[1]);
        // An empty caption, as when the transfer never ran bringUp, shows no box; neither does a
        // cancelled connect.
        if (!connectFailure.caption.empty() && !cancelled_)
            messages_.showMessage(MessageIcon::Error, connectFailure.caption, connectFailure.text);
        return;
    }
    keptClearText_.clear();
    keptHexText_.clear();
    if (busy_ == Reading) {
        // The stack thread that bringUp started is stopped on both paths once the link came up.
        link_.stopStackThread();
        if (success) {
            // The read emptied hexText_ at its start, so appending sets it to the new image's
            // text; clearText_ already holds the report handed over by onReportComplete.
            hexText_ += hexTextFromImage(imageBytes_.data(), imageBytes_.size());
            readStatus_ = ReadFromSystem;
            showStatus(0, uiText(UiText::ReadFromSystem, language_));
            showStatus(1, u"");
        } else if (cancelled_) {
            // The view keeps what was reported so far; nothing is held.
            readStatus_ = ReadFailed;
            clearText_.clear();
            showStatus(0, uiText(UiText::ReadCancelled, language_));
            showStatus(1, u"");
        } else {
            readStatus_ = ReadFailed;
            showStatus(0, uiText(UiText::ReadFailed, language_));
            showStatus(1, u"");
            messages_.showMessage(MessageIcon::Error, readFailedCaption(), failureNote() + addressLine());
        }
        // Every read that reached the system drops both file paths, because the held text no
        // longer matches those files.
        loadedPath_.clear();
        savedPath_.clear();
        fileStatus_ = NothingToShow;
    } else {
        link_.stopStackThread();
        // Cancelled and Declined from the transfer itself count as cancelled even when cancel()
        // was not called, so they show no error box.
        const ConfigTransfer::Failure failure = transfer_.failure();
        if (success) {
            fileStatus_ = WrittenToSystem;
            showStatus(1, uiText(UiText::WrittenToSystem, language_));
        } else if (cancelled_ || failure == ConfigTransfer::Failure::Cancelled ||
                   failure == ConfigTransfer::Failure::Declined) {
            // Nothing was sent; the user (or the command line) has said why.
            showStatus(1, uiText(UiText::WriteCancelled, language_));
        } else {
            showStatus(1, uiText(UiText::WriteFailed, language_));
            messages_.showMessage(MessageIcon::Error, writeFailedCaption(), failureNote() + addressLine());
        }
    }
    // busy_ returns to Idle only here and in the not-connected branch, after all held text is
    // final, so the commands' Idle checks never see a half-finished result.
    busy_ = Idle;
    view_.activityStopped();
}

std::u16string ConfigSession::addressLine() const
{
    if (address_.empty())
        return {};
    const std::u16string where(address_.begin(), address_.end());
    const auto number = [](long n) {
        const std::string digits = std::to_string(n);
        return std::u16string(digits.begin(), digits.end());
    };
    // reportLost_, set by onReportFailed, overrides whatever failure the transfer recorded.
    const ConfigTransfer::Failure failure =
        reportLost_ ? ConfigTransfer::Failure::ConnectionLost : transfer_.failure();
    std::u16string reason;
    switch (failure) {
    case ConfigTransfer::Failure::NotReady: {
        // The wait is the running direction's attempt count times the step length, in whole
        // seconds, truncated.
        const int attempts = busy_ == Writing ? ConfigTransfer::kWriteReadyAttempts : ConfigTransfer::kReadReadyAttempts;
        const std::u16string seconds = number(attempts * static_cast<long>(ConfigTransfer::kReadyStepMs) / 1000);
        reason = uiText(UiText::NoBusAddress, language_, seconds);
        break;
    }
    case ConfigTransfer::Failure::NoAnswer: {
        const std::u16string seconds = number(ConfigTransfer::kRequestTimeoutMs / 1000);
        reason = uiText(UiText::NoAnswer, language_, seconds);
        break;
    }
    case ConfigTransfer::Failure::Refused:
        reason = uiText(UiText::RequestRefused, language_, number(transfer_.refusedStatus()));
        break;
    case ConfigTransfer::Failure::ConnectionLost:
        reason = uiText(UiText::ConnectionLost, language_);
        break;
    case ConfigTransfer::Failure::NoIdentity:
        reason = uiText(UiText::NoController, language_);
        break;
    case ConfigTransfer::Failure::None:
    case ConfigTransfer::Failure::Cancelled:
    case ConfigTransfer::Failure::Declined:
        // These outcomes have no reason to name, so the line gives only the address.
        return u"\r\n\r\nORB: " + where;
    }
    return u"\r\n\r\nORB " + where + u": " + reason;
}

void ConfigSession::showStatus(int pane, const std::u16string& text)
{
    // Only panes 0 and 1 are remembered for restoring; any other pane still reaches the view.
    if (pane == 0 || pane == 1)
        status_[pane] = text;
    view_.setStatus(pane, text);
}

void ConfigSession::uiPost(std::function<void()> work)
{
    // Without a post function the work runs at once on the calling thread, before uiPost returns.
    if (uiPost_)
        uiPost_(std::move(work));
    else
        work();
}

void ConfigSession::configurationLoaded(const std::u16string& clearText, const std::u16string& hexText,
                                        const std::u16string& path)
{
    // Ignored while a transfer runs, since the transfer owns the held text then.
    if (!canLoad())
        return;
    clearText_ = clearText;
    hexText_ = hexText;
    view_.replaceText(clearText_);
    loadedPath_ = path;
    savedPath_.clear();
    // savedPath_ was cleared above, so pane 1 names no earlier save after a load.
    readStatus_ = LoadedFromFile;
    fileStatus_ = NothingToShow;
    showStatus(0, uiText(UiText::LoadedFrom, language_, path));
    showStatus(1, u"");
}

void ConfigSession::configurationSaved(const std::u16string& path)
{
    savedPath_ = path;
    fileStatus_ = SavedToFile;
    showStatus(1, uiText(UiText::SavedTo, language_, path));
}

bool ConfigSession::fileDone(ConfigFileResult result, const std::u16string& shownPath)
{
    // Only failures show a box; the return value tells the caller whether to go on and update the
    // held configuration.
    if (result == ConfigFileResult::Ok)
        return true;
    messages_.showMessage(MessageIcon::Error, configFileErrorCaption(language_),
                          configFileMessage(result, language_, shownPath));
    return false;
}

bool ConfigSession::saveToFile(const std::string& path, const std::u16string& shownPath)
{
    if (!canSaveOrWrite())
        return false;
    // On any failure the held text, paths and states stay unchanged; only success records the save
    // path.
    if (!fileDone(saveConfigFile(path, clearText_, hexText_), shownPath))
        return false;
    configurationSaved(shownPath);
    return true;
}

bool ConfigSession::loadFromFile(const std::string& path, const std::u16string& shownPath)
{
    if (!canLoad())
        return false;
    LoadedConfig loaded;
    // loaded is filled only on Ok, so a failed load never reaches configurationLoaded.
    if (!fileDone(loadConfigFile(path, language_, loaded), shownPath))
        return false;
    configurationLoaded(loaded.clearText, loaded.hexText, shownPath);
    return true;
}

void ConfigSession::refreshStatusTexts()
{
    // While a read runs the report thread owns clearText; the read emptied it
    // at its start, so it counts as empty.
    if (busy_ == Reading || clearText_.empty()) {
        loadedPath_.clear();
        savedPath_.clear();
        readStatus_ = NoConfiguration;
        fileStatus_ = NothingToShow;
    }
    // In the order of ReadStatus and FileStatus.
    static constexpr UiText pane0[] = {UiText::NoConfiguration, UiText::ReadFromSystem, UiText::LoadedFrom,
                                       UiText::ReadFailed};
    static constexpr UiText pane1[] = {UiText::SavedTo, UiText::WrittenToSystem};
    // The arrays are indexed by the status values: readStatus_ LoadedFromFile (2) picks
    // LoadedFrom, and fileStatus_ WrittenToSystem (2) picks pane1[1]. The path goes to every text,
    // whether the text uses it or not.
    showStatus(0, uiText(pane0[readStatus_], language_, loadedPath_));
    showStatus(1, fileStatus_ == NothingToShow ? std::u16string() : uiText(pane1[fileStatus_ - 1], language_, savedPath_));
}

std::u16string ConfigSession::readFailedCaption() const
{
    return uiText(UiText::ReadFailedCaption, language_);
}

std::u16string ConfigSession::writeFailedCaption() const
{
    return uiText(UiText::WriteFailedCaption, language_);
}

std::u16string ConfigSession::failureNote() const
{
    return uiText(UiText::FailureNote, language_);
}

void ConfigSession::onRecordDone(int count)
{
    // Stored on every record, so recordsDone() and the queued update see the latest count; writes
    // report progress here but post no status.
    recordsRead_ = count;
    if (progress_)
        progress_->recordsDone(busy_ == Writing, count);
    // One count at a time on its way to the window, so a fast read never
    // floods the user-interface thread.
    if (busy_ != Reading || countPosted_.exchange(true))
        return;
    // countPosted_ stays true while one update is queued; records arriving meanwhile only raise
    // the count, which the queued work reads when it runs.
    uiPost([this] {
        const int records = recordsRead_.load();
        // Clearing the flag lets the next record queue a fresh update; a read that was cancelled
        // or has ended shows no more counts.
        countPosted_ = false;
        if (busy_ != Reading || cancelled_)
            return;
        const std::string digits = std::to_string(records);
        showStatus(1, uiText(UiText::RecordsRead, language_, std::u16string(digits.begin(), digits.end())));
    });
}

void ConfigSession::onWriteFailed() { post_(false); }
void ConfigSession::onWriteDone() { post_(true); }
void ConfigSession::onReadFailed() { post_(false); }

void ConfigSession::onImageRead(const uint8_t* bytes, size_t length)
{
    uiPost([this] {
        if (busy_ == Reading && !cancelled_)
            showStatus(1, uiText(UiText::BuildingReport, language_));
    });
    // The image is kept for onTransferDone, which turns it into hexadecimal text once the report
    // has succeeded.
    imageBytes_.assign(bytes, bytes + length);
    report_.setListener(this);
    // A start result of 0 is taken as failure and ends the read through post_.
    if (report_.start() == 0)
        post_(false);
}

void ConfigSession::onUiThread(const std::function<void()>& work)
{
    if (uiCall_)
        uiCall_(work);
    else
        work();
}

void ConfigSession::onReportFragment(const std::u16string& text)
{
    if (progress_)
        progress_->reportFragment();
    // The fragment is captured by reference, which works because onUiThread returns only after the
    // work has run.
    onUiThread([&] { view_.appendText(text); });
}

void ConfigSession::onReportComplete(const std::u16string& text)
{
    // The front end's thread reads clearText for its menus, so the report
    // thread hands the new text over there instead of writing it itself.
    std::u16string clear = clearTextFromReport(text);
    // Only the handover runs on the front end's thread; the trimming was done on the report thread
    // beforehand.
    onUiThread([&] {
        clearText_ = std::move(clear);
        view_.replaceText(clearText_);
    });
    // Posted after the handover, so onTransferDone finds the new clear text in place.
    post_(true);
}

bool ConfigSession::onReportFailed()
{
    // Set before the completion is posted, so addressLine, called from onTransferDone, reports a
    // lost connection.
    reportLost_ = true;
    post_(false);
    return true;
}

void ConfigSession::addSensorRecord(const ParameterRecord& record) { report_.addSensorRecord(record); }
void ConfigSession::addOutputRecord(const ParameterRecord& record) { report_.addOutputRecord(record); }

} // namespace orb
