// CConfigView: the read-only view of the clear-text report and the window
// side of the held configuration. It shows what its ConfigSession decides,
// turns the workers' results into a posted WM_TRANSFER_DONE and runs the
// report's text changes on the user-interface thread, shows the activity
// bar, and prints. Owned by the main frame; user-interface thread except
// where a function says otherwise.
#pragma once
#include <QEvent>
#include <QPlainTextEdit>
#include <memory>

#include "setkeep/config_session.h"
#include "setkeep/stack_link.h"

class QLabel;
class QPrinter;
class QProgressBar;
class QTimer;

namespace orb {

class CompareWindow;
class ConfigTransfer;
class SetkeepDialogs;
class ProfileStore;
class ReportGenerator;

// Ends every transfer on the user-interface thread, posted exactly once.
constexpr QEvent::Type WM_TRANSFER_DONE = static_cast<QEvent::Type>(QEvent::User + 24);

class TransferDoneEvent : public QEvent {
public:
    explicit TransferDoneEvent(bool success) : QEvent(WM_TRANSFER_DONE), success_(success) {}
    bool success() const { return success_; }

private:
    bool success_;
};

class CConfigView : public QPlainTextEdit, private SessionView {
    Q_OBJECT
public:
    static constexpr int kActivityStepMs = 300;
    static constexpr int kActivityStep = 5;

    CConfigView(QWidget* parent, ConfigTransfer& transfer, ReportGenerator& report, ProfileStore& profile,
                SetkeepDialogs& dialogs);
    ~CConfigView() override;

    ConfigSession& session() { return *session_; }
    const ConfigSession& session() const { return *session_; }

    // The status bar's two panes; the texts appear once these are given.
    void setStatusPanes(QLabel* pane0, QLabel* pane1);
    void setLanguage(UiLanguage language);
    // The connection failure message alone may speak both languages (Other).
    void setLinkLanguage(UiLanguage language);
    UiLanguage language() const { return session_->language(); }

    // Commands (ignored when the session does not allow them).
    void readFromSystem();
    void writeToSystem();
    void cancelRead();
    void saveToFile();
    void loadFromFile();
    // Loads `path` as the Load command does once its dialog has chosen it
    // (the program's argument, a dropped file). False when refused or failed.
    bool loadFile(const QString& path);
    // Picks a .cfg and opens a compare window of it against the held
    // configuration; the window, or null when nothing was compared.
    CompareWindow* compareWithFile();
    void print();
    void printPreview();

    // Paints the clear text on `printer` with the header and footer.
    int paintPages(QPrinter& printer) const;

    QProgressBar* activityBar() const { return activity_; }

signals:
    // The held configuration or the busy state changed: menus re-evaluate.
    void commandStateChanged();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // SessionView
    void replaceText(const std::u16string& text) override;
    void appendText(const std::u16string& fragment) override;
    void setStatus(int pane, const std::u16string& text) override;
    void activityStarted() override;
    void activityStopped() override;

    // The file dialogs start in the folder last used, kept in the profile.
    static constexpr const char* kFolderSection = "Files";
    static constexpr const char* kLastFolderKey = "LastFolder";
    QString lastFolder() const;
    void rememberFolder(const QString& path);

    void stepActivity();
    QRect activityRect() const;

    ReportGenerator& report_;
    SetkeepDialogs& dialogs_;
    ProfileStore& profile_;
    std::unique_ptr<StackLink> link_;
    std::unique_ptr<ConfigSession> session_;
    QLabel* panes_[2] = {nullptr, nullptr};
    QProgressBar* activity_ = nullptr;
    QTimer* activityTimer_;
};

} // namespace orb
