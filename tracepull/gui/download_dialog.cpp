/*
 * The download window. Its constructor builds the sensor list and controls, opens the session and
 * starts a timer whose tick asks for the language and address and begins the start-up job. Jobs
 * run on a worker that reports through Events, which queues each report onto this window's thread;
 * jobDone then refills the list or closes. Enabled states come from session_.controls() after each
 * change, and takeSelection copies the list's selection into the session's rows before each
 * action.
 */
#include "tracepull/gui/download_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimerEvent>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>
#include <mutex>
#include "desktop/program_icon.h"
#include "desktop/wait_cursor.h"
#include "platform/wall_clock.h"
#include "tracepull/chart_data.h"
#include "tracepull/gui/chart_window.h"
#include "tracepull/gui/qt_text.h"
#include "tracepull/settings.h"
#include "tracepull/texts.h"

namespace orb {
namespace {

// Each item keeps its sensor number under this role in column 0.
constexpr int kSensorNumberRole = Qt::UserRole;
// The list window's width less this many pixels is shared out to the columns.
constexpr int kListWidthReserve = 4;

void setCaption(QAbstractButton* button, UiLanguage language, Text id)
{
    button->setText(toQString(text(language, id)));
    button->setAccessibleName(button->text());
}

} // namespace

// The worker's reports, each handed to the user-interface thread as a
// queued call; posted calls die with the dialog.
class DownloadDialog::Events final : public SessionEvents {
public:
    explicit Events(DownloadDialog& dialog) : dialog_(dialog) {}
    void status(const std::u16string& text) override
    {
        // The text is converted on the worker thread, and only a pointer to the dialog is
        // captured.
        post([d = &dialog_, t = toQString(text)] { d->showStatus(t); });
    }
    void rowProgress(std::size_t row, const std::string& valuesText) override
    {
        // A fast logger brings thousands of blocks a second: the rows keep
        // only their newest text, and one call at a time is on its way.
        {
            std::lock_guard<std::mutex> lock(progressMutex_);
            // A newer text for the same row replaces the older one, so only the latest count per
            // row reaches the list.
            pendingProgress_[row] = sensorTextToQString(valuesText);
            // A call already queued picks up this text too, so no second call is posted.
            if (progressPosted_)
                return;
            progressPosted_ = true;
        }
        post([this] {
            std::map<std::size_t, QString> rows;
            {
                std::lock_guard<std::mutex> lock(progressMutex_);
                // The whole map is taken under the lock and the flag cleared together, so a report
                // arriving after the swap posts a fresh call.
                rows.swap(pendingProgress_);
                progressPosted_ = false;
            }
            for (const auto& [row, text] : rows)
                if (QTreeWidgetItem* item = dialog_.list_->topLevelItem(static_cast<int>(row)))
                    item->setText(static_cast<int>(SensorColumn::Values), text);
            // A reply came: whatever was slow is no longer.
            dialog_.showStatus(QString());
        });
    }
    void message(MessageIcon icon, const std::u16string& caption, const std::u16string& text) override
    {
        post([d = &dialog_, icon, caption, text] {
            // The box is modal: the job's end waits behind it, so the window
            // does not close under it.
            ++d->messagesShowing_;
            d->seam_.showMessage(icon, caption, text);
            // The counter covers nested boxes: the last box to close runs a jobDone that arrived
            // while any box was open.
            if (--d->messagesShowing_ == 0 && d->jobDonePending_) {
                d->jobDonePending_ = false;
                d->jobDone();
            }
        });
    }
    void jobDone() override
    {
        post([d = &dialog_] {
            // A job end that arrives during a box is left to the message call above.
            if (d->messagesShowing_ > 0)
                d->jobDonePending_ = true;
            else
                d->jobDone();
        });
    }

private:
    void post(std::function<void()> call)
    {
        // Queued with the dialog as context, so the call runs in the dialog's thread's event loop
        // and never on the worker.
        QMetaObject::invokeMethod(&dialog_, std::move(call), Qt::QueuedConnection);
    }
    DownloadDialog& dialog_;
    // Guards pendingProgress_ and progressPosted_, which the worker and the user-interface thread
    // share.
    std::mutex progressMutex_;
    std::map<std::size_t, QString> pendingProgress_;
    bool progressPosted_ = false;
};

DownloadDialog::DownloadDialog(DialogSession& session, TracepullDialogs& seam, const DialogEnvironment& env,
                               QWidget* parent)
    : QDialog(parent), session_(session), seam_(seam)
{
    setWindowIcon(programIcon());
    setObjectName(QStringLiteral("tracepull"));

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("sensorList"));
    list_->setColumnCount(static_cast<int>(kSensorColumnCount));
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setAllColumnsShowFocus(true);
    list_->header()->setSectionsClickable(false);
    list_->header()->setSectionsMovable(false);
    list_->header()->setStretchLastSection(false);
    // The selection stays visible (not greyed) while another control has the focus.
    QPalette palette = list_->palette();
    // The inactive highlight brushes are copied from the active ones.
    palette.setBrush(QPalette::Inactive, QPalette::Highlight, palette.brush(QPalette::Active, QPalette::Highlight));
    palette.setBrush(QPalette::Inactive, QPalette::HighlightedText,
                     palette.brush(QPalette::Active, QPalette::HighlightedText));
    list_->setPalette(palette);

