// The report's output blocks (one per output channel, with its linked sensor
// and settings) and its alarm link section. Entries are filled on the read
// worker; everything else runs on the report thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "fieldbus/parameter_record.h"
#include "config/report_sensors.h"
#include "config/service_client.h"

namespace orb {

// One channel of an output module.
struct OutputEntry : ComponentEntry {
    std::u16string label;       // the channel's designation
    std::string key;            // the designation's bytes as the system sent them (at most 19)
    std::u16string channelName;
    int32_t link = -1;          // number of the linked sensor; negative: none
};

// Bounds of the alarm link list and of what the system's channel key holds.
constexpr int kChannelKeyBytes = 19;
constexpr int kRelayDataIntegers = 28;

// Fixed texts that open an alarm entry and stand in an inactive channel's
// block; a saved report's blocks are told apart by them.
constexpr char16_t kAlarmHeading[] = u"ALARM A";
constexpr char16_t kInactiveChannelText[] = u"Unable to get settings (inactive channel)";

// Appends one entry per channel of an output record (first integer 2); a
// record with fewer than 4 integers adds none, and channel data that run past
// the record's lists end the channels there.
void addOutputEntries(const ParameterRecord& record, std::vector<OutputEntry>& entries);

// Keeps the entries whose output the component list reports present, taking
// over its data.
void prepareOutputEntries(std::vector<OutputEntry>& entries, const std::vector<ComponentEntry>& components);

// Appends the block of one prepared entry, starting with its own line end;
// `sensors` are the prepared sensor entries.
void writeOutputBlock(ServiceClient& client, const OutputEntry& entry, const std::vector<SensorEntry>& sensors,
                      std::u16string& text);

// Appends the alarm link section; nothing when the list is not available.
void writeAlarmSection(ServiceClient& client, std::u16string& text);

} // namespace orb
