// The chart of downloaded files: the picture's size and that a spike among
// many rows shows in its own pixel column, in the scene and through
// tracepull-cli, the window's zoom and export, and the command's errors.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QChart>
#include <QAbstractSeries>
#include <QImage>
#include <QWheelEvent>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include "tests/support/orbsim_runner.h"
#include "tracepull/chart/chart_scene.h"
#include "tracepull/gui/chart_window.h"

using orb::test::TempDir;

namespace {

constexpr std::size_t kRows = 200'000;
constexpr std::size_t kSpikeRow = 123'457;
constexpr uint32_t kFirstMinute = 13'000'000;

// A flat log of value 1 (value 2 missing) with one spike to 100, one row a minute.
std::string spikeFile()
{
    std::vector<orb::LoggedRecord> records(kRows);
    for (std::size_t i = 0; i < kRows; ++i)
        records[i] = {0x01, kFirstMinute + static_cast<uint32_t>(i), 10.0f + static_cast<float>(i % 7) * 0.1f, 0};
    records[kSpikeRow].value1 = 100.0f;
    const std::string l1 = "Freezer", l2 = "\xB0" "C", l3;
    std::string text = orb::csvHeader(1, "TH-200", "K\xFChlhaus", "A1", orb::CalendarTime{2026, 3, 14, 9, 5});
    orb::appendCsvRows(text, records.data(), records.size(), orb::RowLabels{l1, l2, l3}, true);
    return text;
}

bool coloured(QRgb p)
{
    return std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}) > 60;
}

// Whether a line's pixel lies in columns x-1..x+1 between rows top and bottom.
bool lineIn(const QImage& image, int x, int top, int bottom)
{
    for (int cx = x - 1; cx <= x + 1; ++cx)
        for (int y = std::max(0, top); y <= std::min(image.height() - 1, bottom); ++y)
            if (cx >= 0 && cx < image.width() && coloured(image.pixel(cx, y)))
                return true;
    return false;
}

class Chart : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        ASSERT_TRUE(tmp.write("S01_TH-200_001.csv", spikeFile()));
        auto files = std::make_shared<std::vector<orb::ChartFile>>(1);
        ASSERT_EQ(orb::loadChartFile(tmp.file("S01_TH-200_001.csv"), (*files)[0]).status, orb::ChartFileStatus::Ok);
        this->files = files;
    }
    // Minutes of the spike's row, as the file counts them.
    double spikeMinute() const { return static_cast<double>((*files)[0].minutes[kSpikeRow]); }

    TempDir tmp;
    orb::ChartFiles files;
};

} // namespace

// Given 200000 rows with one spike, when the chart is drawn at 1600 x 900
// (about 150 rows per pixel column), then the picture has that size and
// the spike's column reaches the spike's height, and columns beside it do not.
TEST_F(Chart, SpikeShowsInItsPixelColumnOfThePicture)
{
    orb::ChartScene scene(files, orb::UiLanguage::English);
    // The 8-bit texts read as the dialog shows them (B0 is the degree sign).
    ASSERT_FALSE(scene.chart()->series().isEmpty());
    EXPECT_EQ(scene.chart()->series().front()->name(), QString::fromUtf8("S02 Freezer [°C]"));
    EXPECT_EQ(scene.chart()->title(), QString::fromUtf8("S02 Kühlhaus (TH-200 A1)"));
    const QSize size(1600, 900);
    scene.layOut(size);
    const QPointF spike = scene.positionOf(0, 0, spikeMinute(), 100.0);
    const QPointF flat = scene.positionOf(0, 0, spikeMinute(), 11.0);
    ASSERT_GT(flat.y() - spike.y(), 200) << "the spike spans most of the plot";
    const int x = static_cast<int>(std::lround(spike.x()));

    const QImage image = scene.image(size);
    ASSERT_EQ(image.size(), size);
    EXPECT_TRUE(lineIn(image, x, static_cast<int>(spike.y()) - 2, static_cast<int>(spike.y()) + 3));
    EXPECT_FALSE(lineIn(image, x + 20, static_cast<int>(spike.y()) - 2, static_cast<int>(flat.y()) - 20));
    EXPECT_FALSE(lineIn(image, x - 20, static_cast<int>(spike.y()) - 2, static_cast<int>(flat.y()) - 20));

    // tracepull-cli draws the same picture, at the size asked for.
    const auto r = orb::test::runProgram(orb::test::programPath("tracepull-cli"),
                                         {"chart", tmp.file("S01_TH-200_001.csv"), "--png", tmp.file("out.png"),
                                          "--width", "1600", "--height", "900"},
                                         {"TZ=UTC", "QT_QPA_PLATFORM=xcb", "DISPLAY="});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, tmp.file("out.png") + "\n");
    const QImage cli(QString::fromStdString(tmp.file("out.png")));
    ASSERT_EQ(cli.size(), size);
    EXPECT_TRUE(lineIn(cli, x, static_cast<int>(spike.y()) - 2, static_cast<int>(spike.y()) + 3));
}

