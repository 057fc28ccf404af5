/*
 * Turns the configuration's sensor records into entries, matches them against the component list,
 * and prints each one as a report block. sensorEntryFromRecord fills entries one record at a time.
 * prepareSensorEntries must then run once over the whole list before any writeSensorBlock call,
 * because it copies in the component data and resolves each combined entry from its two sources. A
 * combined entry keeps the numbers of its two sources packed into its serial.
 */
#include "config/report_sensors.h"

#include <algorithm>

#include "config/report_reply.h"
#include "config/settings_tree.h"
#include "platform/c_format.h"

namespace orb {

namespace {

// Positions in a sensor record.
namespace SensorField {
constexpr int32_t Number = 1;
constexpr int32_t Kind = 4;   // negative: combined sensor
constexpr int32_t Serial = 5;
constexpr int32_t Version = 9;
} // namespace SensorField
namespace SensorText {
constexpr int32_t Label = 0;
constexpr int32_t Tag = 1;
constexpr int32_t Name = 2;
} // namespace SensorText

constexpr int32_t kMinSensorIntegers = 4;

using report::integerAt;
using report::stringAt;

// Follows one half of the entry's serial through any further combined entries until it reaches a
// plain sensor: the high 16 bits for the first source, the low 16 bits for the second. For serial
// 0x00020005 the first source is entry 2 and the second is entry 5. Returns null when a number has
// no entry, or when the chain leads back to an entry already visited (including the start itself).
const SensorEntry* findSource(const std::vector<SensorEntry>& entries, const SensorEntry& start, bool firstSource)
{
    std::vector<const SensorEntry*> visited{&start};
    const SensorEntry* current = &start;
    for (;;) {
        const int32_t number = static_cast<int32_t>(firstSource ? current->serial >> 16 : current->serial & 0xFFFFu);
        const SensorEntry* found = findSensorEntry(entries, number);
        if (!found || std::find(visited.begin(), visited.end(), found) != visited.end())
            return nullptr;
        if (!found->combined)
            return found;
        visited.push_back(found);
        current = found;
    }
}

} // namespace

bool sensorEntryFromRecord(const ParameterRecord& record, SensorEntry& entry)
{
    // Only four integers are required. Kind, Serial and Version lie beyond that and read as 0
    // through integerAt, so a four-integer record becomes a plain sensor with serial 0.
    if (!record.integers || record.integerCount < kMinSensorIntegers)
        return false;
    entry = SensorEntry{};
    entry.number = integerAt(record, SensorField::Number);
    entry.serial = static_cast<uint32_t>(integerAt(record, SensorField::Serial));
    entry.label = report::systemText(stringAt(record, SensorText::Label));
    entry.tag = report::ansiText(stringAt(record, SensorText::Tag));
    if (integerAt(record, SensorField::Kind) < 0) {
        entry.combined = 1;
    } else {
        entry.version = static_cast<uint32_t>(integerAt(record, SensorField::Version));
        entry.name = report::ansiText(stringAt(record, SensorText::Name));
    }
    return true;
}

const SensorEntry* findSensorEntry(const std::vector<SensorEntry>& entries, int32_t number)
{
    for (const SensorEntry& entry : entries) {
        if (entry.number == number)
            return &entry;
    }
    return nullptr;
}

void prepareSensorEntries(std::vector<SensorEntry>& entries, const std::vector<ComponentEntry>& components)
{
    // Every entry starts out missing. A plain entry takes the missing value of a component that
    // has the same number and serial, and stays missing if there is none. Combined entries stay
    // missing until the loop below resolves them.
    for (SensorEntry& entry : entries) {
        entry.missing = 1;
        if (entry.combined)
            continue;
        for (const ComponentEntry& component : components) {
            if (component.number == entry.number && component.serial == entry.serial) {
                // Overwrites only the ComponentEntry part, so the label, combined and tag read
                // from the record survive.
                static_cast<ComponentEntry&>(entry) = component;
                break;
            }
        }
    }
    std::erase_if(entries, [](const SensorEntry& e) { return !e.combined && e.missing; });

    // i advances only when the entry stays; an erase moves the next entry into position i.
    for (size_t i = 0; i < entries.size();) {
        SensorEntry& entry = entries[i];
        if (!entry.combined) {
            ++i;
            continue;
        }
        const SensorEntry* first = findSource(entries, entry, true);
        const SensorEntry* second = findSource(entries, entry, false);
        if (!first || !second) {
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // Sources numbered 2 and 5 give the tag "S03-S06". The combined entry is active only when
        // both of its sources are.
        entry.tag = report::ascii(platform::formatC("S%02u-S%02u", static_cast<unsigned>(first->number + 1),
                                                    static_cast<unsigned>(second->number + 1)));
        entry.active = first->active && second->active ? 1 : 0;
        entry.version = first->version;
        entry.object = first->object;
        entry.name = first->name;
        entry.missing = 0;
        ++i;
    }
}

void writeSensorBlock(ServiceClient& client, const SensorEntry& entry, std::u16string& text)
{
    text += report::kLineEnd;
    text += entry.active ? u'S' : u'?';
    text += report::ascii(platform::formatC("%.2u ", static_cast<unsigned>(entry.number + 1)));
    text += entry.name + u" " + entry.tag + u" " + entry.label + report::kLineEnd;
    if (entry.combined) {
        text += report::kLineEnd;
        return;
    }
    text += report::ascii(platform::formatC("Software version: %u.%02u", entry.version >> 16, entry.version & 0xFFFFu));
    text += report::kLineEnd;
    if (entry.active) {
        writeSettings(client, entry.object, text);
    } else {
        text += u"Unable to get settings (inactive)";
        text += report::kLineEnd;
    }
}

} // namespace orb
