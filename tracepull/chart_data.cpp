/*
 * Turns tracepull's CSV files into rows of minutes with two value columns and prepares them for
 * drawing. parseChartFile reads the header and rows, sorts them by time, takes the logging
 * interval as the median step and splits each column into runs at invalid values and long gaps;
 * loadChartFiles does this for every path, all or none. thinForView then cuts a run to a few
 * points per pixel column, and timeTicks labels the time axis.
 */
#include "tracepull/chart_data.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "platform/file.h"

namespace orb {
namespace {

// A gap in the log breaks the line when the step is longer than this many
// logging intervals.
constexpr int64_t kGapIntervals = 3;

// The next line of `text` from `pos` without its CR LF (or LF).
std::string_view nextLine(std::string_view text, std::size_t& pos)
{
    // Without a further LF the rest of the text is the line and pos moves to the end, which ends
    // callers' loops; only a CR just before the LF is removed.
    const std::size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// Rows in time order: a file is written in the order the logger sent, which
// is its time order, but a clock set back would leave it otherwise.
void sortByTime(ChartFile& f)
{
    if (std::is_sorted(f.minutes.begin(), f.minutes.end()))
        return;
    std::vector<std::size_t> order(f.minutes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // A sorted permutation of row indices reorders minutes and both value columns alike; being
    // stable, it keeps equal minutes in file order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return f.minutes[a] < f.minutes[b]; });
    std::vector<int64_t> minutes(order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        minutes[i] = f.minutes[order[i]];
    f.minutes.swap(minutes);
    for (ChartColumn& c : f.columns) {
        std::vector<float> values(order.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            values[i] = c.values[order[i]];
        c.values.swap(values);
    }
}

// Splits a column into half-open row ranges [first, end) of finite values and takes min and max
// over those values. A NaN closes a run, as does a step longer than three intervals: with interval
// 10, minutes 0, 10, 20, 60 give runs [0,3) and [3,4), since 40 > 30.
void findRuns(const std::vector<int64_t>& minutes, int64_t interval, ChartColumn& c)
{
    c.runs.clear();
    const int64_t longestStep = interval * kGapIntervals;
    bool any = false;
    std::size_t first = 0;
    bool inRun = false;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
        const float v = c.values[i];
        if (!std::isfinite(v)) {
            if (inRun)
                c.runs.emplace_back(first, i);
            inRun = false;
            continue;
        }
        if (inRun && minutes[i] - minutes[i - 1] > longestStep) {
            c.runs.emplace_back(first, i);
            inRun = false;
        }
        if (!inRun) {
            first = i;
            inRun = true;
        }
        if (!any || v < c.min)
            c.min = v;
        if (!any || v > c.max)
            c.max = v;
        any = true;
    }
    if (inRun)
        c.runs.emplace_back(first, c.values.size());
}

} // namespace

// The median of the rising steps, so one gap cannot skew it: minutes 0, 10, 20, 50, 60 give steps
// 10, 10, 30, 10, and nth_element puts 10 at index 2. No rising step gives 1.
int64_t loggingInterval(const std::vector<int64_t>& minutes)
{
    std::vector<int64_t> steps;
    steps.reserve(minutes.size());
    for (std::size_t i = 1; i < minutes.size(); ++i)
        if (minutes[i] > minutes[i - 1])
            steps.push_back(minutes[i] - minutes[i - 1]);
    if (steps.empty())
        return 1;
    auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    return *middle;
}

ChartFileResult parseChartFile(std::string_view text, ChartFile& out)
{
    out = ChartFile{};
    std::size_t pos = 0;
    if (!parseCsvHeader(nextLine(text, pos), out.header))
        return {ChartFileStatus::NotOurs, 1};
    if (pos >= text.size() || !nextLine(text, pos).empty())
        return {pos >= text.size() ? ChartFileStatus::NoValues : ChartFileStatus::NotOurs, 2};
    // Rows are about 50 bytes: reserve once rather than grow a million-row file.
    const std::size_t rowGuess = (text.size() - pos) / 40 + 1;
    out.minutes.reserve(rowGuess);
    out.columns[0].values.reserve(rowGuess);
    out.columns[1].values.reserve(rowGuess);
    // Invalid readings become NaN, keeping rows aligned with minutes, and findRuns breaks lines
    // there.
    const float none = std::numeric_limits<float>::quiet_NaN();
    CsvRow row;
    // Counts empty lines too, so NotOurs names the file's own line number.
    for (std::size_t line = 3; pos < text.size(); ++line) {
        const std::string_view l = nextLine(text, pos);
        if (l.empty())
            continue;
        if (!parseCsvRow(l, row))
            return {ChartFileStatus::NotOurs, line};
        if (out.minutes.empty()) {
            out.label.assign(row.label1);
            out.columns[0].unit.assign(row.label2);
            out.columns[1].unit.assign(row.label3);
        }
        out.minutes.push_back(row.minute);
        out.columns[0].values.push_back(row.state1 == ValueState::Valid ? row.value1 : none);
        out.columns[1].values.push_back(row.state2 == ValueState::Valid ? row.value2 : none);
    }
    // Runs come from steps between neighbouring rows, so rows are sorted first.
    sortByTime(out);
    out.interval = loggingInterval(out.minutes);
    for (ChartColumn& c : out.columns)
        findRuns(out.minutes, out.interval, c);
    if (!out.columns[0].drawable() && !out.columns[1].drawable())
        return {ChartFileStatus::NoValues, 0};
    return {};
}

std::u16string chartFileMessage(UiLanguage language, const ChartFileResult& result, const std::string& path)
{
    const std::u16string file = utf8ToUtf16(path);
    // Only NotOurs adds a line number; CannotRead falls to the message after the switch.
    switch (result.status) {
    case ChartFileStatus::Ok: return {};
    case ChartFileStatus::NotOurs:
        return withNumber(withText(text(language, Text::ChartNotOurs), file), static_cast<long>(result.line));
    case ChartFileStatus::NoValues: return withText(text(language, Text::ChartNoValues), file);
    case ChartFileStatus::TooLarge: return withText(text(language, Text::ChartTooLarge), file);
    case ChartFileStatus::CannotRead: break;
    }
    return withText(text(language, Text::ChartCannotRead), file);
}

ChartFileResult loadChartFile(const std::string& path, ChartFile& out)
{
    std::vector<uint8_t> bytes;
    switch (platform::readWholeFile(path, kMaxChartFileBytes, bytes)) {
    case platform::ReadResult::Ok: break;
    case platform::ReadResult::TooLarge: return {ChartFileStatus::TooLarge, 0};
    case platform::ReadResult::CannotRead: return {ChartFileStatus::CannotRead, 0};
    }
    return parseChartFile(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), out);
}

bool loadChartFiles(const std::vector<std::string>& paths, UiLanguage language, MessageSink& sink,
                    std::vector<ChartFile>& out)
{
    // One entry per path; the first failure is told to the sink, empties out and stops, so later
    // files are never read.
    out.clear();
    out.resize(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const ChartFileResult r = loadChartFile(paths[i], out[i]);
        if (r.status != ChartFileStatus::Ok) {
            sink.showMessage(MessageIcon::Error, std::u16string(kProgramName), chartFileMessage(language, r, paths[i]));
            out.clear();
            return false;
        }
    }
    return true;
}

// Keeps, per pixel column, the first, lowest, highest and last row in row order, so each column's
// extremes survive. Each run is widened by one row at each end where it has one, so the line
// reaches the plot edges; rows beyond the view go to buckets -1 and pixelColumns.
void thinForView(const ChartFile& file, int column, double x0, double x1, int pixelColumns,
                 std::vector<ChartPolyline>& out)
{
    out.clear();
    if (column < 0 || column > 1 || pixelColumns < 1 || !(x1 > x0))
        return;
    const ChartColumn& c = file.columns[column];
    const std::vector<int64_t>& t = file.minutes;
    // 600 pixels over minutes 0 to 1200 give scale 0.5: minute 301 lands in bucket 150, minute
    // 1200 in 600, clamped to 599.
    const double scale = pixelColumns / (x1 - x0);
    // Rows beyond the view share the column just outside it.
    auto bucketOf = [&](std::size_t i) {
        const double x = static_cast<double>(t[i]);
        if (x < x0)
            return -1L;
        if (x > x1)
            return static_cast<long>(pixelColumns);
        return std::min(static_cast<long>((x - x0) * scale), static_cast<long>(pixelColumns) - 1);
    };
    auto point = [&](std::size_t i) { return ChartPoint{static_cast<double>(t[i]), static_cast<double>(c.values[i])}; };
    long lastBucket = LONG_MIN;
    for (const auto& [first, end] : c.runs) {
        if (static_cast<double>(t[end - 1]) < x0 || static_cast<double>(t[first]) > x1)
            continue;
        auto lo = std::lower_bound(t.begin() + static_cast<std::ptrdiff_t>(first),
                                   t.begin() + static_cast<std::ptrdiff_t>(end), x0,
                                   [](int64_t a, double x) { return static_cast<double>(a) < x; });
        auto hi = std::upper_bound(t.begin() + static_cast<std::ptrdiff_t>(first),
                                   t.begin() + static_cast<std::ptrdiff_t>(end), x1,
                                   [](double x, int64_t a) { return x < static_cast<double>(a); });
        std::size_t i0 = static_cast<std::size_t>(lo - t.begin());
        std::size_t i1 = static_cast<std::size_t>(hi - t.begin());
        // Never beyond the run, so the widening never bridges a gap.
        if (i0 > first)
            --i0;
        if (i1 < end)
            ++i1;
        // A run whose first row shares the last picked row's pixel column continues that polyline
        // instead of starting one.
        if (out.empty() || bucketOf(i0) != lastBucket)
            out.emplace_back();
        ChartPolyline& line = out.back();
        // First, lowest, highest and last row of each column, in row order.
        std::size_t i = i0;
        while (i < i1) {
            const long bucket = bucketOf(i);
            std::size_t low = i, high = i, last = i;
            std::size_t j = i + 1;
            for (; j < i1 && bucketOf(j) == bucket; ++j) {
                if (c.values[j] < c.values[low])
                    low = j;
                if (c.values[j] > c.values[high])
                    high = j;
                last = j;
            }
            // Sorting keeps time order and repeats are dropped: rows 5 to 9 with 7 lowest and 5
            // highest give rows 5, 7, 9.
            std::size_t picks[4] = {i, low, high, last};
            std::sort(picks, picks + 4);
            for (std::size_t k = 0; k < 4; ++k)
                if (k == 0 || picks[k] != picks[k - 1])
                    line.push_back(point(picks[k]));
            lastBucket = bucket;
            i = j;
        }
    }
}

// Takes the first step of kSteps, in minutes, giving at most maxTicks intervals, then ticks at its
// multiples from x0 to x1, at most maxTicks + 1. Longer spans use a multiple of its largest step.
std::vector<TimeTick> timeTicks(double x0, double x1, int maxTicks)
{
    // Up to three days between ticks before a week: a fortnight's log
    // gets more than two dates.
    static constexpr int64_t kSteps[] = {1,    2,     5,     10,    15,    30,     60,     120,    180,   360, 720,
                                         1440, 2880,  4320,  10080, 20160, 40320,  80640,  131040, 262080, 524160};
    std::vector<TimeTick> ticks;
    if (maxTicks < 1 || !(x1 >= x0) || !std::isfinite(x0) || !std::isfinite(x1))
        return ticks;
    int64_t step = 0;
    for (int64_t s : kSteps) {
        // Over 1000 minutes with maxTicks 6, step 120 gives 8.3 intervals and 180 gives 5.6, so
        // 180 is taken; x0 = 100 then puts the first tick at 180.
        if ((x1 - x0) / static_cast<double>(s) <= maxTicks) {
            step = s;
            break;
        }
    }
    if (step == 0)
        step = static_cast<int64_t>(std::ceil((x1 - x0) / maxTicks / 524160.0)) * 524160;
    int64_t tick = static_cast<int64_t>(std::ceil(x0 / static_cast<double>(step))) * step;
    CalendarTime previous{};
    bool first = true;
    for (; static_cast<double>(tick) <= x1 && ticks.size() < static_cast<std::size_t>(maxTicks) + 1; tick += step) {
        const CalendarTime t = calendarOfMinute(tick);
        std::string text;
        // The first tick and the first of each day keep appendDateTime's whole text, the others
        // drop it up to its first space; steps of a day or more keep only the part before that
        // space.
        const bool newDay = first || t.day != previous.day || t.month != previous.month || t.year != previous.year;
        appendDateTime(text, t);
        if (step >= 1440)
            text.resize(text.find(' '));
        else if (!newDay)
            text.erase(0, text.find(' ') + 1);
        ticks.push_back({static_cast<double>(tick), std::move(text)});
        previous = t;
        first = false;
    }
    return ticks;
}

} // namespace orb
