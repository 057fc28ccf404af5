#include "tracepull/chart_data.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

using namespace orb;

namespace {

// Minutes from 1970-01-01 to 2000-01-01, where the logger's stamps start.
constexpr int64_t kMinutes2000 = 10957 * 1440;

void useUtc()
{
    setenv("TZ", "UTC", 1);
    tzset();
}

// A file as the download writes it: header, empty line, one row per record.
std::string writeFile(const std::vector<LoggedRecord>& records, bool comma, const std::string& label1 = "Cold store",
                      const std::string& label2 = "\xB0" "C", const std::string& label3 = "%rH")
{
    std::string text = csvHeader(4, "TH-200", "K\xFChlhaus", "A10417", CalendarTime{2026, 3, 14, 9, 5});
    appendCsvRows(text, records.data(), records.size(), RowLabels{label1, label2, label3}, comma);
    return text;
}

std::string valueText(float v)
{
    std::string out;
    appendValue(out, v, false);
    return out;
}

} // namespace

// Given rows written by the download, when read back, then stamps, states,
// values (to the text written) and the 8-bit labels come back, with either
// decimal separator.
TEST(ChartData, ReaderReadsWhatTheWriterWrote)
{
    useUtc();
    const float values[] = {12.5f, -18.0f, 0.0f, 1e-5f, 3.4e38f, 1e7f, 0.000123456f, 123456789.0f, -0.5f, 999999.5f};
    std::vector<LoggedRecord> records;
    uint32_t minute = 13'000'000;
    for (float v : values) {
        records.push_back({0x11, minute, v, -v});
        minute += 2;
    }
    records.push_back({0x13, minute, 1.0f, 2.0f});     // value 1 overflow
    records.push_back({0x41, minute + 2, 3.0f, 4.0f}); // value 2 invalid
    records.push_back({0x52, minute + 4, 5.0f, 6.0f}); // both missing
    // A label with ";" in it still reads back whole.
    const std::string label1 = "K\xFChlraum;1";
    for (bool comma : {false, true}) {
        SCOPED_TRACE(comma ? "comma" : "point");
        ChartFile f;
        const ChartFileResult r = parseChartFile(writeFile(records, comma, label1), f);
        ASSERT_EQ(r.status, ChartFileStatus::Ok) << "line " << r.line;
        EXPECT_EQ(f.header.sensor, 5u);
        EXPECT_EQ(f.header.model, "TH-200");
        EXPECT_EQ(f.header.name, "K\xFChlhaus");
        EXPECT_EQ(f.header.serial, "A10417");
        EXPECT_EQ(f.label, label1);
        EXPECT_EQ(f.columns[0].unit, "\xB0" "C");
        EXPECT_EQ(f.columns[1].unit, "%rH");
        EXPECT_EQ(f.interval, 2);
        ASSERT_EQ(f.minutes.size(), records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(f.minutes[i], kMinutes2000 + records[i].minutes);
            const bool valid1 = (records[i].states & 0x0F) == 1, valid2 = (records[i].states >> 4) == 1;
            ASSERT_EQ(!std::isnan(f.columns[0].values[i]), valid1);
            ASSERT_EQ(!std::isnan(f.columns[1].values[i]), valid2);
            if (valid1) {
                EXPECT_EQ(valueText(f.columns[0].values[i]), valueText(records[i].value1));
            }
            if (valid2) {
                EXPECT_EQ(valueText(f.columns[1].values[i]), valueText(records[i].value2));
            }
        }
    }
}

// Given text that is not one of our files, then the reader says so and
// names the first line that is not ours.
TEST(ChartData, ForeignTextIsRefusedWithItsLine)
{
    const std::string header = "S01;M;N;X;2026-3-14 09:05\r\n\r\n";
    const std::string good = "2026-3-14 09:05;Valid;1.5;C;L;Missing;;%\r\n";
    struct Case {
        std::string text;
        ChartFileStatus status;
        std::size_t line;
    };
    const Case cases[] = {
        {"", ChartFileStatus::NotOurs, 1},
        {"Date,Value\n2026-01-01,4\n", ChartFileStatus::NotOurs, 1},
        {"X01;M;N;X;2026-3-14 09:05\r\n\r\n" + good, ChartFileStatus::NotOurs, 1},
        {"S01;M;N;X;2026-13-14 09:05\r\n\r\n" + good, ChartFileStatus::NotOurs, 1},
        {"S01;M;N;X;2026-3-14 09:05\r\nS\r\n" + good, ChartFileStatus::NotOurs, 2},
        {header + good + "2026-3-14 09:06;Good;1.5;C;L;Missing;;%\r\n", ChartFileStatus::NotOurs, 4},
        {header + good + "2026-3-14 09:06;Valid;;C;L;Missing;;%\r\n", ChartFileStatus::NotOurs, 4},
        {header + good + "2026-3-14 09:06;Valid;1.5;C;L;Missing;;\r\n2026-3-14 9:07;Valid;1;C;L;Missing;\r\n",
         ChartFileStatus::NotOurs, 5},
        {header + "2026-3-14 09:06;Valid;1.5x;C;L;Missing;;%\r\n", ChartFileStatus::NotOurs, 3},
        {header + "2026-3-14 24:00;Valid;1.5;C;L;Missing;;%\r\n", ChartFileStatus::NotOurs, 3},
        // Ours, but nothing to draw: only the header, or no valid value.
        {header, ChartFileStatus::NoValues, 0},
        {"S01;M;N;X;2026-3-14 09:05\r\n", ChartFileStatus::NoValues, 2},
        {header + "2026-3-14 09:06;OFL;;C;L;Invalid;;%\r\n", ChartFileStatus::NoValues, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ChartFile f;
        const ChartFileResult r = parseChartFile(c.text, f);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.line, c.line);
    }
    ChartFile f;
    EXPECT_EQ(loadChartFile("/nonexistent/S01_X_001.csv", f).status, ChartFileStatus::CannotRead);
}

