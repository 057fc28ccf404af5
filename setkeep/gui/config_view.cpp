/*
 * Shows the held configuration's clear-text report in a read-only text control and serves as the
 * session's window. The constructor builds a StackLink and a ConfigSession, then hands the session
 * callbacks that run or post work on the user-interface thread, ask for an address, and ask about
 * another controller. Each command checks a session predicate, calls into the session and emits
 * commandStateChanged so the menus re-evaluate. Worker results come back as a posted
 * TransferDoneEvent handled in event(). Text and status reach the control through the SessionView
 * overrides, and an activity bar ticks over the text while the session is busy.
 */
#include "setkeep/gui/config_view.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QProgressBar>
#include <QScrollBar>
#include <QThread>
#include <QTimer>

#include "config/controller_identity.h"
#include "config/report_generator.h"
#include "link/address_history.h"
#include "link/system_address.h"
#include "setkeep/gui/compare_window.h"
#include "setkeep/gui/dialog_seam.h"
#include "setkeep/print/page_renderer.h"
#include "setkeep/texts.h"

namespace orb {

namespace {

// The control shows "\n" line ends; the held text keeps "\r\n".
QString shown(const std::u16string& text) { return windowText(text); }

} // namespace

CConfigView::CConfigView(QWidget* parent, ConfigTransfer& transfer, ReportGenerator& report, ProfileStore& profile,
                         SetkeepDialogs& dialogs)
    : QPlainTextEdit(parent), report_(report), dialogs_(dialogs), profile_(profile),
      activityTimer_(new QTimer(this))
{
    // The link asks for a host through this callback: the address dialog opens with the history
    // read from the profile, a typed address overwrites host, and false means the dialog was
    // cancelled and host is unchanged.
    link_ = std::make_unique<StackLink>(
        [this](std::string& host) {
            const std::optional<std::string> typed = dialogs_.askAddress(readAddressHistory(profile_));
            if (typed)
                host = *typed;
            return typed.has_value();
        },
        kLinkPort, profile_, UiLanguage::English);
    // The completion callback only posts an event, which Qt allows from any thread; onTransferDone
    // runs later inside event() on the view's own thread.
    session_ = std::make_unique<ConfigSession>(transfer, report, *link_, static_cast<SessionView&>(*this), dialogs_, [this](bool success) {
        QCoreApplication::postEvent(this, new TransferDoneEvent(success));
    });
    // The report thread waits until its text is in the control, as it would
    // for a window message sent to the control.
    session_->setUiCall([this](const std::function<void()>& work) {
        // A blocking queued call made from the view's own thread would deadlock, so work already
        // on that thread runs at once.
        if (QThread::currentThread() == thread())
            work();
        else
            QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
    });
    // The workers' status changes reach the window in order with the
    // completion, which is posted to the same object.
    session_->setUiPost([this](std::function<void()> work) {
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
    });

    // The write's worker waits for the answer; the window stays live under the box.
    session_->setControllerQuestion([this](uint32_t fileSerial, uint32_t systemSerial, const std::string& address) {
        // The question uses the session's current language, both serials formatted by
        // controllerSerialText and the address as given; true means Yes.
        const UiLanguage language = session_->language();
        return dialogs_.askYesNo(kWindowTitle,
                                 otherControllerQuestion(language, controllerSerialText(fileSerial),
                                                         controllerSerialText(systemSerial), address));
    });

    // Text changes only through replaceText and appendText; long lines wrap at the control's
    // width, breaking inside a word when no boundary fits, so no horizontal bar is needed.
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFont(displayFont());
    document()->setDocumentMargin(6);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);
    setAccessibleName(QStringLiteral("Configuration"));

    // Every 300 ms the timer calls stepActivity; it runs only between activityStarted and
    // activityStopped.
    activityTimer_->setInterval(kActivityStepMs);
    connect(activityTimer_, &QTimer::timeout, this, &CConfigView::stepActivity);
}

CConfigView::~CConfigView()
{
    // No report may reach a destroyed view.
    report_.setListener(nullptr);
}

void CConfigView::setStatusPanes(QLabel* pane0, QLabel* pane1)
{
    panes_[0] = pane0;
    panes_[1] = pane1;
    // Until this runs, setStatus drops every text because both pane pointers are null.
    session_->statusPanesEmpty();
}

