/*
 * Reads the clear-text reports of two configurations back into blocks and compares them component
 * by component, and falls back to the binary records compared as a sorted set. parseReport splits
 * the text into lines and starts a new block at each heading that follows a blank line. It gives
 * each block a key of kind, number and channel. compareBlocks walks the two key-ordered maps side
 * by side, and compareLines diffs the lines of each matched pair. comparisonLines and
 * comparisonJson render the resulting ConfigComparison as text lines or as one JSON document.
 */
#include "setkeep/config_compare.h"

#include <algorithm>
#include <deque>
#include <map>
#include <tuple>

#include "config/languages.h"
#include "config/report_generator.h"
#include "config/report_outputs.h"
#include "config/settings_tree.h"
#include "platform/c_format.h"
#include "platform/text_conversion.h"
#include "setkeep/config_transfer.h"
#include "setkeep/texts.h"

namespace orb {

namespace {

constexpr char16_t kArrow[] = u" \u2192 ";
// More digits than any component number the report prints could overflow.
constexpr size_t kMaxNumberDigits = 6;

// Strips trailing carriage returns, so CRLF text splits the same as LF text.
std::u16string_view trimLineEnd(std::u16string_view line)
{
    while (!line.empty() && line.back() == u'\r')
        line.remove_suffix(1);
    return line;
}

// The views point into `text` and are valid only while it lives. Blank lines inside the text are
// kept as empty views because they end blocks, but a final newline adds no empty last line:
// "a\n\nb\n" gives "a", "", "b", and an empty text gives no lines.
std::vector<std::u16string_view> splitLines(const std::u16string& text)
{
    std::vector<std::u16string_view> lines;
    const std::u16string_view all(text);
    size_t start = 0;
    while (start <= all.size()) {
        const size_t end = all.find(u'\n', start);
        if (end == std::u16string_view::npos) {
            if (start < all.size())
                lines.push_back(trimLineEnd(all.substr(start)));
            break;
        }
        lines.push_back(trimLineEnd(all.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

// Splits at the first ": " only, so "Range: 0: 100" gives label "Range" and value "0: 100". A line
// with neither a separator nor a trailing colon becomes a value with an empty label.
ReportLine splitLine(std::u16string_view line)
{
    const size_t colon = line.find(u": ");
    if (colon != std::u16string_view::npos)
        return {std::u16string(line.substr(0, colon)), std::u16string(line.substr(colon + 2))};
    // "System Date:" of a report made without a clock has nothing after it.
    if (!line.empty() && line.back() == u':')
        return {std::u16string(line.substr(0, line.size() - 1)), {}};
    return {{}, std::u16string(line)};
}

// The decimal number at `pos` that a blank or the line's end follows.
bool numberAt(std::u16string_view line, size_t pos, int32_t& number)
{
    size_t end = pos;
    int32_t value = 0;
    while (end < line.size() && line[end] >= u'0' && line[end] <= u'9' && end - pos < kMaxNumberDigits)
        value = value * 10 + (line[end++] - u'0');
    if (end - pos < 2 || (end < line.size() && line[end] != u' '))
        return false;
    number = value;
    return true;
}

// A block's first line: "S01 ...", "?04 ...", "D01 ...", "ALARM A01".
bool headingOf(std::u16string_view line, ComponentKind& kind, int32_t& number)
{
    // The alarm heading is tried first; every other heading has a one-letter prefix with its
    // number at index 1.
    const std::u16string_view alarm(kAlarmHeading);
    if (line.starts_with(alarm) && numberAt(line, alarm.size(), number)) {
        kind = ComponentKind::Alarm;
        return true;
    }
    if (line.empty() || !numberAt(line, 1, number))
        return false;
    // A '?' block is taken as a sensor for now; the finish step in parseReport may turn it into an
    // output.
    if (line[0] == u'S' || line[0] == u'?')
        kind = ComponentKind::Sensor; // an inactive output is told apart once its block is read
    else if (line[0] == u'D')
        kind = ComponentKind::Output;
    else
        return false;
    return true;
}

// Used to drop the controller's date and time lines, which would otherwise show as changes between
// any two reports.
bool isDateOrTime(const ReportLine& line)
{
    return line.label == report::kSystemDateLabel || line.label == report::kSystemTimeLabel;
}

using BlockKey = std::tuple<int, int32_t, int32_t>;

// The kind is cast to int so that tuples order controller, sensors, outputs, alarms, records, then
// by number and channel; compareBlocks emits changes in this order.
BlockKey keyOf(const ReportBlock& block) { return {static_cast<int>(block.kind), block.number, block.channel}; }

bool sameValue(const std::u16string& a, const std::u16string& b) { return a == b || sameSlotText(a, b); }

// Lines at the same place when both blocks have as many, else by label and
// occurrence. The labels are the system's menu texts in its language, not
// part of the configuration: a line whose value stays is no change.
std::vector<ValueChange> compareLines(const ReportBlock& older, const ReportBlock& newer)
{
    std::vector<ValueChange> changes;
    const auto& a = older.lines;
    const auto& b = newer.lines;
    // With equal counts, lines pair by position. When the values differ under labels that do not
    // match, both lines are shown whole under an empty label.
    if (a.size() == b.size()) {
        for (size_t i = 0; i < a.size(); ++i) {
            if (sameValue(a[i].value, b[i].value))
                continue;
            if (a[i].label == b[i].label || sameSlotText(a[i].label, b[i].label))
                changes.push_back({ChangeKind::Changed, b[i].label, a[i].value, b[i].value});
            else // both lines whole, as they may not be the same setting
                changes.push_back({ChangeKind::Changed, {}, a[i].label + u": " + a[i].value,
                                   b[i].label + u": " + b[i].value});
        }
        return changes;
    }
    // The older lines of each label in order, so a block of thousands of
    // lines is not searched once per line.
    std::map<std::u16string_view, std::deque<size_t>> byLabel;
    for (size_t i = 0; i < a.size(); ++i)
        byLabel[a[i].label].push_back(i);
    // Marks the older lines that some newer line claimed; the rest are reported as Removed after
    // the Added and Changed entries. Labels match exactly here, not through sameSlotText. For
    // example, older A,B,A against newer A,A matches positions 0 and 2 in order, and B is removed.
    std::vector<bool> used(a.size(), false);
    for (const ReportLine& line : b) {
        const auto found = byLabel.find(line.label);
        if (found == byLabel.end() || found->second.empty()) {
            changes.push_back({ChangeKind::Added, line.label, {}, line.value});
            continue;
        }
        const size_t match = found->second.front();
        found->second.pop_front();
        used[match] = true;
        if (!sameValue(a[match].value, line.value))
            changes.push_back({ChangeKind::Changed, line.label, a[match].value, line.value});
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (!used[i])
            changes.push_back({ChangeKind::Removed, a[i].label, a[i].value, {}});
    }
    return changes;
}

// Copies the block's identity and heading; `values` stays empty for the caller to fill.
ComponentChange changeOf(const ReportBlock& block, ChangeKind change)
{
    ComponentChange c;
    c.kind = block.kind;
    c.number = block.number;
    c.channel = block.channel;
    c.change = change;
    c.heading = block.heading;
    return c;
}

void compareBlocks(const std::vector<ReportBlock>& older, const std::vector<ReportBlock>& newer,
                   ConfigComparison& result)
{
    // emplace keeps the first block of a key, but parseReport gives repeated numbers distinct
    // channels, so its blocks never collide.
    std::map<BlockKey, const ReportBlock*> a;
    std::map<BlockKey, const ReportBlock*> b;
    for (const ReportBlock& block : older)
        a.emplace(keyOf(block), &block);
    for (const ReportBlock& block : newer)
        b.emplace(keyOf(block), &block);

    auto i = a.begin();
    auto j = b.begin();
    // A merge over both ordered maps: a key found only in older is Removed, a key only in newer is
    // Added, and a key in both is compared. A pair whose heading and lines all match adds nothing.
    while (i != a.end() || j != b.end()) {
        if (j == b.end() || (i != a.end() && i->first < j->first)) {
            result.components.push_back(changeOf(*i->second, ChangeKind::Removed));
            ++i;
        } else if (i == a.end() || j->first < i->first) {
            result.components.push_back(changeOf(*j->second, ChangeKind::Added));
            ++j;
        } else {
            const ReportBlock& before = *i->second;
            const ReportBlock& after = *j->second;
            ComponentChange c = changeOf(after, ChangeKind::Changed);
            if (before.heading != after.heading)
                c.values.push_back({ChangeKind::Changed, {}, before.heading, after.heading});
            for (ValueChange& v : compareLines(before, after))
                c.values.push_back(std::move(v));
            if (!c.values.empty())
                result.components.push_back(std::move(c));
            ++i;
            ++j;
        }
    }
}

// The image's entries in byte order, so that records in another order
// compare equal; an entry that does not fit is taken with the rest.
std::vector<std::vector<uint8_t>> sortedRecords(const std::u16string& hexText)
{
    const std::vector<uint8_t> image = imageFromHexText(hexText);
    std::vector<std::vector<uint8_t>> records;
    size_t position = 0;
    while (position < image.size()) {
        // Each entry is a two-byte prefix followed by imageEntryLength bytes, and only the bytes
        // after the prefix form the record. If the prefix or the length runs past the image, the
        // record takes what remains and `position` reaches the end, so a damaged image still ends
        // the loop.
        size_t n = imageEntryLength(image.data(), image.size(), position);
        if (position + 2 > image.size() || position + 2 + n > image.size())
            n = image.size() - std::min(image.size(), position + 2);
        const size_t start = std::min(image.size(), position + 2);
        records.emplace_back(image.begin() + static_cast<std::ptrdiff_t>(start),
                             image.begin() + static_cast<std::ptrdiff_t>(start + n));
        position = start + n;
    }
    // Sorting makes the record order irrelevant, while duplicates are kept, so a repeated record
    // still counts.
    std::sort(records.begin(), records.end());
    return records;
}

// The count comes from the sorted records, and the checksum is crc16 over the whole decoded image,
// shown as four hex digits.
std::u16string recordsSummary(const std::u16string& hexText, size_t count)
{
    const std::vector<uint8_t> image = imageFromHexText(hexText);
    return report::ascii(platform::formatC("%zu records, checksum %04X", count,
                                           static_cast<unsigned>(crc16(image.data(), image.size()))));
}

void compareRecords(const LoadedConfig& older, const LoadedConfig& newer, ConfigComparison& result)
{
    const auto a = sortedRecords(older.hexText);
    const auto b = sortedRecords(newer.hexText);
    if (a == b)
        return;
    // Number, channel and heading keep their defaults; componentTitle names this change by a fixed
    // text instead.
    ComponentChange c;
    c.kind = ComponentKind::Records;
    c.values.push_back({ChangeKind::Changed, {}, recordsSummary(older.hexText, a.size()),
                        recordsSummary(newer.hexText, b.size())});
    result.components.push_back(std::move(c));
}

void appendJsonString(std::string& out, const std::u16string& text)
{
    out += '"';
    for (char c : utf16ToUtf8(text)) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += platform::formatC("\\u%04x", u);
        } else {
            out += c;
        }
    }
    out += '"';
}

const char* changeName(ChangeKind kind)
{
    switch (kind) {
    case ChangeKind::Added:
        return "added";
    case ChangeKind::Removed:
        return "removed";
    default:
        return "changed";
    }
}

} // namespace

// The first line must start with the controller-type label followed directly by a colon. Every
// line before the first heading goes into the controller block made up front, so a parsed report
// has at least that block.
bool parseReport(const std::u16string& clearText, std::vector<ReportBlock>& blocks)
{
    blocks.clear();
    const std::vector<std::u16string_view> lines = splitLines(clearText);
    const std::u16string_view controller(report::kControllerTypeLabel);
    if (lines.empty() || !lines[0].starts_with(controller) || lines[0].substr(controller.size(), 1) != u":")
        return false;

    ReportBlock* current = &blocks.emplace_back();
    current->kind = ComponentKind::Controller;
    current->heading = u"System Controller";
    // A heading counts only right after a blank line, so a line inside a block that merely looks
    // like "S01 ..." stays a value line.
    bool blockEnded = false;
    bool outputsStarted = false;
    std::map<std::pair<int, int32_t>, int32_t> seen; // blocks per kind and number so far

    // Runs once a block is complete, because its kind may depend on its lines. After the first
    // output, every '?' block is an output. The channel counts earlier blocks of the same kind and
    // number, so the third D02 block gets channel 2.
    const auto finish = [&](ReportBlock& block) {
        // Sensors come before outputs; an inactive channel says so in its block.
        if (block.kind == ComponentKind::Sensor && block.heading[0] == u'?') {
            const bool channel = std::any_of(block.lines.begin(), block.lines.end(), [](const ReportLine& l) {
                return l.label.empty() && l.value == kInactiveChannelText;
            });
            if (outputsStarted || channel)
                block.kind = ComponentKind::Output;
        }
        if (block.kind == ComponentKind::Output)
            outputsStarted = true;
        if (block.kind != ComponentKind::Controller)
            block.channel = seen[{static_cast<int>(block.kind), block.number}]++;
    };

    for (size_t i = 0; i < lines.size(); ++i) {
        const std::u16string_view line = lines[i];
        if (line.empty()) {
            blockEnded = true;
            continue;
        }
        ComponentKind kind;
        int32_t number = 0;
        if (blockEnded && headingOf(line, kind, number)) {
            finish(*current);
            current = &blocks.emplace_back();
            current->kind = kind;
            // Headings count from 1 and blocks from 0: "S01" becomes number 0, and componentTag
            // adds the 1 back.
            current->number = number - 1;
            current->heading.assign(line);
            blockEnded = false;
            continue;
        }
        blockEnded = false;
        ReportLine parsed = splitLine(line);
        if (current->kind == ComponentKind::Controller && isDateOrTime(parsed))
            continue;
        current->lines.push_back(std::move(parsed));
    }
    finish(*current);
    return true;
}

ConfigComparison compareConfigs(const LoadedConfig& older, const LoadedConfig& newer)
{
    ConfigComparison result;
    std::vector<ReportBlock> a;
    std::vector<ReportBlock> b;
    // If the older text is no report, && skips parsing the newer one and the record comparison
    // decides alone.
    const bool reports = parseReport(older.clearText, a) && parseReport(newer.clearText, b);
    if (reports)
        compareBlocks(a, b, result);
    if (!reports || result.equal())
        compareRecords(older, newer, result);
    return result;
}

// A sensor shows its channel only when it is nonzero, that is, for a repeated number; an output
// always shows it. For example, number 1 with channel 1 gives "D02/2" for an output.
std::u16string componentTag(const ComponentChange& change)
{
    const unsigned number = static_cast<unsigned>(change.number) + 1;
    switch (change.kind) {
    case ComponentKind::Sensor:
        return report::ascii(change.channel ? platform::formatC("S%02u/%d", number, change.channel + 1)
                                            : platform::formatC("S%02u", number));
    case ComponentKind::Output:
        return report::ascii(platform::formatC("D%02u/%d", number, change.channel + 1));
    case ComponentKind::Alarm:
        return report::ascii(platform::formatC("A%02u", number));
    default:
        return {};
    }
}

std::u16string componentTitle(const ComponentChange& change, UiLanguage language)
{
    if (change.kind == ComponentKind::Records)
        return uiText(UiText::CompareRecords, language);
    return change.heading;
}

std::vector<std::u16string> comparisonLines(const ConfigComparison& comparison, UiLanguage language)
{
    std::vector<std::u16string> lines;
    for (const ComponentChange& c : comparison.components) {
        if (c.change == ChangeKind::Added) {
            lines.push_back(u"+ " + componentTitle(c, language));
            continue;
        }
        if (c.change == ChangeKind::Removed) {
            lines.push_back(u"- " + componentTitle(c, language));
            continue;
        }
        // Whole-component additions and removals were handled above. Here each value line is led
        // by the component tag, the records title, or nothing for the controller. For example, an
        // added line in output 0, channel 0 reads "D01/1 + label: value".
        std::u16string prefix = c.kind == ComponentKind::Controller ? std::u16string()
                                : c.kind == ComponentKind::Records  ? componentTitle(c, language)
                                                                    : componentTag(c);
        for (const ValueChange& v : c.values) {
            std::u16string line = prefix;
            if (v.kind != ChangeKind::Changed)
                line += v.kind == ChangeKind::Added ? u" +" : u" -";
            if (!line.empty())
                line += u' ';
            if (!v.label.empty())
                line += v.label + u": ";
            if (v.kind == ChangeKind::Changed)
                line += v.oldValue + kArrow + v.newValue;
            else
                line += v.kind == ChangeKind::Added ? v.newValue : v.oldValue;
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

// The title is always in English, so the document does not depend on the UI language. With no
// changes the output is {"equal": true, "components": []} and a line end.
std::string comparisonJson(const ConfigComparison& comparison)
{
    std::string out = "{\"equal\": ";
    out += comparison.equal() ? "true" : "false";
    out += ", \"components\": [";
    bool firstComponent = true;
    for (const ComponentChange& c : comparison.components) {
        out += firstComponent ? "\n  {" : ",\n  {";
        firstComponent = false;
        out += "\"component\": ";
        appendJsonString(out, componentTag(c));
        out += ", \"title\": ";
        appendJsonString(out, componentTitle(c, UiLanguage::English));
        out += platform::formatC(", \"status\": \"%s\", \"changes\": [", changeName(c.change));
        bool firstValue = true;
        for (const ValueChange& v : c.values) {
            out += firstValue ? "{" : ", {";
            firstValue = false;
            out += platform::formatC("\"status\": \"%s\", \"label\": ", changeName(v.kind));
            appendJsonString(out, v.label);
            out += ", \"old\": ";
            appendJsonString(out, v.oldValue);
            out += ", \"new\": ";
            appendJsonString(out, v.newValue);
            out += "}";
        }
        out += "]}";
    }
    // Closes the array on its own line only when components were written.
    out += firstComponent ? "]}\n" : "\n]}\n";
    return out;
}

} // namespace orb
