// The list of logged sensors as the download dialog shows it: one row per
// sensor with its column texts, the sensor number as row data, and whether
// the row is selected. Filled and read on the user-interface thread; the
// caller owns the list.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orb {

// Columns in display order; their captions are in the text table.
enum class SensorColumn : uint8_t { Number = 0, Model = 1, Name = 2, Serial = 3, Values = 4 };
constexpr std::size_t kSensorColumnCount = 5;

// Shares of the list width (the width less 4 pixels), in column order.
constexpr double kSensorColumnShare[kSensorColumnCount] = {1.0 / 12, 1.0 / 4, 0.3, 0.15, 13.0 / 60};

struct SensorRow {
    uint8_t sensorNumber = 0;
    // 8-bit texts as the system sent them; Values is "%u", or "%u/%u" once a
    // download has reported progress.
    std::array<std::string, kSensorColumnCount> columns;
    bool selected = false;

    const std::string& column(SensorColumn c) const { return columns[static_cast<std::size_t>(c)]; }
    std::string& column(SensorColumn c) { return columns[static_cast<std::size_t>(c)]; }
};

struct SensorList {
    std::vector<SensorRow> rows;
};

} // namespace orb
