// Fuzz target: any bytes read as a downloaded CSV file stay within the text,
// and what is read charts (runs, thinning, time ticks) within its rows.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "tracepull/chart_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Inputs over 262144 bytes are skipped; any other input, including an empty one, goes to the
    // parser.
    if (size > 262144)
        return 0;
    orb::ChartFile file;
    const orb::ChartFileResult r =
        orb::parseChartFile(std::string_view(reinterpret_cast<const char*>(data), size), file);
    if (r.status != orb::ChartFileStatus::Ok)
        return 0;
    // One polyline buffer is shared by every thinForView call below, so its size is checked after
    // each call.
    std::vector<orb::ChartPolyline> lines;
    for (int column = 0; column < 2; ++column) {
        const orb::ChartColumn& c = file.columns[column];
        // Each run must be a non-empty half-open row range within minutes: first 3 with end 3, or
        // an end past the row count, aborts.
        for (const auto& [first, end] : c.runs)
            if (first >= end || end > file.minutes.size())
                std::abort();
        if (!c.drawable())
            continue;
        const double x0 = static_cast<double>(file.minutes.front()), x1 = static_cast<double>(file.minutes.back());
        // For each of three widths, at most columns + 2 polylines may come back (9 for 7 columns),
        // and every point must be finite and within the column's min to max.
        for (int columns : {1, 7, 1600}) {
            orb::thinForView(file, column, x0, x1 + 1, columns, lines);
            if (lines.size() > static_cast<std::size_t>(columns) + 2)
                std::abort();
            for (const orb::ChartPolyline& line : lines)
                for (const orb::ChartPoint& p : line)
                    if (!std::isfinite(p.y) || p.y < c.min || p.y > c.max)
                        std::abort();
        }
        // The ticks are only produced here, not checked.
        orb::timeTicks(x0, x1, 8);
    }
    return 0;
}
