// Setkeep's window (offscreen) reading a large generated system from orbsim
// while a 10 ms timer on the user-interface thread records how late it
// fires: the longest stall and the read's wall time, next to the wall time
// of setkeep-cli read of the same system (its process start included).
//
//   setkeep_ui_stall_bench [--runs N]
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/languages.h"
#include "config/report_generator.h"
#include "config/service_client.h"
#include "platform/clock.h"
#include "platform/memory_profile_store.h"
#include "platform/socket.h"
#include "setkeep/config_transfer.h"
#include "setkeep/gui/config_view.h"
#include "setkeep/gui/dialog_seam.h"
#include "setkeep/gui/main_frame.h"
#include "setkeep/gui/commands.h"
#include "setkeep/texts.h"
#include "tests/support/large_system.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/orbsim_runner.h"

namespace {

// Answers every dialog without opening a window: messages are only counted, file and printer
// dialogs return empty or false, askAddress returns the address field and askYesNo returns yes, so
// the window never waits for input.
class BenchDialogs : public orb::SetkeepDialogs {
public:
    std::string address;
    // Never reset, so it counts messages over every read that has used this object; the
    // successful-read check and the failing-read printouts see the running total.
    int messages = 0;
    bool yes = true;
    void showMessage(orb::MessageIcon, const std::u16string&, const std::u16string&) override { ++messages; }
    QString saveFileName(const QString&, const QString&) override { return {}; }
    QString openFileName(const QString&) override { return {}; }
    QString savePdfFileName(const QString&, const QString&) override { return {}; }
    // readThroughWindow sets address before each Read, so the window reads from whichever address
    // that call was given.
    std::optional<std::string> askAddress(const std::vector<std::string>&) override { return address; }
    bool askYesNo(const std::u16string&, const std::u16string&) override { return yes; }
    bool setUpPrinter(QPrinter&) override { return false; }
    void showPrintPreview(QPrinter&, const std::function<void(QPrinter&)>&) override {}
};

struct WindowRun {
    bool ok = false;          // the read ended as the case expects
    // Milliseconds from starting the clock, just before Read is triggered, to the point where the
    // session is idle again.
    double wallMs = 0;
    double longestStallMs = 0;
    // Stays -1 when the canceller never fired, for example because the read was idle before
    // cancelAfterMs elapsed.
    double cancelToIdleMs = -1; // from Cancel to the window's idle state
    // Number of ticks of the 10 ms timer during the read.
    int ticks = 0;
};

// Reads from `address` through the window until the read has ended, with a
// 10 ms timer whose late ticks are the stalls; Cancel after cancelAfterMs
// when given.
WindowRun readThroughWindow(orb::CMainFrame& frame, BenchDialogs& dialogs, const std::string& address,
                            int cancelAfterMs = -1)
{
    WindowRun run;
    dialogs.address = address;
    QElapsedTimer clock;
    qint64 lastTick = 0, cancelledAt = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    // Each tick's stall is the gap since the previous tick minus the 10 ms interval: a tick 73 ms
    // after the last one records 63 ms, and an on-time tick records about 0; only the largest is
    // kept.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        run.longestStallMs = std::max(run.longestStallMs, (now - lastTick) / 1e6 - 10.0);
        lastTick = now;
        ++run.ticks;
    });
    QEventLoop loop;
    // Any change of command state ends the wait only once the session reports Idle; intermediate
    // busy states are ignored. The connection exists before Read is triggered, so an Idle reached
    // during the read is not missed.
    QObject::connect(frame.view(), &orb::CConfigView::commandStateChanged, &loop, [&] {
        if (frame.view()->session().busyState() == orb::ConfigSession::Idle)
            loop.quit();
    });
    // Single shot, and local to this call, so a cancel still pending when the read ends is dropped
    // with the timer and cannot hit a later read.
    QTimer canceller;
    canceller.setSingleShot(true);
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        cancelledAt = clock.nsecsElapsed();
        frame.action(orb::Command::Cancel)->trigger();
    });
    // The clock starts with lastTick at 0, so the first tick's gap is measured from here.
    clock.start();
    ticker.start();
    if (cancelAfterMs >= 0)
        canceller.start(cancelAfterMs);
    frame.action(orb::Command::Read)->trigger();
    // A read that is already idle on return from trigger would emit no further state change, so
    // exec() would never return; the wait is skipped then.
    if (frame.view()->session().busyState() != orb::ConfigSession::Idle)
        loop.exec();
    run.wallMs = clock.nsecsElapsed() / 1e6;
    // cancelledAt is non-zero only if the Cancel timer fired.
    if (cancelledAt)
        run.cancelToIdleMs = (clock.nsecsElapsed() - cancelledAt) / 1e6;
    ticker.stop();
    run.ok = true;
    return run;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper of the two middle values: {5, 9, 7, 8} sorts to 5 7 8
    // 9 and gives 8.
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    // A trailing --runs with no value is ignored, and a non-numeric or zero count becomes 1
    // through max.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    // Set before QApplication is constructed, because the platform plugin is chosen at that point.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    orb::test::TempDir tmp;
    orb::test::OrbsimRunner sim;
    if (!tmp.write("large.json", orb::test::largeSystemScenario()) || !sim.start({"--scenario", tmp.file("large.json")})) {
        std::fprintf(stderr, "orbsim did not start\n");
        return 1;
    }
    const std::string port = std::to_string(sim.linkPort());

    std::vector<double> cliMs;
    size_t reportBytes = 0;
    for (int r = 0; r < runs; ++r) {
        const auto cli = orb::test::runProgram(orb::test::programPath("setkeep-cli"),
                                               {"read", "--host", "127.0.0.1", "--port", port},
                                               {"XDG_CONFIG_HOME=" + tmp.path()}, 300000);
        if (cli.exitCode != 0) {
            std::fprintf(stderr, "setkeep-cli read failed: %s\n", cli.err.c_str());
            return 1;
        }
        cliMs.push_back(cli.wallMs);
        // Only the last run's output size is kept for the report line.
        reportBytes = cli.out.size();
    }

    orb::MemoryProfileStore profile;
    orb::ConfigTransfer transfer{orb::stackServiceClient(), orb::isSystemReady};
    orb::ReportGenerator report{orb::stackServiceClient()};
    BenchDialogs dialogs;
    dialogs.address = "127.0.0.1:" + port;
    orb::CMainFrame frame(transfer, report, profile, dialogs, orb::UiLanguage::English);
    frame.resize(1000, 700);
    frame.show();
    std::vector<double> windowMs;
    double longestStall = 0;
    for (int r = 0; r < runs; ++r) {
        const WindowRun run = readThroughWindow(frame, dialogs, "127.0.0.1:" + port);
        // A read counts only if the session says it came from the system and no message was shown
        // in this or any earlier run.
        if (frame.view()->session().readStatus() != orb::ConfigSession::ReadFromSystem || dialogs.messages != 0) {
            std::fprintf(stderr, "the window's read failed\n");
            return 1;
        }
        windowMs.push_back(run.wallMs);
        longestStall = std::max(longestStall, run.longestStallMs);
        std::printf("window read %d: %.0f ms, longest stall of the 10 ms timer %.1f ms (%d ticks)\n", r + 1,
                    run.wallMs, run.longestStallMs, run.ticks);
    }
    std::printf("report: %zu bytes, %zu characters in the view\n", reportBytes,
                static_cast<size_t>(frame.view()->toPlainText().size()));
    std::printf("setkeep-cli read, median of %d: %.0f ms\n", runs, median(cliMs));
    std::printf("window read, median of %d:      %.0f ms (%+.1f %%)\n", runs, median(windowMs),
                100.0 * (median(windowMs) - median(cliMs)) / median(cliMs));
    std::printf("longest user-interface stall:    %.1f ms (goal: under 50 ms)\n", longestStall);

    // Cancel in the middle of the large read.
    double cancelStall = 0, cancelToIdle = 0;
    for (int r = 0; r < runs; ++r) {
        // Cancel is triggered 1500 ms after Read; each run keeps the worst stall and the slowest
        // Cancel-to-idle time.
        const WindowRun run = readThroughWindow(frame, dialogs, "127.0.0.1:" + port, 1500);
        cancelStall = std::max(cancelStall, run.longestStallMs);
        cancelToIdle = std::max(cancelToIdle, run.cancelToIdleMs);
    }
    std::printf("cancel in mid-read: longest stall %.1f ms, Cancel to idle %.1f ms (goal: under 1000 ms)\n",
                cancelStall, cancelToIdle);

    {
        // The waits of a silent system and of a connect that never completes
        // run on the program's virtual clock, so minutes pass at once; the
        // stalls are measured in real time.
        platform::ScopedVirtualClock virtualTime{platform::VirtualClock::Mode::Auto};
        orb::test::LoopbackPeer silent; // accepted by the kernel, never answered
        // The message count printed after each failing read includes every message shown so far.
        const WindowRun quiet = readThroughWindow(frame, dialogs, "127.0.0.1:" + std::to_string(silent.port()));
        std::printf("silent system until the failure: longest stall %.1f ms, %d messages\n", quiet.longestStallMs,
                    dialogs.messages);
        orb::test::FullBacklog full;
        const WindowRun never = readThroughWindow(frame, dialogs, "127.0.0.1:" + std::to_string(full.port()));
        std::printf("connect that never completes: longest stall %.1f ms, %d messages\n", never.longestStallMs,
                    dialogs.messages);
        std::printf("longest stall of the failing reads: %.1f ms\n", std::max(quiet.longestStallMs, never.longestStallMs));
    }
    // Called before main returns; locals are destroyed in reverse order, frame first and then
    // report and transfer.
    transfer.waitForWorker();
    report.waitForWorker();
    return 0;
}