void CConfigView::setLanguage(UiLanguage language)
{
    // The session's language is set first so refreshStatusTexts rewrites the panes in the new
    // language.
    session_->setLanguage(language);
    link_->setLanguage(language);
    session_->refreshStatusTexts();
}

void CConfigView::setLinkLanguage(UiLanguage language) { link_->setLanguage(language); }

void CConfigView::readFromSystem()
{
    // Emitted only when the session accepted the command, so a refused read leaves the menus as
    // they were.
    if (session_->readFromSystem())
        emit commandStateChanged();
}

void CConfigView::writeToSystem()
{
    if (session_->writeToSystem())
        emit commandStateChanged();
}

void CConfigView::cancelRead()
{
    if (!session_->canCancel())
        return;
    session_->cancel();
    emit commandStateChanged();
}

QString CConfigView::lastFolder() const
{
    // With no entry in the profile the result is empty, and the file dialogs then open in the
    // working folder.
    return QString::fromStdString(profile_.readString(kFolderSection, kLastFolderKey, std::string()));
}

void CConfigView::rememberFolder(const QString& path)
{
    // Only the folder is kept: for /data/site/a.cfg the profile stores /data/site.
    profile_.writeString(kFolderSection, kLastFolderKey, QFileInfo(path).absolutePath().toStdString());
}

void CConfigView::saveToFile()
{
    if (!session_->canSaveOrWrite())
        return;
    const QString path = dialogs_.saveFileName(lastFolder(), QString::fromStdU16String(kSuggestedFileName));
    if (path.isEmpty())
        return;
    rememberFolder(path);
    session_->saveToFile(path.toStdString(), path.toStdU16String());
    emit commandStateChanged();
}

void CConfigView::loadFromFile()
{
    if (!session_->canLoad())
        return;
    const QString path = dialogs_.openFileName(lastFolder());
    if (path.isEmpty())
        return;
    rememberFolder(path);
    loadFile(path);
}

bool CConfigView::loadFile(const QString& path)
{
    if (!session_->canLoad())
        return false;
    const bool loaded = session_->loadFromFile(path.toStdString(), path.toStdU16String());
    // Emitted after every attempt that canLoad let through, whether it loaded or not.
    emit commandStateChanged();
    return loaded;
}

CompareWindow* CConfigView::compareWithFile()
{
    if (!session_->canCompare())
        return nullptr;
    const QString path = dialogs_.openFileName(lastFolder());
    if (path.isEmpty())
        return nullptr;
    rememberFolder(path);
    const UiLanguage language = session_->language();
    LoadedConfig file;
    // The file is read into its own LoadedConfig, leaving the held configuration untouched; any
    // result but Ok is shown in a message box and no window opens.
    const ConfigFileResult result = loadConfigFile(path.toStdString(), language, file);
    if (result != ConfigFileResult::Ok) {
        dialogs_.showMessage(MessageIcon::Error, configFileErrorCaption(language),
                             configFileMessage(result, language, path.toStdU16String()));
        return nullptr;
    }
    const LoadedConfig held{session_->clearText(), session_->hexText()};
    auto* window = new CompareWindow(this, compareConfigs(file, held), path, language, dialogs_);
    window->show();
    return window;
}

int CConfigView::paintPages(QPrinter& printer) const
{
    const UiLanguage language = session_->language();
    // Prints the clear text with the same line ends and font as the control, with header and
    // footer in the current language.
    const PageRenderer renderer(shown(session_->clearText()), font(),
                                QString::fromStdU16String(uiText(UiText::PageHeader, language)),
                                QString::fromStdU16String(uiText(UiText::PageFooter, language)));
    QPainter painter(&printer);
    return renderer.render(painter, printer);
}

void CConfigView::print()
{
    if (!session_->canPrint())
        return;
    QPrinter printer(QPrinter::HighResolution);
    if (dialogs_.setUpPrinter(printer))
        paintPages(printer);
}

void CConfigView::printPreview()
{
    if (!session_->canPrint())
        return;
    QPrinter printer(QPrinter::HighResolution);
    // The preview calls paintPages whenever it needs pages, so it prints the text held at that
    // moment.
    dialogs_.showPrintPreview(printer, [this](QPrinter& p) { paintPages(p); });
}

