// Compares two configurations by what they describe: the clear-text reports
// are read back into blocks keyed by component (the system controller, each
// sensor by number, each output by number and channel, each alarm link), and
// the blocks' values are compared, so order and report language do not count.
// Pure functions, any thread; results are owned by the caller.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/message_sink.h"
#include "setkeep/config_file.h"

namespace orb {

enum class ComponentKind { Controller = 0, Sensor = 1, Output = 2, Alarm = 3, Records = 4 };

// One line of a block; a line without ": " has an empty label.
struct ReportLine {
    std::u16string label;
    std::u16string value;
};

struct ReportBlock {
    ComponentKind kind = ComponentKind::Controller;
    int32_t number = 0;  // as the system counts, from 0
    int32_t channel = 0; // outputs: the channel's place in its output, from 0;
                         // others: 0 unless a broken report repeats the number
    std::u16string heading;
    std::vector<ReportLine> lines; // the heading excluded
};

// The blocks of a report in report order; false when the text is not a
// report (an old file's note, a report that failed at its start).
bool parseReport(const std::u16string& clearText, std::vector<ReportBlock>& blocks);

enum class ChangeKind { Changed = 0, Added = 1, Removed = 2 };

// One changed line; an added line has no old value, a removed one no new.
struct ValueChange {
    ChangeKind kind = ChangeKind::Changed;
    std::u16string label;
    std::u16string oldValue;
    std::u16string newValue;
};

struct ComponentChange {
    ComponentKind kind = ComponentKind::Controller;
    int32_t number = 0;
    int32_t channel = 0;
    ChangeKind change = ChangeKind::Changed;
    std::u16string heading;           // the newer side's, the older's when removed
    std::vector<ValueChange> values;  // for Changed
};

struct ConfigComparison {
    std::vector<ComponentChange> components; // controller, sensors, outputs, alarms, records
    bool equal() const { return components.empty(); }
};

// `older` against `newer`. Where either side has no report, and where the
// reports agree but the records behind them do not, the records are compared
// as a set and a difference is one Records change.
ConfigComparison compareConfigs(const LoadedConfig& older, const LoadedConfig& newer);

// "S01", "D01/2", "A03"; empty for the controller and the records.
std::u16string componentTag(const ComponentChange& change);
// The group's name for people: the block's heading, or the fixed name.
std::u16string componentTitle(const ComponentChange& change, UiLanguage language);

// One line per change, grouped by component: "S01 Voralarm: 30.0 ppm → 35.0 ppm",
// "+ S08 ..." and "- S02 ..." for whole components.
std::vector<std::u16string> comparisonLines(const ConfigComparison& comparison, UiLanguage language);
// The same as one JSON document, UTF-8, ending in a line end.
std::string comparisonJson(const ConfigComparison& comparison);

} // namespace orb
