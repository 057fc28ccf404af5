/*
 * Reads the system controller's entry from a component list reply and finds the serial number on a
 * saved report's controller serial line, so that a caller can compare the two;
 * controllerSerialText formats a serial as the report prints it.
 */
#include "config/controller_identity.h"

#include "platform/c_format.h"

namespace orb {

namespace {

constexpr std::u16string_view kSerialLabel = u"System Controller Serial no.: ";

} // namespace

// Reads in wire order type, number, presence, serial, version, active and object, then the name.
// The first failed read returns false and leaves entry partly filled. A presence of 0 marks the
// entry missing.
bool readComponentEntry(report::ReplyReader& reader, ComponentEntry& entry)
{
    int32_t presence = 0, serial = 0, version = 0, object = 0;
    std::string_view name;
    if (!reader.integer(entry.type) || !reader.integer(entry.number) || !reader.integer(presence) ||
        !reader.integer(serial) || !reader.integer(version) || !reader.integer(entry.active) ||
        !reader.integer(object) || !reader.string(name))
        return false;
    entry.missing = presence == 0 ? 1 : 0;
    entry.serial = static_cast<uint32_t>(serial);
    entry.version = static_cast<uint32_t>(version);
    entry.object = static_cast<int16_t>(object);
    entry.name = report::ansiText(name);
    return true;
}

bool controllerFromComponentList(const ParameterRecord& reply, ComponentEntry& controller)
{
    report::ReplyReader reader(reply);
    int32_t count = 0;
    // Only the first entry is examined. A count of 0 or less fails before any entry is read, and
    // controller is assigned only on success.
    if (!reader.integer(count) || count < 1)
        return false;
    ComponentEntry first;
    if (!readComponentEntry(reader, first) || first.type != ComponentType::Controller)
        return false;
    controller = std::move(first);
    return true;
}

std::string controllerSerialText(uint32_t serial)
{
    // %.8lu pads with leading zeros to eight digits, so 1234 prints as 00001234; a longer serial
    // keeps all its digits.
    return platform::formatC("%.8lu", static_cast<unsigned long>(serial));
}

bool controllerSerialInReport(std::u16string_view clearText, uint32_t& serial)
{
    for (std::size_t at = clearText.find(kSerialLabel); at != std::u16string_view::npos;
         at = clearText.find(kSerialLabel, at + 1)) {
        // Only a label at the start of a line: a sensor's name might hold the words.
        if (at != 0 && clearText[at - 1] != u'\n')
            continue;
        // The digits must run to a line end or to the end of the text. "12345\r\n" gives 12345,
        // while "12345 A" or a label with no digits fails outright, without trying any later
        // label.
        std::size_t i = at + kSerialLabel.size();
        uint64_t value = 0;
        std::size_t digits = 0;
        for (; i < clearText.size() && clearText[i] >= u'0' && clearText[i] <= u'9'; ++i, ++digits) {
            value = value * 10 + static_cast<uint64_t>(clearText[i] - u'0');
            // Checked after every digit, so value never exceeds 4294967295 before the next
            // multiply and the 64-bit sum cannot wrap.
            if (value > UINT32_MAX)
                return false;
        }
        if (digits == 0 || (i < clearText.size() && clearText[i] != u'\r' && clearText[i] != u'\n'))
            return false;
        serial = static_cast<uint32_t>(value);
        return true;
    }
    return false;
}

} // namespace orb
