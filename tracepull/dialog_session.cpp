#include "tracepull/dialog_session.h"

#include <sys/stat.h>
#include "link/address_history.h"
#include "tracepull/logger_connection.h"
#include "tracepull/settings.h"

namespace orb {
namespace {

constexpr char kPathSeparator = '/';

// Wraps the front end's callback: the run's start is where the settings are
// taken from the controls and the folder is stored.
class SessionCallback final : public DownloadCallback {
public:
    SessionCallback(DownloadCallback& front, ProfileStore& profile, long radioValue, long& decSeparator)
        : front_(front), profile_(profile), radioValue_(radioValue), decSeparator_(decSeparator)
    {
    }
    std::time_t currentTime() override { return front_.currentTime(); }
    void runStarting(const std::string& folder) override
    {
        decSeparator_ = radioValue_;
        writeTransferFolder(profile_, folder);
        front_.runStarting(folder);
    }
    void rowChanged(std::size_t row) override { front_.rowChanged(row); }
    void processPendingEvents() override { front_.processPendingEvents(); }
    void setWaitCursor(bool shown) override { front_.setWaitCursor(shown); }
    void runFinished() override { front_.runFinished(); }

private:
    DownloadCallback& front_;
    ProfileStore& profile_;
    long radioValue_;
    long& decSeparator_;
};

} // namespace

DialogSession::DialogSession(ProfileStore& profile, MessageSink& sink) : profile_(profile), sink_(sink)
{
    session_.sink = &sink_;
}

DialogSession::~DialogSession() { disconnect(); }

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
    language_ = value == kLanguageGerman ? kLanguageGerman : kLanguageEnglish;
    session_.language = uiLanguage(language_);
}

std::vector<std::string> DialogSession::addressHistory() const { return readAddressHistory(profile_); }

bool DialogSession::connect(const std::string& hostText)
{
    disconnect();
    port_ = connectLogger(transport_, hostText, kLoggerPort, profile_, sink_, session_.language);
    session_.port = port_.get();
    return connected();
}

bool DialogSession::listAtStart()
{
    list_.rows.clear();
    listed_ = listSensors(session_, list_);
    if (listed_)
        phase_ = DialogPhase::Ready;
    return listed_;
}

ControlStates DialogSession::controls() const
{
    ControlStates c;
    switch (phase_) {
    case DialogPhase::Starting:
        c.browse = c.separator = true;
        break;
    case DialogPhase::Ready:
        c.startTransfer = c.restartLogging = c.restartVisible = c.browse = c.separator = true;
        break;
    case DialogPhase::Busy:
    case DialogPhase::Closing:
        c.restartVisible = listed_;
        break;
    }
    return c;
}

bool DialogSession::anySelected() const
{
    for (const SensorRow& row : list_.rows)
        if (row.selected)
            return true;
    return false;
}

DownloadResult DialogSession::download(const std::string& folderText, long radioValue, DownloadCallback& callback)
{
    if (phase_ != DialogPhase::Ready)
        return {};
    phase_ = DialogPhase::Busy;
    running_ = true;
    SessionCallback wrapped(callback, profile_, radioValue, decSeparator_);
    const DownloadResult result =
        runDownload(session_, list_, transfer_,
                    DownloadSettings{folderText, radioValue == kDecimalComma}, wrapped);
    if (result.started)
        folder_ = withFinalSeparator(folderText);
    running_ = false;
    if (phase_ == DialogPhase::Busy)
        phase_ = DialogPhase::Ready;
    return result;
}

RestartStep DialogSession::restartRequested() const
{
    return phase_ == DialogPhase::Ready && anySelected() ? RestartStep::AskFirst : RestartStep::NothingSelected;
}

void DialogSession::restartSelected(const std::function<void()>& controlsChanged)
{
    if (restartRequested() != RestartStep::AskFirst)
        return;
    phase_ = DialogPhase::Busy;
    controlsChanged();
    std::vector<uint8_t> numbers;
    for (const SensorRow& row : list_.rows)
        if (row.selected)
            numbers.push_back(row.sensorNumber);
    // Refusals carry their own message; the list shows what is left either way.
    restartLogging(session_, numbers);
    list_.rows.clear();
    listSensors(session_, list_);
    phase_ = DialogPhase::Ready;
}

bool DialogSession::quit()
{
    disconnect();
    writeLanguageSetting(profile_, language_);
    writeDecSeparatorSetting(profile_, decSeparator_);
    phase_ = DialogPhase::Closing;
    return !running_;
}

void DialogSession::disconnect()
{
    session_.port = nullptr;
    if (port_) {
        port_.reset();
        transport_.disconnect();
    }
}

std::string folderForPicker(std::string folderText)
{
    while (!folderText.empty() && folderText.back() == kPathSeparator)
        folderText.pop_back();
    return folderText;
}

std::string folderAfterPicker(const std::string& folderText, const std::string& chosen)
{
    return withFinalSeparator(chosen.empty() ? folderForPicker(folderText) : chosen);
}

} // namespace orb