// Given the chart window, the wheel zooms the time about the pointer and
// Reset zoom restores the whole log; Export writes the file the seam names.
TEST_F(Chart, WindowZoomsResetsAndExports)
{
    struct Seam final : orb::TracepullDialogs {
        void showMessage(orb::MessageIcon, const std::u16string&, const std::u16string& t) override { messages.push_back(t); }
        bool askYesNo(const QString&, const QString&) override { return false; }
        QString chooseFolder(const QString&, const QString&) override { return {}; }
        long chooseLanguage(long current) override { return current; }
        std::optional<std::string> askAddress(const std::vector<std::string>&) override { return {}; }
        QString chooseSaveFile(const QString&, const QString& start, const QString&) override
        {
            offered = start;
            return answer;
        }
        QString offered, answer;
        std::vector<std::u16string> messages;
    } seam;
    orb::ChartWindow window(files, orb::UiLanguage::German, seam, tmp.file("S01_TH-200_001"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.findChild<QPushButton*>("resetZoom")->text(), QString::fromUtf8("Zoom zurücksetzen"));
    const orb::ChartRanges whole = window.scene().ranges();

    auto* view = window.findChild<QAbstractScrollArea*>("chartView");
    const QPoint centre = view->viewport()->rect().center();
    QWheelEvent wheel(centre, view->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, 3 * 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    const orb::ChartRanges zoomed = window.scene().ranges();
    EXPECT_NEAR((zoomed.x1 - zoomed.x0) / (whole.x1 - whole.x0), 0.512, 0.01);
    EXPECT_GT(zoomed.x0, whole.x0);

    QTest::mouseClick(window.findChild<QPushButton*>("resetZoom"), Qt::LeftButton);
    EXPECT_EQ(window.scene().ranges().x0, whole.x0);
    EXPECT_EQ(window.scene().ranges().x1, whole.x1);

    seam.answer = QString::fromStdString(tmp.file("chart")); // the suffix is added
    QTest::mouseClick(window.findChild<QPushButton*>("exportSvg"), Qt::LeftButton);
    EXPECT_EQ(seam.offered, QString::fromStdString(tmp.file("S01_TH-200_001.svg")));
    EXPECT_NE(orb::test::readFile(tmp.file("chart.svg")).find("<svg"), std::string::npos);
    QTest::mouseClick(window.findChild<QPushButton*>("exportPng"), Qt::LeftButton);
    EXPECT_EQ(QImage(QString::fromStdString(tmp.file("chart.png"))).size(), view->size());
    seam.answer = "/nonexistent/folder/x.png";
    QTest::mouseClick(window.findChild<QPushButton*>("exportPng"), Qt::LeftButton);
    ASSERT_EQ(seam.messages.size(), 1u);
    EXPECT_EQ(seam.messages[0], u"Datei /nonexistent/folder/x.png kann nicht geschrieben werden.");
}

// tracepull-cli chart: a file that is not ours, or a missing one, fails
// with a message naming it; usage errors exit 2.
TEST_F(Chart, CommandLineNamesWhatCannotBeCharted)
{
    ASSERT_TRUE(tmp.write("foreign.csv", "Date;Value\r\n2026-03-14;4\r\n"));
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string message;
    };
    const std::string good = tmp.file("S01_TH-200_001.csv"), out = tmp.file("x.png");
    const Case cases[] = {
        {{"chart", good, tmp.file("foreign.csv"), "--png", out}, 1,
         tmp.file("foreign.csv") + " is not a file of logged values (line 1)."},
        // A file the system cannot open: its reason, as every command gives it.
        {{"chart", tmp.file("none.csv"), "--png", out, "--lang", "de"}, 1,
         "tracepull-cli: " + tmp.file("none.csv") + ": No such file or directory"},
        {{"chart", good, "--png", "/nonexistent/x.png"}, 1,
         "tracepull-cli: /nonexistent/x.png: No such file or directory"},
        {{"chart", good}, 2, "chart needs --png."},
        {{"chart", "--png", out}, 2, "chart needs at least one CSV file."},
        {{"chart", good, "--png", out, "--width", "10"}, 2, "Invalid width: 10"},
        {{"chart", good, "--png", out, "--height", "9000"}, 2, "Invalid height: 9000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto r = orb::test::runProgram(orb::test::programPath("tracepull-cli"), c.args);
        EXPECT_EQ(r.exitCode, c.exit);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}
