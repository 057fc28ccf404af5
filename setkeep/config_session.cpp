#include "setkeep/config_session.h"

#include "config/report_generator.h"
#include "setkeep/config_file.h"

namespace orb {

namespace {

std::u16string withPath(const char16_t* format, const std::u16string& path)
{
    std::u16string text = format;
    const auto at = text.find(u"%s");
    if (at != std::u16string::npos)
        text.replace(at, 2, path);
    return text;
}

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

} // namespace

std::u16string clearTextFromReport(const std::u16string& report)
{
    size_t begin = 0, end = report.size();
    while (begin < end && isSpace(report[begin]))
        ++begin;
    while (end > begin && isSpace(report[end - 1]))
        --end;
    std::u16string out;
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
    if (!link_.startLink())
        return false;
    link_.startStackThread();
    busy_ = Reading;
    clearText_.clear();
    hexText_.clear();
    imageBytes_.clear();
    view_.replaceText(clearText_);
    view_.setStatus(0, u"Reading from ORB ...");
    view_.setStatus(1, u"");
    view_.activityStarted();
    report_.reset();
    transfer_.setCallback(this);
    transfer_.setReportSink(this);
    if (!transfer_.startRead())
        post_(false);
    return true;
}

bool ConfigSession::writeToSystem()
{
    if (busy_ != Idle)
        return false;
    if (!link_.startLink())
        return false;
    link_.startStackThread();
    busy_ = Writing;
    imageBytes_ = imageFromHexText(hexText_);
    view_.setStatus(1, u"Writing to ORB ...");
    view_.activityStarted();
    transfer_.setCallback(this);
    if (!transfer_.startWrite(imageBytes_.data(), imageBytes_.size()))
        post_(false);
    return true;
}

void ConfigSession::onTransferDone(bool success)
{
    // One completion per transfer: a stray second one must not stop a stack
    // that is no longer running or show a second failure box.
    if (busy_ == Idle)
        return;
    if (busy_ == Reading) {
        link_.stopStackThread();
        if (success) {
            hexText_ += hexTextFromImage(imageBytes_.data(), imageBytes_.size());
            readStatus_ = ReadFromSystem;
            view_.setStatus(0, german() ? u"Einstellungen vom ORB gelesen" : u"Configuration read from ORB");
            view_.setStatus(1, u"");
        } else {
            readStatus_ = ReadFailed;
            view_.setStatus(0, u"Read from ORB failed !");
            view_.setStatus(1, u"");
            messages_.showMessage(MessageIcon::Error, readFailedCaption(), failureNote());
        }
        loadedPath_.clear();
        savedPath_.clear();
        fileStatus_ = NothingToShow;
    } else {
        link_.stopStackThread();
        if (success) {
            fileStatus_ = WrittenToSystem;
            view_.setStatus(1, german() ? u"Einstellungen zum ORB geschrieben" : u"Written to ORB");
        } else {
            view_.setStatus(1, u"Write to ORB failed !");
            messages_.showMessage(MessageIcon::Error, writeFailedCaption(), failureNote());
        }
    }
    busy_ = Idle;
    view_.activityStopped();
}

void ConfigSession::configurationLoaded(const std::u16string& clearText, const std::u16string& hexText,
                                        const std::u16string& path)
{
    if (!canLoad())
        return;
    clearText_ = clearText;
    hexText_ = hexText;
    view_.replaceText(clearText_);
    loadedPath_ = path;
    savedPath_.clear();
    readStatus_ = LoadedFromFile;
    fileStatus_ = NothingToShow;
    view_.setStatus(0, withPath(german() ? u"Einstellungen von %s" : u"Loaded from %s", path));
    view_.setStatus(1, u"");
}

void ConfigSession::configurationSaved(const std::u16string& path)
{
    savedPath_ = path;
    fileStatus_ = SavedToFile;
    view_.setStatus(1, withPath(german() ? u"Gespeichert als %s" : u"Saved to %s", path));
}

bool ConfigSession::fileDone(ConfigFileResult result, const std::u16string& shownPath)
{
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
    static const char16_t* const pane0[2][4] = {
        {u"No configuaration", u"Configuration read from ORB", u"Loaded from %s", u"Read from ORB failed !"},
        {u"Keine Konfiguration", u"Einstellungen vom ORB gelesen", u"Einstellungen von %s", u"Read from ORB failed !"},
    };
    static const char16_t* const pane1[2][3] = {
        {u"", u"Saved to %s", u"Written to ORB"},
        {u"", u"Gespeichert als %s", u"Einstellungen zum ORB geschrieben"},
    };
    const int lang = german() ? 1 : 0;
    view_.setStatus(0, withPath(pane0[lang][readStatus_], loadedPath_));
    view_.setStatus(1, withPath(pane1[lang][fileStatus_], savedPath_));
}

std::u16string ConfigSession::readFailedCaption() const
{
    return german() ? u"Fehler beim Lesen der Einstellungen vom ORB" : u"Read from ORB failed";
}

std::u16string ConfigSession::writeFailedCaption() const
{
    return german() ? u"Fehler beim Schreiben der Einstellungen zum ORB" : u"Write to ORB failed";
}

std::u16string ConfigSession::failureNote() const
{
    if (german())
        return u"Hinweis:\r\nStellen Sie sicher, dass sich alle am System angeschlossenen Terminals im "
               u"Messwertanzeige-Modus befinden.\r\nZum Erreichen der Messwertanzeige M-Taste dr\u00fccken.\r\n\r\n"
               u"Es ist nicht m\u00f6glich die Konfiguration zum ORB zu schreiben wenn die ORB-Einstellungen gesperrt "
               u"sind.\r\nDas Schlosssymbol neben der Zeitanzeige ist dann geschlossen";
    return u"Note:\r\nCheck that no terminal is in setting mode (to leave setting mode press M-key).";
}

void ConfigSession::onWriteFailed() { post_(false); }
void ConfigSession::onWriteDone() { post_(true); }
void ConfigSession::onReadFailed() { post_(false); }

void ConfigSession::onImageRead(const uint8_t* bytes, size_t length)
{
    imageBytes_.assign(bytes, bytes + length);
    report_.setListener(this);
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
    onUiThread([&] { view_.appendText(text); });
}

void ConfigSession::onReportComplete(const std::u16string& text)
{
    // The front end's thread reads clearText for its menus, so the report
    // thread hands the new text over there instead of writing it itself.
    std::u16string clear = clearTextFromReport(text);
    onUiThread([&] {
        clearText_ = std::move(clear);
        view_.replaceText(clearText_);
    });
    post_(true);
}

void ConfigSession::addSensorRecord(const ParameterRecord& record) { report_.addSensorRecord(record); }
void ConfigSession::addOutputRecord(const ParameterRecord& record) { report_.addOutputRecord(record); }

} // namespace orb
