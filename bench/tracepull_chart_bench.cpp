// Tracepull's chart of a large download (offscreen): from reading the CSV
// file to the chart window's first paint, as the Chart button does it; one
// wheel step of zoom to the next paint; and tracepull-cli's PNG of the file.
//
//   tracepull_chart_bench [--records N] [--runs N]
#include <QApplication>
#include <QElapsedTimer>
#include <QWheelEvent>
#include <QAbstractScrollArea>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/orbsim_runner.h"
#include "tracepull/gui/chart_window.h"

namespace {

// Answers every question with no, an empty choice or the current language, so loading and charting
// never wait for input.
class BenchDialogs final : public orb::TracepullDialogs {
public:
    void showMessage(orb::MessageIcon, const std::u16string&, const std::u16string&) override {}
    bool askYesNo(const QString&, const QString&) override { return false; }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
    long chooseLanguage(long current) override { return current; }
    std::optional<std::string> askAddress(const std::vector<std::string>&) override { return {}; }
    QString chooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
};

// A day's cycle of temperature and humidity, a row a minute, with a few
// gaps and invalid values, written by the download's own row code.
std::string logText(long records)
{
    std::vector<orb::LoggedRecord> rows(static_cast<std::size_t>(records));
    // Starting minute of the first row; it grows by one per row plus the gaps below.
    uint32_t minute = 13'000'000;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // 1440 rows, one day at a row a minute, make one full sine period of 2π.
        const double phase = static_cast<double>(i) / 1440.0 * 6.283185307;
        // Temperature swings ±2.5 around -18 plus up to 0.12 from i % 13, and humidity ±5 around
        // 45.
        rows[i] = {0x11, minute, static_cast<float>(-18.0 + 2.5 * std::sin(phase) + (i % 13) * 0.01),
                   static_cast<float>(45.0 + 5.0 * std::cos(phase))};
        // The extra 600 minutes apply to the rows after this one; with the default million rows,
        // 19 gaps fall between rows.
        if (i % 50'000 == 49'999)
            minute += 600; // the logger was off for ten hours
        // Includes row 0; a million rows get this state 129 times.
        if (i % 7'777 == 0)
            rows[i].states = 0x13;
        ++minute;
    }
    // The escape and the C are separate literals so that C is not read as another hex digit of the
    // escape.
    const std::string l1 = "Freezer", l2 = "\xB0" "C", l3 = "%rH";
    std::string text = orb::csvHeader(1, "TH-200", "Freezer", "A10418", orb::CalendarTime{2026, 3, 14, 9, 5});
    orb::appendCsvRows(text, rows.data(), rows.size(), orb::RowLabels{l1, l2, l3}, false);
    return text;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    long records = 1'000'000;
    int runs = 3;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--records") == 0)
            records = std::max(100L, std::atol(argv[i + 1]));
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    orb::test::TempDir tmp;
    // The name must match the one written just below, or the chart reads a file that does not
    // exist.
    const std::string path = tmp.file("S01_TH-200_001.csv");
    const std::string text = logText(records);
    if (!tmp.write("S01_TH-200_001.csv", text)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("file: %ld records, %.1f MB\n", records, static_cast<double>(text.size()) / 1e6);

    BenchDialogs dialogs;
    std::vector<double> firstPaint, zoomPaint;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer clock;
        clock.start();
        // std::clock gives this process's CPU time, which is printed next to the wall time.
        const std::clock_t cpuStart = std::clock();
        auto files = std::make_shared<std::vector<orb::ChartFile>>();
        // Fills *files; a false return ends the benchmark before any window exists.
        if (!orb::loadChartFiles({path}, orb::UiLanguage::English, dialogs, *files)) {
            std::fprintf(stderr, "the file was not read\n");
            return 1;
        }
        const double loaded = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        const double loadedCpu = static_cast<double>(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC;
        // The first-paint time includes the load, the window's construction, show() and the grab,
        // all from the same clock start.
        orb::ChartWindow window(files, orb::UiLanguage::English, dialogs, tmp.file("S01_TH-200_001"));
        window.show();
        // grab() paints the whole window now, as its first expose would.
        window.grab();
        firstPaint.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        const double paintedCpu = static_cast<double>(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC;
        std::printf("run %d: read %.0f ms (%.0f ms CPU), first paint %.0f ms (%.0f ms CPU)\n", r + 1, loaded,
                    loadedCpu, firstPaint.back(), paintedCpu);

        // Wheel steps in and out about the middle, each followed by a paint.
        auto* view = window.findChild<QAbstractScrollArea*>("chartView");
        const QPoint centre = view->viewport()->rect().center();
        // Five steps in and five out return the chart to its starting zoom, so each run adds ten
        // samples from the same view.
        for (int step = 0; step < 10; ++step) {
            const int delta = step < 5 ? 120 : -120;
            QWheelEvent wheel(centre, view->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            // Restarting here makes each sample the wheel handling plus one full paint, nothing
            // from the previous step.
            clock.restart();
            QApplication::sendEvent(view->viewport(), &wheel);
            window.grab();
            zoomPaint.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        }
    }
    std::printf("chart first paint: median %.0f ms of %d runs (limit 2000 ms)\n", median(firstPaint), runs);
    // zoomPaint is never empty here, since runs is at least 1 and each run adds ten samples.
    std::printf("chart zoom step to paint: median %.1f ms, longest %.1f ms\n", median(zoomPaint),
                *std::max_element(zoomPaint.begin(), zoomPaint.end()));

    // Runs once, after the window runs, on the same file.
    const auto cli = orb::test::runProgram(orb::test::programPath("tracepull-cli"),
                                           {"chart", path, "--png", tmp.file("chart.png")});
    if (cli.exitCode != 0) {
        std::fprintf(stderr, "tracepull-cli chart failed: %s\n", cli.err.c_str());
        return 1;
    }
    // Peak memory comes from the child's maximum resident size in kilobytes, divided by 1024 to
    // print MB.
    std::printf("tracepull-cli chart PNG 1600x900: %u ms wall, peak memory %.1f MB\n", cli.wallMs,
                static_cast<double>(cli.maxRssKb) / 1024.0);
    return 0;
}
