// The report's sensor blocks: sensor entries taken from the configuration
// records during a read, matched against the component list and resolved for
// combined sensors, then printed with their settings trees.
// Entries are filled on the read worker and used on the report thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "fieldbus/parameter_record.h"
#include "config/service_client.h"

namespace orb {

namespace ComponentType {
constexpr int32_t Controller = 0;
constexpr int32_t Sensor = 1;
constexpr int32_t Output = 2;
} // namespace ComponentType

// One component of the system as its component list reports it.
struct ComponentEntry {
    int32_t type = 0;
    int32_t number = 0;   // counted from 0; printed plus 1
    int32_t missing = 0;  // 1 when the component's presence value was 0
    int32_t active = 0;
    int16_t object = 0;   // where the component's settings are requested
    uint32_t serial = 0;
    uint32_t version = 0; // major in the high 16 bits, minor in the low
    std::u16string name;  // type name
};

struct SensorEntry : ComponentEntry {
    std::u16string label; // the sensor's name as set in the system
    int32_t combined = 0; // formed from two sensors: serial holds their numbers
    std::u16string tag;
};

// A sensor record of the configuration (first integer 1) as an entry; false
// for a record with fewer than 4 integers.
bool sensorEntryFromRecord(const ParameterRecord& record, SensorEntry& entry);

// Keeps the entries whose component is present (taking over its data) and the
// combined entries whose two sources are found; removes the others.
void prepareSensorEntries(std::vector<SensorEntry>& entries, const std::vector<ComponentEntry>& components);

// The first entry whose number is `number`, or null.
const SensorEntry* findSensorEntry(const std::vector<SensorEntry>& entries, int32_t number);

// Appends the block of one prepared entry, starting with its own line end.
void writeSensorBlock(ServiceClient& client, const SensorEntry& entry, std::u16string& text);

} // namespace orb
