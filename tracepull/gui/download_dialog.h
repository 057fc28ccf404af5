// The download dialog, Tracepull's main window: the sensor list, the folder
// with Browse, the decimal separator, "Start transfer", "Restart Logging",
// "Chart" and "Quit". It builds widgets, connects them to the DialogSession and
// draws what the session decides. User-interface thread only: the session's
// worker reports through queued calls, so the window never waits on the
// network. The caller owns the session and the seam, which outlive the
// dialog.
#pragma once
#include <QDialog>
#include "tracepull/dialog_session.h"
#include <memory>
#include "tracepull/gui/dialog_seam.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace orb {

// Runs the start-up this long after the dialog is shown.
constexpr int kStartTimerMs = 10;

class DownloadDialog final : public QDialog {
public:
    DownloadDialog(DialogSession& session, TracepullDialogs& seam, const DialogEnvironment& env,
                   QWidget* parent = nullptr);
    ~DownloadDialog() override;

    // The command handlers, as the buttons call them.
    void browse();
    void startTransfer();
    void restartLogging();
    // Opens a chart window of the selected sensors' newest files.
    void showChart();
    // Quit, Esc and the close box.
    void reject() override;

protected:
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class Events;

    void runStartUp();
    void jobDone();
    void showStatus(const QString& text);
    void applyTexts();
    void applyControls();
    void applyColumnWidths();
    void fillList();
    void takeSelection();
    void closeWindow(); // ends the program's window after Quit

    DialogSession& session_;
    TracepullDialogs& seam_;
    int startTimer_ = 0;
    std::unique_ptr<Events> events_;
    int messagesShowing_ = 0;    // modal message boxes open from the worker's reports
    bool jobDonePending_ = false; // the job ended while one was open

    QTreeWidget* list_;
    QLineEdit* folder_;
    QPushButton* browse_;
    QPushButton* start_;
    QPushButton* quit_;
    QRadioButton* point_;
    QRadioButton* comma_;
    QPushButton* restart_;
    QPushButton* chart_;
    QLabel* version_;
    QLabel* status_;
};

} // namespace orb