    folder_ = new QLineEdit(this);
    folder_->setObjectName(QStringLiteral("folder"));
    browse_ = new QPushButton(this);
    browse_->setObjectName(QStringLiteral("browse"));
    start_ = new QPushButton(this);
    start_->setObjectName(QStringLiteral("startTransfer"));
    quit_ = new QPushButton(this);
    quit_->setObjectName(QStringLiteral("quit"));
    restart_ = new QPushButton(this);
    restart_->setObjectName(QStringLiteral("restartLogging"));
    chart_ = new QPushButton(this);
    chart_->setObjectName(QStringLiteral("chart"));
    point_ = new QRadioButton(this);
    point_->setObjectName(QStringLiteral("decimalPoint"));
    comma_ = new QRadioButton(this);
    comma_->setObjectName(QStringLiteral("decimalComma"));
    auto* separator = new QButtonGroup(this);
    // The button ids are the separator setting values.
    separator->addButton(point_, static_cast<int>(kDecimalPoint));
    separator->addButton(comma_, static_cast<int>(kDecimalComma));
    version_ = new QLabel(QString::fromLatin1(kVersionText.data(), static_cast<qsizetype>(kVersionText.size())), this);
    version_->setObjectName(QStringLiteral("version"));
    version_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    version_->setAccessibleName(version_->text());
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setTextFormat(Qt::PlainText);
    // Created before any job can start, since each job receives *events_.
    events_ = std::make_unique<Events>(*this);

    auto* top = new QHBoxLayout;
    top->addWidget(status_, 1);
    top->addWidget(version_);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(browse_);
    auto* separatorRow = new QHBoxLayout;
    separatorRow->addWidget(point_);
    separatorRow->addSpacing(24);
    separatorRow->addWidget(comma_);
    separatorRow->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(start_);
    buttons->addWidget(restart_);
    buttons->addStretch(1);
    buttons->addWidget(chart_);
    buttons->addWidget(quit_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(list_, 1);
    layout->addLayout(folderRow);
    layout->addLayout(separatorRow);
    layout->addLayout(buttons);

    connect(browse_, &QPushButton::clicked, this, &DownloadDialog::browse);
    connect(start_, &QPushButton::clicked, this, &DownloadDialog::startTransfer);
    connect(restart_, &QPushButton::clicked, this, &DownloadDialog::restartLogging);
    connect(chart_, &QPushButton::clicked, this, &DownloadDialog::showChart);
    connect(quit_, &QPushButton::clicked, this, &DownloadDialog::reject);
    // "Chart" follows the selection and the folder.
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
        // While a job runs, the rows keep the selection they had when it started; the controls are
        // updated either way.
        if (!session_.jobRunning())
            takeSelection();
        applyControls();
    });
    connect(folder_, &QLineEdit::textChanged, this, &DownloadDialog::applyControls);
    // Enter in the folder field must not press a button.
    for (QPushButton* b : {browse_, start_, quit_, restart_, chart_})
        b->setAutoDefault(false);

    // Opening: texts in the stored language, the first title, the settings.
    session_.open(env);
    applyTexts();
    setWindowTitle(toQString(text(session_.language(), Text::TitleBeforeLanguage)));
    folder_->setText(systemTextToQString(session_.folder()));
    (session_.decSeparatorSetting() == kDecimalComma ? comma_ : point_)->setChecked(true);
    applyControls();
    resize(660, 440);
    // The start-up questions run from a timer, after the constructor returns and the window can be
    // shown.
    startTimer_ = startTimer(kStartTimerMs);
}

