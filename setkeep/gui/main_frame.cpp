/*
 * Builds the main window around a CConfigView: a main menu with the configuration commands and a
 * language submenu, a help menu, and a status bar whose two labels go to the view. Actions are
 * kept in actions_ by command number and wired straight to the view's commands. updateCommands
 * re-reads the session's predicates whenever the main menu opens or the view emits
 * commandStateChanged. The window also takes a single dropped file for loading and holds off
 * closing while a transfer runs.
 */
#include "setkeep/gui/main_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "desktop/program_icon.h"
#include "setkeep/gui/config_view.h"
#include "setkeep/gui/dialog_seam.h"
#include "setkeep/gui/commands.h"
#include "setkeep/texts.h"

namespace orb {

namespace {

QString text(UiText slot, UiLanguage language) { return QString::fromStdU16String(uiText(slot, language)); }

struct MenuSlot {
    int command;
    UiText text;
};

// Commands whose captions follow the language; switchLanguage rewrites each from this table, while
// English, Deutsch and the help entry keep captions set once below.
constexpr MenuSlot kCaptioned[] = {
    {Command::Read, UiText::Read},   {Command::Write, UiText::Write}, {Command::Cancel, UiText::Cancel},
    {Command::Load, UiText::Load},   {Command::Compare, UiText::CompareWithFile},
    {Command::Save, UiText::Save},   {Command::Print, UiText::Print}, {Command::PrintPreview, UiText::PrintPreview},
    {Command::Quit, UiText::Quit},
};

} // namespace

CMainFrame::CMainFrame(ConfigTransfer& transfer, ReportGenerator& report, ProfileStore& profile, SetkeepDialogs& dialogs,
                       UiLanguage language)
    : view_(new CConfigView(this, transfer, report, profile, dialogs)), dialogs_(dialogs)
{
    setWindowTitle(QString::fromStdU16String(kWindowTitle));
    setAccessibleName(windowTitle());
    setWindowIcon(programIcon());
    setCentralWidget(view_);
    // The read-only view would refuse drops; the window takes them instead.
    view_->setAcceptDrops(false);
    view_->viewport()->setAcceptDrops(false);
    setAcceptDrops(true);

    mainMenu_ = new QMenu(this);
    // Each action carries its command number as data, the same key used in actions_.
    mainMenu_->menuAction()->setData(Command::MainMenu);
    languageMenu_ = new QMenu(mainMenu_);
    languageMenu_->menuAction()->setData(Command::LanguageMenu);
    mainMenu_->addMenu(languageMenu_);
    actions_[Command::LanguageMenu] = languageMenu_->menuAction();
    mainMenu_->addSeparator();
    addCommand(mainMenu_, Command::Read);
    addCommand(mainMenu_, Command::Write);
    addCommand(mainMenu_, Command::Cancel);
    // Esc triggers Cancel anywhere in the window; updateCommands keeps it disabled unless the
    // session can cancel.
    actions_[Command::Cancel]->setShortcut(QKeySequence(Qt::Key_Escape));
    actions_[Command::Cancel]->setShortcutContext(Qt::WindowShortcut);
    addAction(actions_[Command::Cancel]); // Esc works with the menu closed
    mainMenu_->addSeparator();
    addCommand(mainMenu_, Command::Load);
    addCommand(mainMenu_, Command::Compare);
    addCommand(mainMenu_, Command::Save);
    mainMenu_->addSeparator();
    addCommand(mainMenu_, Command::Print);
    addCommand(mainMenu_, Command::PrintPreview);
    mainMenu_->addSeparator();
    addCommand(mainMenu_, Command::Quit);
    QAction* english = addCommand(languageMenu_, Command::English);
    QAction* german = addCommand(languageMenu_, Command::German);
    english->setText(QStringLiteral("English"));
    german->setText(QStringLiteral("Deutsch"));
    english->setCheckable(true);
    german->setCheckable(true);
    menuBar()->addMenu(mainMenu_);
    actions_[Command::MainMenu] = mainMenu_->menuAction();
    QMenu* help = menuBar()->addMenu(QStringLiteral("&?"));
    help->setAccessibleName(QStringLiteral("?"));
    QAction* about = addCommand(help, Command::About);
    about->setText(QStringLiteral("Inf&o..."));

    connect(actions_[Command::Read], &QAction::triggered, view_, &CConfigView::readFromSystem);
    connect(actions_[Command::Write], &QAction::triggered, view_, &CConfigView::writeToSystem);
    connect(actions_[Command::Cancel], &QAction::triggered, view_, &CConfigView::cancelRead);
    connect(actions_[Command::Load], &QAction::triggered, view_, &CConfigView::loadFromFile);
    connect(actions_[Command::Save], &QAction::triggered, view_, &CConfigView::saveToFile);
    connect(actions_[Command::Compare], &QAction::triggered, view_, &CConfigView::compareWithFile);
    connect(actions_[Command::Print], &QAction::triggered, view_, &CConfigView::print);
    connect(actions_[Command::PrintPreview], &QAction::triggered, view_, &CConfigView::printPreview);
    connect(actions_[Command::Quit], &QAction::triggered, this, &QWidget::close);
    connect(english, &QAction::triggered, this, [this] { switchLanguage(UiLanguage::English); });
    connect(german, &QAction::triggered, this, [this] { switchLanguage(UiLanguage::German); });
    connect(about, &QAction::triggered, this, &CMainFrame::showAbout);
    // Menus are brought up to date just before the main menu opens and after each command or
    // transfer end the view reports.
    connect(mainMenu_, &QMenu::aboutToShow, this, &CMainFrame::updateCommands);
    connect(view_, &CConfigView::commandStateChanged, this, &CMainFrame::updateCommands);

    // The language comes first, while the view has no panes yet: it resets
    // the states and leaves both panes empty until the first command.
    switchLanguage(language == UiLanguage::Other ? UiLanguage::English : language);
    // For Other the menus fall back to English and only the link keeps Other, set after
    // switchLanguage because that passed English to the link.
    if (language == UiLanguage::Other)
        view_->setLinkLanguage(UiLanguage::Other);

    // Created after the language is set; setStatusPanes then lets the session fill them.
    for (int pane = 0; pane < 2; ++pane) {
        panes_[pane] = new QLabel(this);
        panes_[pane]->setTextFormat(Qt::PlainText);
        panes_[pane]->setContentsMargins(4, 0, 4, 0);
    }
    panes_[0]->setMinimumWidth(kPane0MinWidth);
    panes_[1]->setFixedWidth(kPane1Width);
    statusBar()->addWidget(panes_[0], 1);
    statusBar()->addPermanentWidget(panes_[1]);
    view_->setStatusPanes(panes_[0], panes_[1]);
    view_->setFocus();
    updateCommands();
}

// The action starts without text, which switchLanguage or the caller sets; a second call with the
// same command replaces the map entry.
QAction* CMainFrame::addCommand(QMenu* menu, int command)
{
    QAction* action = menu->addAction(QString());
    action->setData(command);
    actions_[command] = action;
    return action;
}

// Null for a command never added, where operator[] would insert one.
QAction* CMainFrame::action(int command) const
{
    const auto it = actions_.find(command);
    return it == actions_.end() ? nullptr : it->second;
}

void CMainFrame::switchLanguage(UiLanguage language)
{
    language_ = language;
    mainMenu_->setTitle(text(UiText::MainMenu, language));
    languageMenu_->setTitle(text(UiText::LanguageMenu, language));
    // Each command in kCaptioned must already be in actions_, which the constructor ensures before
    // its first call.
    for (const MenuSlot& slot : kCaptioned) {
        actions_[slot.command]->setText(text(slot.text, language));
    }
    // Menu items are named by their captions; the popups name themselves too.
    mainMenu_->setAccessibleName(QString(mainMenu_->title()).remove(QLatin1Char('&')));
    languageMenu_->setAccessibleName(QString(languageMenu_->title()).remove(QLatin1Char('&')));
    // For English or German exactly one of the two checks is set.
    actions_[Command::English]->setChecked(language == UiLanguage::English);
    actions_[Command::German]->setChecked(language == UiLanguage::German);
    view_->setLanguage(language);
}

void CMainFrame::updateCommands()
{
    const ConfigSession& session = view_->session();
    // Save and Write share one rule; Read and Load are not disabled here but refused by the view
    // and session when not allowed.
    actions_[Command::Save]->setEnabled(session.canSaveOrWrite());
    actions_[Command::Write]->setEnabled(session.canSaveOrWrite());
    actions_[Command::Compare]->setEnabled(session.canCompare());
    actions_[Command::Print]->setEnabled(session.canPrint());
    actions_[Command::PrintPreview]->setEnabled(session.canPrint());
    actions_[Command::Cancel]->setEnabled(session.canCancel());
    // A close held back during a read finishes here: once the session can close, close is queued
    // to run after the current handler, and closeEvent then accepts it.
    if (closeWhenIdle_ && session.canClose())
        QTimer::singleShot(0, this, &QWidget::close);
}

void CMainFrame::showAbout()
{
    QDialog box(this);
    box.setWindowTitle(QString::fromStdU16String(kAboutTitle));
    box.setAccessibleName(box.windowTitle());
    auto* icon = new QLabel(&box);
    icon->setPixmap(programIcon().pixmap(32, 32));
    icon->setAccessibleName(QStringLiteral("Icon"));
    auto* label = new QLabel(QString::fromStdU16String(kAboutText), &box);
    label->setAccessibleName(label->text());
    auto* ok = new QPushButton(QStringLiteral("OK"), &box);
    ok->setAccessibleName(QStringLiteral("OK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    auto* layout = new QHBoxLayout(&box);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addSpacing(8);
    layout->addWidget(label, 1, Qt::AlignTop);
    layout->addSpacing(24);
    layout->addWidget(ok, 0, Qt::AlignTop);
    box.setMinimumWidth(380);
    box.exec();
}

QString CMainFrame::droppedFile(const QMimeData* data) const
{
    // Only while the session can load, and only for exactly one local file: two files or a web
    // address give an empty path and the drag is refused.
    if (!data || !data->hasUrls() || !view_->session().canLoad())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return {};
    return urls.first().toLocalFile();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    // Entering is judged like moving, so the same rules apply from the first moment.
    dragMoveEvent(event);
}

void CMainFrame::dragMoveEvent(QDragMoveEvent* event)
{
    // A transfer may have started since the drag entered.
    if (droppedFile(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    const QString path = droppedFile(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    activateWindow();
    // Loaded once the drop has ended: a message box inside the drop would
    // hold the file manager's drag until it closes.
    QMetaObject::invokeMethod(view_, [view = view_, path] { view->loadFile(path); }, Qt::QueuedConnection);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // A transfer owns the link and the held configuration until it ends: a
    // read may be cancelled first, a write must run to its end.
    ConfigSession& session = view_->session();
    // While the session cannot close, the close is refused whatever follows.
    if (!session.canClose()) {
        event->ignore();
        if (session.busyState() == ConfigSession::Writing) {
            // A running write cannot be stopped, so the status bar says so for 10000 ms and the
            // window stays open.
            statusBar()->showMessage(text(UiText::WriteRunning, language_), 10000);
        } else if (session.busyState() == ConfigSession::Reading &&
                   dialogs_.askYesNo(kWindowTitle, uiText(UiText::CloseWhileReading, language_))) {
            // On Yes the read is cancelled and closeWhenIdle_ makes updateCommands close the
            // window once the session can close; No, or any other busy state, leaves the window
            // open.
            closeWhenIdle_ = true;
            view_->cancelRead();
            updateCommands(); // the read may have ended while the question was open
        }
        return;
    }
    event->accept();
}

} // namespace orb
