// What the chart of a downloaded CSV file draws, without Qt: the file read
// back through the CSV format unit, its values cut into runs where the log
// has a gap or a value is not valid, the min/max thinning of a run to the
// pixel columns of a view, and the ticks of the time axis. Pure functions on
// the caller's thread; the caller owns what they fill.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "tracepull/csv_format.h"
#include "tracepull/texts.h"

namespace orb {

// One value column of a file (value 1 or value 2 of every row).
struct ChartColumn {
    std::string unit;          // 8-bit text as written: label 2 or label 3
    std::vector<float> values; // per row; NaN where the value is not valid
    // [first, end) row indexes drawn as one line: no invalid value and no
    // gap of more than three logging intervals inside.
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    float min = 0, max = 0; // over the valid values; only when runs exist
    bool drawable() const { return !runs.empty(); }
};

struct ChartFile {
    CsvHeaderFields header;
    std::string label;            // label 1, the 8-bit text as written
    std::vector<int64_t> minutes; // per row, ascending (see CsvRow::minute)
    ChartColumn columns[2];
    int64_t interval = 1; // the logging interval, minutes
};

enum class ChartFileStatus : uint8_t {
    Ok = 0,
    CannotRead = 1,
    NotOurs = 2,  // no header, or a line that is not one of our rows
    NoValues = 3, // one of ours, but without a valid value
    TooLarge = 4,
};

struct ChartFileResult {
    ChartFileStatus status = ChartFileStatus::Ok;
    std::size_t line = 0; // the first line that is not ours, counted from 1
};

// Larger files (some 17 million rows) are refused rather than read into memory.
constexpr uint64_t kMaxChartFileBytes = uint64_t{1} << 30;

ChartFileResult parseChartFile(std::string_view text, ChartFile& out);
// What to tell the user about a file that cannot be charted (empty for Ok);
// `path` is UTF-8, as the file system keeps it.
std::u16string chartFileMessage(UiLanguage language, const ChartFileResult& result, const std::string& path);
ChartFileResult loadChartFile(const std::string& path, ChartFile& out);

// Every file of `paths`, in order, into `out`; the first that cannot be
// charted is told to `sink` (caption: the program's name) and ends it.
bool loadChartFiles(const std::vector<std::string>& paths, UiLanguage language, MessageSink& sink,
                    std::vector<ChartFile>& out);

// The logging interval of ascending stamps: the median step between rows
// whose stamps differ (1 when none do).
int64_t loggingInterval(const std::vector<int64_t>& minutes);

struct ChartPoint {
    double x = 0; // minutes, as ChartFile::minutes
    double y = 0;
};
using ChartPolyline = std::vector<ChartPoint>;

// The runs of a column in the view [x0, x1] thinned to `pixelColumns`
// columns: per column the first, lowest, highest and last value in row
// order, so that each column shows its true extremes; plus the row just
// outside each end of the view, so lines run to its edges. Runs apart by
// less than a column share a polyline, so there are never more polylines
// than columns.
void thinForView(const ChartFile& file, int column, double x0, double x1, int pixelColumns,
                 std::vector<ChartPolyline>& out);

// Ticks of a time axis over [x0, x1] minutes: at most maxTicks at a round
// step; the text is the time ("08:00"), with the date where the day
// changes and at the first tick ("2026-3-14 08:00"), or only the date
// for steps of a day and more. A time text recurs only on another day.
struct TimeTick {
    double minute = 0;
    std::string text;
};
std::vector<TimeTick> timeTicks(double x0, double x1, int maxTicks);

} // namespace orb
