// Tracepull's window (offscreen) downloading from orbsim a sensor whose
// logger falls silent part way, with Quit pressed during the silence, while
// a 10 ms timer on the user-interface thread records how late it fires: the
// longest stall from Start to the window's end, and the time from Quit to
// the window's end.
//
//   tracepull_ui_stall_bench [--runs N] [--records N]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/memory_profile_store.h"
#include "tests/support/orbsim_runner.h"
#include "tracepull/gui/download_dialog.h"

namespace {

class BenchDialogs final : public orb::TracepullDialogs {
public:
    std::string address;
    int messages = 0;
    void showMessage(orb::MessageIcon, const std::u16string&, const std::u16string&) override { ++messages; }
    bool askYesNo(const QString&, const QString&) override { return true; }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
    long chooseLanguage(long current) override { return current; }
    std::optional<std::string> askAddress(const std::vector<std::string>&) override { return address; }
    QString chooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
};

struct Run {
    bool ok = false;
    double longestStallMs = 0;
    double quitToCloseMs = 0;
    int ticks = 0;
};

Run downloadAndQuit(const std::string& address, const std::string& dir)
{
    Run run;
    orb::MemoryProfileStore profile;
    BenchDialogs dialogs;
    dialogs.address = address;
    orb::DialogSession session(profile, dialogs);
    auto dialog = std::make_unique<orb::DownloadDialog>(session, dialogs, orb::DialogEnvironment{dir, false, false});
    dialog->resize(700, 460);

    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 quitAt = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    QEventLoop loop;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        run.longestStallMs = std::max(run.longestStallMs, (now - lastTick) / 1e6 - 10.0);
        lastTick = now;
        ++run.ticks;
        auto* start = dialog->findChild<QPushButton*>(QStringLiteral("startTransfer"));
        auto* status = dialog->findChild<QLabel*>(QStringLiteral("status"));
        // The stall is measured from Start on; showing the window the first
        // time (fonts, the list) is not the download's doing.
        if (session.phase() == orb::DialogPhase::Ready && start->isEnabled() && quitAt == 0 && run.ticks > 1) {
            run.longestStallMs = 0;
            run.ticks = 0;
            start->click();
        }
        // The logger has been silent for a second: Quit.
        if (quitAt == 0 && session.phase() == orb::DialogPhase::Busy && !status->text().isEmpty()) {
            quitAt = clock.nsecsElapsed();
            dialog->findChild<QPushButton*>(QStringLiteral("quit"))->click();
        }
    });
    QObject::connect(dialog.get(), &QDialog::finished, &loop, [&] {
        run.quitToCloseMs = quitAt ? (clock.nsecsElapsed() - quitAt) / 1e6 : -1;
        loop.quit();
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit); // a bench never hangs
    clock.start();
    ticker.start();
    dialog->show();
    loop.exec();
    ticker.stop();
    run.ok = quitAt != 0 && dialog->result() == QDialog::Rejected && dialogs.messages == 0;
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    long records = 200000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--records") == 0)
            records = std::max(100L, std::atol(argv[i + 1]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    orb::test::TempDir tmp;
    const std::string scenario =
        R"json({"logger": {"sensors": [{"number": 0, "model": "M", "serial": "S", "name": "N", "labels": ["a", "b", "c"],
        "values": {"start": 0, "interval": 1, "count": )json"
        + std::to_string(records) + R"json(, "value1": {"base": 1, "step": 0.25}}}]}})json";
    // Silent from the block that holds the last tenth of the records on.
    const long silentFrom = records / 50 * 9 / 10;
    std::vector<double> stalls, quits;
    for (int r = 0; r < runs; ++r) {
        orb::test::OrbsimRunner sim;
        if (!tmp.write("scenario.json", scenario)
            || !sim.start({"--scenario", tmp.file("scenario.json"), "--fault",
                           "logger-silent-block=1000000@" + std::to_string(silentFrom)})) {
            std::fprintf(stderr, "orbsim did not start\n");
            return 1;
        }
        const Run run = downloadAndQuit("127.0.0.1:" + std::to_string(sim.loggerPort()), tmp.path());
        if (!run.ok) {
            std::fprintf(stderr, "the window's download did not end by Quit\n");
            return 1;
        }
        std::printf("run %d: longest stall of the 10 ms timer %.1f ms (%d ticks), Quit to closed %.1f ms\n", r + 1,
                    run.longestStallMs, run.ticks, run.quitToCloseMs);
        stalls.push_back(run.longestStallMs);
        quits.push_back(run.quitToCloseMs);
    }
    std::printf("records before the silence: %ld of %ld\n", silentFrom * 50, records);
    std::printf("longest user-interface stall:    %.1f ms (goal: under 100 ms)\n",
                *std::max_element(stalls.begin(), stalls.end()));
    std::printf("Quit to closed window, longest:  %.1f ms (goal: under 1000 ms)\n",
                *std::max_element(quits.begin(), quits.end()));
    return 0;
}