// Given a log with a step of more than three intervals and a value that is
// not valid, then the line breaks there, and only there.
TEST(ChartData, GapsAndInvalidValuesBreakTheLine)
{
    useUtc();
    std::vector<LoggedRecord> records;
    // Interval 2; a step of 6 (three intervals) joins, a step of 8 breaks.
    const uint32_t stamps[] = {100, 102, 104, 110, 112, 120, 122, 124, 126, 128};
    for (uint32_t s : stamps)
        records.push_back({0x11, s, static_cast<float>(s), 1.0f});
    records[8].states = 0x14; // value 1 invalid at stamp 126
    ChartFile f;
    ASSERT_EQ(parseChartFile(writeFile(records, false), f).status, ChartFileStatus::Ok);
    EXPECT_EQ(f.interval, 2);
    using Runs = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(f.columns[0].runs, (Runs{{0, 5}, {5, 8}, {9, 10}}));
    EXPECT_EQ(f.columns[1].runs, (Runs{{0, 5}, {5, 10}}));
    EXPECT_FLOAT_EQ(f.columns[0].min, 100.0f);
    EXPECT_FLOAT_EQ(f.columns[0].max, 128.0f);

    // Drawn at a column per minute the breaks stay; at one column for all
    // the runs share a polyline.
    std::vector<ChartPolyline> lines;
    const double x0 = static_cast<double>(kMinutes2000 + 100), x1 = static_cast<double>(kMinutes2000 + 128);
    thinForView(f, 0, x0, x1, 28, lines);
    EXPECT_EQ(lines.size(), 3u);
    thinForView(f, 0, x0, x1, 1, lines);
    EXPECT_EQ(lines.size(), 1u);
}

// Given a million rows with one spike, when thinned to a view, then every
// column keeps its extremes (the spike among them), the point count is
// bounded by the columns, and the rows next to a zoomed view are kept.
TEST(ChartData, ThinningKeepsTheExtremesOfEachColumn)
{
    ChartFile f;
    const std::size_t n = 1'000'000, spike = 654'321, dip = 123'457;
    f.minutes.resize(n);
    f.columns[0].values.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        f.minutes[i] = static_cast<int64_t>(i);
        f.columns[0].values[i] = static_cast<float>(std::sin(static_cast<double>(i) / 5000.0));
    }
    f.columns[0].values[spike] = 50.0f;
    f.columns[0].values[dip] = -40.0f;
    f.columns[0].runs = {{0, n}};

    const int columns = 1600;
    std::vector<ChartPolyline> lines;
    thinForView(f, 0, 0, static_cast<double>(n - 1), columns, lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_LE(lines[0].size(), 4u * (columns + 2));
    double top = -1e9, bottom = 1e9;
    for (const ChartPoint& p : lines[0]) {
        top = std::max(top, p.y);
        bottom = std::min(bottom, p.y);
    }
    EXPECT_EQ(top, 50.0);
    EXPECT_EQ(bottom, -40.0);
    for (std::size_t i = 1; i < lines[0].size(); ++i)
        ASSERT_LT(lines[0][i - 1].x, lines[0][i].x);

    // Zoomed into rows 1000..2000: the rows 999 and 2001 reach the edges.
    thinForView(f, 0, 1000, 2000, 800, lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].front().x, 999.0);
    EXPECT_EQ(lines[0].back().x, 2001.0);
}

// Ticks fall on round times and carry the date where the day changes, or
// only the date for steps of days, one text per day.
TEST(ChartData, TimeTicksAreRoundAndUnique)
{
    const double day = static_cast<double>((20526) * 1440); // 2026-3-14 00:00
    struct Case {
        double x0, x1;
        int maxTicks;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {day + 10, day + 70, 4, {"2026-3-14 00:15", "00:30", "00:45", "01:00"}},
        {day - 700, day + 800, 5, {"2026-3-13 18:00", "2026-3-14 00:00", "06:00", "12:00"}},
        {day, day + 3 * 1440, 4, {"2026-3-14", "2026-3-15", "2026-3-16", "2026-3-17"}},
        {day, day + 11 * 1440, 5, {"2026-3-14", "2026-3-17", "2026-3-20", "2026-3-23"}},
    };
    for (const Case& c : cases) {
        const std::vector<TimeTick> ticks = timeTicks(c.x0, c.x1, c.maxTicks);
        std::vector<std::string> texts;
        for (const TimeTick& t : ticks)
            texts.push_back(t.text);
        EXPECT_EQ(texts, c.texts);
    }
    // A year at a tick every few pixels: no date twice.
    const std::vector<TimeTick> ticks = timeTicks(day, day + 365 * 1440, 40);
    std::set<std::string> seen;
    for (const TimeTick& t : ticks)
        EXPECT_TRUE(seen.insert(t.text).second) << t.text;
    EXPECT_LE(ticks.size(), 41u);
}