DownloadDialog::~DownloadDialog()
{
    // The worker reports to this window: it ends before the window does.
    if (session_.jobRunning()) {
        session_.quit();
        session_.finishJob();
    }
}

void DownloadDialog::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != startTimer_) {
        QDialog::timerEvent(event);
        return;
    }
    // The timer is killed before runStartUp, whose modal dialogs run their own event loops, where
    // the timer could otherwise fire again.
    killTimer(startTimer_);
    startTimer_ = 0;
    runStartUp();
}

void DownloadDialog::runStartUp()
{
    // The language is asked first, so the address dialog and every text after it follow the
    // choice.
    session_.setLanguageSetting(seam_.chooseLanguage(session_.languageSetting()));
    applyTexts();
    setWindowTitle(toQString(text(session_.language(), Text::TitleAfterLanguage)));

    const std::optional<std::string> host = seam_.askAddress(session_.addressHistory());
    // Cancelling the address, or a start-up that does not begin, closes the dialog through reject.
    if (!host || !session_.beginStartUp(*host, *events_)) {
        reject();
        return;
    }
    applyControls();
}

void DownloadDialog::jobDone()
{
    const Job job = session_.finishJob();
    showStatus(QString());
    // A close asked for while the job ran is carried out here.
    if (session_.phase() == DialogPhase::Closing) {
        closeWindow();
        return;
    }
    if (job == Job::StartUp && session_.phase() != DialogPhase::Ready) {
        reject(); // a failed connection or list ends the program
        return;
    }
    // Only start-up and restart refill the list; after a download the rows keep their progress
    // texts.
    if (job == Job::StartUp || job == Job::Restart)
        fillList();
    applyControls();
}

void DownloadDialog::showStatus(const QString& text)
{
    status_->setText(text);
    status_->setAccessibleName(text);
}

void DownloadDialog::applyTexts()
{
    const UiLanguage language = session_.language();
    setCaption(browse_, language, Text::Browse);
    setCaption(start_, language, Text::StartTransfer);
    setCaption(quit_, language, Text::Quit);
    setCaption(point_, language, Text::DecimalPoint);
    setCaption(comma_, language, Text::DecimalComma);
    setCaption(restart_, language, Text::RestartLogging);
    setCaption(chart_, language, Text::Chart);
    // One heading per column, in column order.
    static constexpr Text kColumns[kSensorColumnCount] = {Text::ColumnNumber, Text::ColumnModel, Text::ColumnName,
                                                          Text::ColumnSerial, Text::ColumnValues};
    QStringList headers;
    for (Text id : kColumns)
        headers << toQString(text(language, id));
    list_->setHeaderLabels(headers);
}

void DownloadDialog::applyControls()
{
    const ControlStates c = session_.controls();
    start_->setEnabled(c.startTransfer);
    restart_->setEnabled(c.restartLogging);
    restart_->setVisible(c.restartVisible);
    browse_->setEnabled(c.browse);
    point_->setEnabled(c.separator);
    comma_->setEnabled(c.separator);
    quit_->setEnabled(c.quit);
    // Chart is enabled only when files exist for the folder text as typed; because this runs on
    // each text change, the folder is looked up on every keystroke.
    chart_->setEnabled(c.chart && !session_.chartFiles(toCoreString(folder_->text())).empty());
}

void DownloadDialog::applyColumnWidths()
{
    // For example, a list 604 pixels wide and a share of 0.25 give a column 150 pixels wide.
    const int width = list_->width() - kListWidthReserve;
    for (std::size_t c = 0; c < kSensorColumnCount; ++c)
        list_->setColumnWidth(static_cast<int>(c), static_cast<int>(width * kSensorColumnShare[c]));
}

void DownloadDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    applyColumnWidths();
}

void DownloadDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    applyColumnWidths();
}

void DownloadDialog::fillList()
{
    // The rows take their selection from the list, not back to it.
    const QSignalBlocker blocker(list_);
    list_->clear();
    for (const SensorRow& row : session_.list().rows) {
        QStringList texts;
        for (const std::string& column : row.columns)
            texts << sensorTextToQString(column);
        auto* item = new QTreeWidgetItem(list_, texts);
        item->setData(0, kSensorNumberRole, row.sensorNumber);
        // The rows' selection is applied to the items; the blocker keeps itemSelectionChanged from
        // copying a half-filled list back into them.
        item->setSelected(row.selected);
    }
}

void DownloadDialog::takeSelection()
{
    auto& rows = session_.list().rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QTreeWidgetItem* item = list_->topLevelItem(static_cast<int>(i));
        // A row without an item in the tree becomes deselected.
        rows[i].selected = item && item->isSelected();
    }
}

void DownloadDialog::browse()
{
    const std::string text = toCoreString(folder_->text());
    const QString chosen = seam_.chooseFolder(toQString(orb::text(session_.language(), Text::FolderPickerTitle)),
                                              systemTextToQString(folderForPicker(text)));
    // The field is set from folderAfterPicker, given the typed text and the answer, which is empty
    // when the picker was cancelled.
    folder_->setText(systemTextToQString(folderAfterPicker(text, toCoreString(chosen))));
}

void DownloadDialog::startTransfer()
{
    if (session_.jobRunning())
        return;
    takeSelection();
    // The controls change only when the download actually began.
    if (session_.beginDownload(toCoreString(folder_->text()), comma_->isChecked() ? kDecimalComma : kDecimalPoint,
                               *events_))
        applyControls();
}

void DownloadDialog::restartLogging()
{
    if (session_.jobRunning())
        return;
    takeSelection();
    // Only the AskFirst step leads to the question; any other step ends here.
    if (session_.restartRequested() != RestartStep::AskFirst)
        return;
    const UiLanguage language = session_.language();
    if (!seam_.askYesNo(toQString(text(language, Text::RestartQuestionCaption)),
                        toQString(text(language, Text::RestartQuestion))))
        return;
    // Only a Yes answer reaches here, and the controls change only when the restart began.
    if (session_.beginRestart(*events_))
        applyControls();
}

void DownloadDialog::showChart()
{
    if (session_.jobRunning())
        return;
    takeSelection();
    const std::vector<std::string> paths = session_.chartFiles(toCoreString(folder_->text()));
    if (paths.empty())
        return;
    // Shared because the chart window keeps the files.
    auto files = std::make_shared<std::vector<ChartFile>>();
    // The message waits until the wait cursor is gone.
    struct Held final : MessageSink {
        // Holds the loader's message so it is shown only after the wait cursor is reset.
        std::u16string text;
        void showMessage(MessageIcon, const std::u16string&, const std::u16string& t) override { text = t; }
    } held;
    WaitCursor wait;
    wait.set(true);
    if (!loadChartFiles(paths, session_.language(), held, *files)) {
        wait.set(false);
        seam_.showMessage(MessageIcon::Error, std::u16string(kProgramName), held.text);
        return;
    }
    // Exports are offered beside the first file, named after it.
    std::string stem = paths.front();
    // The paths end in ".csv", so four characters are removed: "x.csv" gives "x".
    stem.resize(stem.size() - 4); // ".csv"
    auto* window = new ChartWindow(std::move(files), session_.language(), seam_, stem, this);
    // The window is modeless and is deleted when closed; as a child it also goes with this dialog.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

void DownloadDialog::reject()
{
    // While a job runs it is cut off first; jobDone closes the window then.
    if (session_.quit()) {
        closeWindow();
        return;
    }
    // A wait on the network ends at once, but a connection attempt may run
    // on to its time-out: the window goes now, the program when it returns.
    applyControls();
    // Hidden rather than closed, so the window stays alive for the worker's reports.
    hide();
}

// Calls the base reject directly, bypassing this class's reject and its quit check.
void DownloadDialog::closeWindow() { QDialog::reject(); }

} // namespace orb
