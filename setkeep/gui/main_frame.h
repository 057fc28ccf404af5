// CMainFrame: Setkeep's main window. It builds the menu at run time with the
// command identifiers on its actions, the status bar's two panes, the about
// box and the language switch, routes the commands to its one view and
// refuses to close while a transfer runs. User-interface thread.
#pragma once
#include <QMainWindow>
#include <QString>
#include <map>

#include "platform/message_sink.h"

class QAction;
class QLabel;
class QMenu;
class QMimeData;

namespace orb {

class CConfigView;
class ConfigTransfer;
class SetkeepDialogs;
class ProfileStore;
class ReportGenerator;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kPane0MinWidth = 80;
    static constexpr int kPane1Width = 180;

    // language: the desktop's (desktopLanguage of the user's locale). Other
    // shows the window in English and the connection message in both
    // languages until the user picks one in the menu.
    CMainFrame(ConfigTransfer& transfer, ReportGenerator& report, ProfileStore& profile, SetkeepDialogs& dialogs,
               UiLanguage language);

    CConfigView* view() const { return view_; }
    UiLanguage language() const { return language_; }
    // The action of a command identifier (menus and tests); null if none.
    QAction* action(int command) const;
    QMenu* mainMenu() const { return mainMenu_; }
    QMenu* languageMenu() const { return languageMenu_; }
    QLabel* statusPane(int pane) const { return panes_[pane]; }

    void switchLanguage(UiLanguage language);
    // Re-evaluates which commands are available.
    void updateCommands();
    void showAbout();

protected:
    void closeEvent(QCloseEvent* event) override;
    // A .cfg dropped on the window loads as Load would load it.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The local file a drag carries, or empty when it carries none or a
    // transfer runs (Load is refused then too).
    QString droppedFile(const QMimeData* data) const;
    QAction* addCommand(QMenu* menu, int command);

    CConfigView* view_;
    SetkeepDialogs& dialogs_;
    // The user asked to close during a read: close once it has ended.
    bool closeWhenIdle_ = false;
    QMenu* mainMenu_;
    QMenu* languageMenu_;
    QLabel* panes_[2];
    std::map<int, QAction*> actions_;
    UiLanguage language_ = UiLanguage::English;
};

} // namespace orb