bool CConfigView::event(QEvent* event)
{
    // The session finishes the transfer with the worker's success flag, the menus re-evaluate, and
    // returning true keeps the event from the base class.
    if (event->type() == WM_TRANSFER_DONE) {
        session_->onTransferDone(static_cast<TransferDoneEvent*>(event)->success());
        emit commandStateChanged();
        return true;
    }
    return QPlainTextEdit::event(event);
}

void CConfigView::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    if (activity_)
        activity_->setGeometry(activityRect());
}

void CConfigView::replaceText(const std::u16string& text)
{
    const QString next = shown(text);
    // At a read's end the report is already in the control, appended piece
    // by piece; only the white space at its ends differs. Trimming it is
    // cheap, where setting a long text anew lays the whole document out
    // again on the user-interface thread.
    const QString current = next.isEmpty() ? QString() : toPlainText();
    // The trailing count stops before the leading run, so a text of three spaces gives lead 3 and
    // trail 0 instead of counting them twice.
    qsizetype lead = 0, trail = 0;
    while (lead < current.size() && current.at(lead).isSpace())
        ++lead;
    while (trail < current.size() - lead && current.at(current.size() - 1 - trail).isSpace())
        ++trail;
    // Example: current "\nabc\n\n" gives lead 1 and trail 2, leaving 3 characters equal to next
    // "abc", so 2 trailing and 1 leading characters are removed. If next itself starts with a
    // space, the middle is shorter than next and the whole text is set again.
    if (!next.isEmpty() && current.size() - lead - trail == next.size() &&
        QStringView(current).mid(lead, next.size()) == next) {
        QTextCursor cursor(document());
        // The trailing run goes first so the leading count from the start still holds; the edit
        // block makes both removals one change.
        cursor.beginEditBlock();
        cursor.movePosition(QTextCursor::End);
        cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, static_cast<int>(trail));
        cursor.removeSelectedText();
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, static_cast<int>(lead));
        cursor.removeSelectedText();
        cursor.endEditBlock();
    } else {
        setPlainText(next);
    }
    moveCursor(QTextCursor::Start);
    ensureCursorVisible();
}

void CConfigView::appendText(const std::u16string& fragment)
{
    QString text = shown(fragment);
    // The fragment goes at the end whatever the user's cursor or selection, and the view then
    // scrolls to the bottom so the newest text shows.
    moveCursor(QTextCursor::End);
    ensureCursorVisible();
    insertPlainText(text);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    // A fragment fills the bar; on the next tick stepActivity sees 100, which is not below 100,
    // and starts again at 0.
    if (activity_)
        activity_->setValue(100);
}

void CConfigView::setStatus(int pane, const std::u16string& text)
{
    // Only panes 0 and 1 exist; texts sent before setStatusPanes are dropped.
    if (pane < 0 || pane > 1 || !panes_[pane])
        return;
    const QString value = shown(text);
    panes_[pane]->setText(value);
    panes_[pane]->setToolTip(value);
    panes_[pane]->setAccessibleName(value);
}

QRect CConfigView::activityRect() const
{
    const int w = width(), h = height();
    // The bar covers the middle half of the width and the middle tenth of the height: for 800 by
    // 600, left 200, right 600, top 270, bottom 330, so 400 by 60.
    const int left = w / 4, right = w - w / 4;
    const int top = h * 45 / 100, bottom = h - h * 45 / 100;
    return QRect(left, top, right - left, bottom - top);
}

void CConfigView::activityStarted()
{
    // Any bar left from an earlier start is replaced; deleting null does nothing.
    delete activity_;
    activity_ = new QProgressBar(this);
    activity_->setRange(0, 100);
    activity_->setValue(0);
    activity_->setTextVisible(false);
    activity_->setAccessibleName(QStringLiteral("Activity"));
    activity_->setGeometry(activityRect());
    activity_->show();
    activity_->raise();
    activityTimer_->start();
}

void CConfigView::activityStopped()
{
    // The timer stops before the bar is deleted, and the null pointer tells resizeEvent,
    // appendText and stepActivity there is no bar.
    activityTimer_->stop();
    delete activity_;
    activity_ = nullptr;
}

void CConfigView::stepActivity()
{
    // Nothing moves while the session is idle; otherwise the bar gains 5 every 300 ms, reaching
    // 100 after 20 ticks (6 s) and wrapping to 0 on the next.
    if (!activity_ || session_->busyState() == ConfigSession::Idle)
        return;
    const int position = activity_->value();
    activity_->setValue(position < 100 ? position + kActivityStep : 0);
}

} // namespace orb
