/*
 * Builds the report's output-channel blocks and its alarm-link section. addOutputEntries splits an
 * output record into one OutputEntry per channel. prepareOutputEntries keeps the entries that
 * match a listed component and takes over its data. writeOutputBlock writes each entry's heading
 * and its linked sensor, then reads the channel's settings through openChannelSettings.
 * writeAlarmSection requests the whole alarm-link list, parses it with readAlarmEntries and writes
 * one paragraph per entry. Every request goes through the ServiceClient passed in, and each
 * ServiceReply releases its reply when it goes out of scope.
 */
#include "config/report_outputs.h"

#include <algorithm>
#include <cstring>

#include "config/languages.h"
#include "config/report_reply.h"
#include "config/settings_tree.h"
#include "platform/c_format.h"

namespace orb {

namespace {

using report::ReplyReader;
using report::integerAt;
using report::stringAt;
using report::kLineEnd;

constexpr int16_t kChannelSelectService = 640;
constexpr int16_t kChannelSettingsService = 810;
constexpr int16_t kAlarmLinkService = 312;
constexpr int32_t kAllAlarmLinks = -1;

// Positions in an output record.
namespace OutputField {
constexpr int32_t Number = 1;
constexpr int32_t Serial = 4;
constexpr int32_t Version = 6;
constexpr int32_t ChannelCount = 10;
constexpr int32_t FirstChannel = 11;
} // namespace OutputField
// String 0 is the module name; channel texts start at this index.
constexpr int32_t kFirstChannelText = 2;
// A record with fewer integers than this adds no entries.
constexpr int32_t kMinOutputIntegers = 4;

// Kinds of a channel's sub-items and what each takes beyond its two integers.
namespace SubItemKind {
constexpr int32_t Integer = 0;
[[maybe_unused]] constexpr int32_t Real = 1; // its real is not read here
constexpr int32_t Page = 2;
constexpr int32_t Text = 3;
} // namespace SubItemKind

namespace Slot = TextSlot;

// Bit of relayFlags that says the relay data begin with a relay field and a relay text.
constexpr int32_t kRelayFlagHasRelay = 0x2;
constexpr int32_t kUpperLimit = 1;
constexpr size_t kUnitBytes = 5;
// 28 integers give a 112-byte buffer.
constexpr size_t kRelayDataBytes = kRelayDataIntegers * sizeof(int32_t);
// The relay text follows the four-byte word that holds the relay field, of which only the first
// two bytes are read.
constexpr size_t kRelayTextOffset = 4;

std::u16string line(const std::u16string& text) { return text + kLineEnd; }

// slotText giving null yields an empty text instead of a conversion of nothing.
std::u16string slot(int index)
{
    const char* text = slotText(index);
    return text ? report::systemText(text) : std::u16string();
}

// Asks the system to select the channel (640), then sends its answer back as
// the channel's settings request (810); true when both are answered with 0.
bool openChannelSettings(ServiceClient& client, const OutputEntry& entry, bool combinedLink)
{
    // One byte longer than the key, so the buffer stays NUL-terminated; a longer key is cut to
    // kChannelKeyBytes.
    char key[kChannelKeyBytes + 1] = {};
    std::memcpy(key, entry.key.data(), std::min(entry.key.size(), sizeof key - 1));
    char* strings[1] = {key};
    ParameterRecord select{};
    select.object = entry.object;
    select.service = kChannelSelectService;
    select.strings = strings;
    select.stringCount = 1;
    report::ServiceReply selected(client);
    if (!selected.send(select))
        return false;

    ParameterRecord settings{};
    settings.object = entry.object;
    settings.service = kChannelSettingsService;
    // The settings request takes copies of the selection reply's lists; they are freed with
    // freeLists once sent.
    if (copyLists(settings, selected.record()) != 1)
        return false;
    // A combined sensor's range is a difference of its sources' values.
    if (combinedLink && settings.reals) {
        double* r = settings.reals;
        if (settings.realCount >= 2) {
            const double r0 = r[0], r1 = r[1];
            r[0] = r0 - r1;
            r[1] = r1 - r0;
        }
        if (settings.realCount >= 6) {
            const double r3 = r[3], r4 = r[4];
            r[3] = r3 - r4;
            r[4] = r4 - r3;
        }
    }
    report::ServiceReply answered(client);
    const bool ok = answered.send(settings);
    freeLists(settings);
    return ok;
}

void writeChannelSettings(ServiceClient& client, const OutputEntry& entry, bool combinedLink, std::u16string& text)
{
    // When either request fails, a placeholder line stands in for the settings.
    if (openChannelSettings(client, entry, combinedLink))
        writeSettings(client, entry.object, text);
    else
        text += line(u"Settings incomplete");
}

// unit is a view into the reply's strings and is valid only while that reply is held, so entries
// must be written before the ServiceReply ends.
struct AlarmEntry {
    uint16_t alarm = 0;
    int16_t sensor = 0;
    int32_t variable = 0;
    int32_t limitKind = 0;
    int32_t relayFlags = 0;
    float limit = 0;
    float hysteresis = 0;
    std::string_view unit;
    uint8_t relayData[kRelayDataBytes] = {};
    size_t relayBytes = 0; // how much of relayData the entry filled
};

// Reads the entries that are not skipped; false when the list's counts do not
// hold them.
bool readAlarmEntries(const ParameterRecord& reply, uint16_t count, std::vector<AlarmEntry>& entries)
{
    // Integer 0 of the reply holds the count, so reading starts at 1. A skipped entry takes only
    // its two integers from the list; any other entry also takes four more integers, its relay
    // data, two reals, a unit, and a trailing real and string.
    ReplyReader reader(reply, 1);
    for (uint16_t i = 0; i < count; ++i) {
        int32_t alarm = 0, sensor = 0;
        if (!reader.integer(alarm) || !reader.integer(sensor))
            return false;
        // Only the low 16 bits count: 0xFFFF becomes -1 and the entry is skipped.
        const int16_t sensorField = static_cast<int16_t>(sensor);
        if (sensorField <= -1 || sensorField == 32767)
            continue;
        AlarmEntry entry;
        entry.alarm = static_cast<uint16_t>(alarm);
        entry.sensor = sensorField;
        int32_t dataCount = 0;
        if (!reader.integer(entry.variable) || !reader.integer(entry.limitKind) || !reader.integer(entry.relayFlags)
            || !reader.integer(dataCount))
            return false;
        // Relay data beyond the buffer, or beyond the reply, is dropped.
        const int32_t announced = dataCount & 0xFF;
        // Only the low 8 bits announce the data. For 40 announced with 35 integers left, 28 are
        // held, and the skip takes min(12, 7) = 7.
        const int32_t held = std::min({announced, kRelayDataIntegers, reader.integersLeft()});
        for (int32_t k = 0; k < held; ++k) {
            int32_t value = 0;
            // This read cannot fail, since held never exceeds the integers left.
            reader.integer(value);
            std::memcpy(entry.relayData + k * sizeof value, &value, sizeof value);
        }
        entry.relayBytes = static_cast<size_t>(held) * sizeof(int32_t);
        reader.skipIntegers(std::min(announced - held, reader.integersLeft()));

        double limit = 0, hysteresis = 0, unused = 0;
        std::string_view unit, unusedText;
        // The unit is cut to kUnitBytes (5) bytes.
        if (!reader.real(limit) || !reader.real(hysteresis) || !reader.string(unit, kUnitBytes))
            return false;
        // The trailing real and string are read only to advance the cursors.
        reader.real(unused);
        reader.string(unusedText);
        entry.limit = static_cast<float>(limit);
        entry.hysteresis = static_cast<float>(hysteresis);
        entry.unit = unit;
        entries.push_back(entry);
    }
    return true;
}

// A NUL-terminated text in the relay data from `offset`, stopping at the
// buffer's end when it has no NUL.
std::string_view relayText(const AlarmEntry& entry, size_t offset)
{
    // An offset at or past the filled bytes yields an empty text, and strnlen stops at the filled
    // end.
    if (offset >= entry.relayBytes)
        return {};
    const char* start = reinterpret_cast<const char*>(entry.relayData) + offset;
    return std::string_view(start, strnlen(start, entry.relayBytes - offset));
}

void writeAlarmEntry(const AlarmEntry& entry, std::u16string& text)
{
    const bool hasRelayData = entry.relayBytes > 0;
    const bool relayFlag = (entry.relayFlags & kRelayFlagHasRelay) != 0;

    std::string_view designation;
    if (hasRelayData) {
        size_t offset = 0;
        // With a relay flag, a relay text "ABC" takes 3 + 1 = 4 bytes, so the designation starts
        // at offset 4 + 4 = 8; without the flag it starts at 0.
        if (relayFlag) {
            // After the relay field and the relay text padded to four bytes.
            const size_t relayLength = relayText(entry, kRelayTextOffset).size() + 1;
            offset = kRelayTextOffset + (relayLength + 3) / 4 * 4;
        }
        designation = relayText(entry, offset);
    }
    // -2 means no relay; otherwise the field is taken from the first two bytes in host byte order.
    int16_t relayField = -2;
    if (relayFlag && hasRelayData)
        std::memcpy(&relayField, entry.relayData, sizeof relayField);

    const std::u16string unit = report::ansiText(entry.unit);
    const std::u16string limitName = slot(entry.limitKind == kUpperLimit ? Slot::UpperLimit : Slot::LowerLimit);

    // Alarms are numbered from 1, so alarm 0 prints "ALARM A01"; sensor 0 prints "S02".
    text += kAlarmHeading + report::ascii(platform::formatC("%02u", static_cast<unsigned>(entry.alarm) + 1)) + kLineEnd;
    text += report::ascii(platform::formatC("S%02u", static_cast<unsigned>(entry.sensor + 2))) + kLineEnd;
    text += line(slot(Slot::MeasuredVariable) + u": "
                 + slot(entry.variable == 0 ? Slot::MainVariable : Slot::AdjoiningVariable));
    text += line(slot(Slot::LimitValue) + u": " + limitName);
    text += line(limitName
                 + report::ascii(platform::formatC(": %.*f ", decimalsFor(entry.limit), static_cast<double>(entry.limit)))
                 + unit);
    text += line(slot(Slot::Hysteresis)
                 + report::ascii(platform::formatC(": %.*f ", decimalsFor(entry.hysteresis),
                                                   static_cast<double>(entry.hysteresis)))
                 + unit);
    text += line(slot(Slot::Designation) + u": " + report::ansiText(designation));
    // A relay field of -1 prints "D01", followed by the relay text.
    if (relayField >= -1) {
        text += line(slot(Slot::RelayOutput) + u": "
                     + report::ascii(platform::formatC("D%02u ", static_cast<unsigned>(relayField + 2)))
                     + report::ansiText(relayText(entry, kRelayTextOffset)));
    } else {
        text += line(slot(Slot::RelayOutput) + u": " + slot(Slot::NoRelayOutput));
    }
    text += kLineEnd;
}

} // namespace

// The module fields shared by all channels are read once, and integerAt gives 0 for absent
// positions. From integer 11, each channel has its link at p + 2 and its sub-item count at p + 3.
// Each sub-item is two integers with its kind second, plus one integer for Integer or Page kinds
// or one string for Text. A channel has two strings, its name then its label. For one Integer
// sub-item, p goes from 11 to 18 and s from 2 to 4.
void addOutputEntries(const ParameterRecord& record, std::vector<OutputEntry>& entries)
{
    if (!record.integers || record.integerCount < kMinOutputIntegers)
        return;
    OutputEntry common;
    common.number = integerAt(record, OutputField::Number);
    common.serial = static_cast<uint32_t>(integerAt(record, OutputField::Serial));
    common.version = static_cast<uint32_t>(integerAt(record, OutputField::Version));
    common.name = report::ansiText(stringAt(record, 0));
    // Stays 1 until prepareOutputEntries matches the entry to a component.
    common.missing = 1;

    const int64_t integers = record.integerCount;
    // A negative string count counts as none.
    const int64_t strings = record.strings ? std::max(record.stringCount, 0) : 0;
    const int32_t channels = integerAt(record, OutputField::ChannelCount);
    int64_t p = OutputField::FirstChannel;
    int64_t s = kFirstChannelText;
    for (int32_t channel = 0; channel < channels; ++channel) {
        // The link at p + 2, the sub-item count at p + 3, two texts at s.
        if (p + 3 >= integers || s + 1 >= strings)
            return;
        const int32_t link = record.integers[p + 2];
        const int32_t subItems = record.integers[p + 3];
        int64_t q = p + 4;
        int64_t t = s + 2;
        for (int32_t item = 0; item < subItems; ++item) {
            if (q + 1 >= integers)
                return;
            const int32_t kind = record.integers[q + 1];
            q += 2;
            if (kind == SubItemKind::Integer || kind == SubItemKind::Page) {
                if (q >= integers)
                    return;
                ++q;
            } else if (kind == SubItemKind::Text) {
                if (t >= strings)
                    return;
                ++t;
            }
        }
        OutputEntry entry = common;
        entry.link = link;
        entry.channelName = report::systemText(stringAt(record, static_cast<int32_t>(s)));
        const std::string_view label = stringAt(record, static_cast<int32_t>(s + 1));
        entry.label = report::systemText(label);
        // The label's raw bytes, cut to 19, are sent back as the key in openChannelSettings.
        entry.key.assign(label.substr(0, kChannelKeyBytes));
        entries.push_back(std::move(entry));
        p = q;
        s = t;
    }
}

// Entries match a component by number and serial. Copying the ComponentEntry part also takes the
// component's missing value, so entries that are unmatched or reported missing are erased.
void prepareOutputEntries(std::vector<OutputEntry>& entries, const std::vector<ComponentEntry>& components)
{
    for (OutputEntry& entry : entries) {
        entry.missing = 1;
        for (const ComponentEntry& component : components) {
            if (component.number == entry.number && component.serial == entry.serial) {
                static_cast<ComponentEntry&>(entry) = component;
                break;
            }
        }
    }
    std::erase_if(entries, [](const OutputEntry& e) { return e.missing != 0; });
}

void writeOutputBlock(ServiceClient& client, const OutputEntry& entry, const std::vector<SensorEntry>& sensors,
                      std::u16string& text)
{
    text += kLineEnd;
    text += entry.active ? u'D' : u'?';
    // The "%.2u" precision pads to two digits: number 4 prints "05".
    text += report::ascii(platform::formatC("%.2u ", static_cast<unsigned>(entry.number + 1)));
    text += line(entry.name + u" " + entry.label + u" "
                 + report::ascii(platform::formatC("%.8lu", static_cast<unsigned long>(entry.serial))) + u" "
                 + entry.channelName);
    text += line(report::ascii(
        platform::formatC("Software version: %u.%02u", entry.version >> 16, entry.version & 0xFFFFu)));
    if (!entry.active) {
        text += line(kInactiveChannelText);
        return;
    }
    if (entry.link < 0) {
        writeChannelSettings(client, entry, false, text);
        return;
    }
    const SensorEntry* sensor = findSensorEntry(sensors, entry.link);
    if (!sensor) {
        text += line(u"Unable to get settings (invalid link)");
        return;
    }
    text += sensor->active ? u'S' : u'?';
    text += report::ascii(platform::formatC("%.2u ", static_cast<unsigned>(entry.link + 1)));
    text += line(sensor->name + u" " + sensor->tag + u" " + sensor->label);

    // Whether the range is a difference is decided by the directly linked sensor, not by the plain
    // sensor reached below.
    const bool combinedLink = sensor->combined != 0;
    // Follow first sources down to a plain sensor; a chain longer than the
    // list has a loop and reaches none.
    for (size_t steps = 0; sensor && sensor->combined; ++steps) {
        // The high 16 bits of a combined sensor's serial name its first source. After
        // sensors.size() hops the chain yields null, so with three sensors looping, the fourth
        // step gives up.
        sensor = steps < sensors.size() ? findSensorEntry(sensors, static_cast<int32_t>(sensor->serial >> 16)) : nullptr;
    }
    if (!sensor || !sensor->active) {
        text += line(u"Unable to get settings (inactive link)");
        return;
    }
    writeChannelSettings(client, entry, combinedLink, text);
}

void writeAlarmSection(ServiceClient& client, std::u16string& text)
{
    int32_t all[1] = {kAllAlarmLinks};
    ParameterRecord request{};
    request.object = report::kSystemObject;
    request.service = kAlarmLinkService;
    request.integers = all;
    request.integerCount = 1;
    report::ServiceReply reply(client);
    if (!reply.send(request))
        return;
    ReplyReader reader(reply.record());
    int32_t first = 0;
    if (!reader.integer(first))
        return;
    // The count is the low 16 bits of the first integer; zero, or a list that fails to parse,
    // writes nothing, not even the line end.
    const uint16_t count = static_cast<uint16_t>(first);
    std::vector<AlarmEntry> entries;
    if (count == 0 || !readAlarmEntries(reply.record(), count, entries))
        return;
    text += kLineEnd;
    // The entries are written while reply still holds the record their units point into.
    for (const AlarmEntry& entry : entries)
        writeAlarmEntry(entry, text);
}

} // namespace orb
