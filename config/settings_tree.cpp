/*
 * Loads the settings pages of a system object into a tree and prints it as "name: value" lines in
 * depth-first order. writeSettings starts from page 0. loadTree walks the tree without recursion
 * and calls loadPage for each page entry as it is reached, and readEntry decodes each entry of a
 * page's reply. printEntries then prints whatever was loaded, even after a failure. decimalsFor
 * turns a real entry's resolution into the number of decimals printed.
 */
#include "config/settings_tree.h"

#include <cstring>
#include <new>
#include <vector>

#include "config/report_reply.h"
#include "platform/c_format.h"

namespace orb {

namespace {

using report::ReplyReader;

// Limit on the walk's frame stack. Entries below this depth are still printed from their parent's
// page, but their own pages are never requested.
constexpr int kMaxDepth = 10;
constexpr size_t kTextBytes = 20;
constexpr int32_t kPageZeroTag = 131083; // 0x2000B, sent with page 0 only
// A system whose pages keep opening each other would otherwise grow the tree
// without end; past this it is treated like running out of memory.
constexpr size_t kMaxEntries = 100000;

namespace EntryKind {
constexpr int32_t Integer = 0;
constexpr int32_t Real = 1;
constexpr int32_t Page = 2;
constexpr int32_t Text = 3;
} // namespace EntryKind

struct SettingsNode {
    std::string name;  // at most kTextBytes, system text
    std::string value; // at most kTextBytes, system text
    int16_t page = -1;
    bool loaded = false;
    std::vector<SettingsNode> children;
};

std::string cut(std::string text)
{
    if (text.size() > kTextBytes)
        text.resize(kTextBytes);
    return text;
}

// Every entry starts with an unused integer, its kind and a name of at most 20 bytes; the kind
// decides what follows. Integer: a value and a unit. Real: a value, a resolution and a unit. Page:
// an unused integer, the page number and a text. Text: a single text. Any other kind reads nothing
// more and leaves the value empty. Returns false once a list of the reply runs out.
bool readEntry(ReplyReader& reader, SettingsNode& node)
{
    int32_t unused = 0;
    int32_t kind = 0;
    std::string_view name;
    if (!reader.integer(unused) || !reader.integer(kind) || !reader.string(name, kTextBytes))
        return false;
    node.name.assign(name);
    switch (kind) {
    case EntryKind::Integer: {
        int32_t value = 0;
        std::string_view unit;
        if (!reader.integer(value) || !reader.string(unit))
            return false;
        node.value = cut(platform::formatC("%d %.*s", value, static_cast<int>(unit.size()), unit.data()));
        break;
    }
    case EntryKind::Real: {
        double value = 0;
        double resolution = 0;
        std::string_view unit;
        if (!reader.real(value) || !reader.real(resolution) || !reader.string(unit))
            return false;
        // A value of 1.234 with resolution 0.01 and unit "bar" prints as "1.23 bar".
        node.value = cut(platform::formatC("%.*f %.*s", decimalsFor(resolution), value,
                                           static_cast<int>(unit.size()), unit.data()));
        break;
    }
    case EntryKind::Page: {
        int32_t page = 0;
        std::string_view value;
        if (!reader.integer(unused) || !reader.integer(page) || !reader.string(value, kTextBytes))
            return false;
        // Stored as int16; a negative page means the entry opens nothing and is never loaded.
        node.page = static_cast<int16_t>(page);
        node.value.assign(value);
        break;
    }
    case EntryKind::Text: {
        std::string_view value;
        if (!reader.string(value, kTextBytes))
            return false;
        node.value.assign(value);
        break;
    }
    default:
        break;
    }
    return true;
}

bool loadPage(ServiceClient& client, int16_t object, SettingsNode& node, size_t& entries)
{
    int32_t integers[2] = {node.page, kPageZeroTag};
    ParameterRecord request{};
    request.object = object;
    request.service = report::kSettingsPageService;
    request.integers = integers;
    request.integerCount = node.page == 0 ? 2 : 1;

    report::ServiceReply reply(client);
    if (!reply.send(request))
        return false;
    ReplyReader reader(reply.record());
    int32_t count = 0;
    // The reply's first integer is the entry count, and zero or a negative count fails the page.
    // With 9 integers left after the count, at most 4 entries can be met. kMaxEntries bounds the
    // entries of the whole tree, not of one page.
    if (!reader.integer(count) || count <= 0)
        return false;
    // Each entry needs at least two integers: a count beyond that cannot be met.
    if (count > reader.integersLeft() / 2 || entries + static_cast<size_t>(count) > kMaxEntries)
        return false;
    // Entries are read into a local vector and moved in only after all of them decoded. A page
    // that fails halfway leaves its node without children and not loaded.
    try {
        std::vector<SettingsNode> children(static_cast<size_t>(count));
        for (SettingsNode& child : children) {
            if (!readEntry(reader, child))
                return false;
        }
        node.children = std::move(children);
    } catch (const std::bad_alloc&) {
        return false;
    }
    node.loaded = true;
    entries += static_cast<size_t>(count);
    return true;
}

void printEntries(const std::vector<SettingsNode>& entries, std::u16string& text)
{
    for (const SettingsNode& entry : entries) {
        text += report::systemText(entry.name);
        text += u": ";
        text += report::systemText(entry.value);
        text += report::kLineEnd;
        printEntries(entry.children, text);
    }
}

// A node whose children are being walked, and the index of the child being visited. These pointers
// stay valid because a node's children vector is assigned only once, when that node is loaded, and
// that happens before the walk descends into it.
struct Frame {
    SettingsNode* node;
    size_t child;
};

// Depth first in print order, loading each page when its entry is reached;
// false when a page could not be loaded.
bool loadTree(ServiceClient& client, int16_t object, SettingsNode& root)
{
    std::vector<Frame> stack;
    stack.reserve(kMaxDepth);
    size_t entries = 0;
    SettingsNode* current = &root;
    for (;;) {
        if (current->page >= 0 && !current->loaded) {
            if (!loadPage(client, object, *current, entries))
                return false;
            // Returns to the same node, now loaded, so its new children are entered next.
            continue;
        }
        if (!current->children.empty() && stack.size() < kMaxDepth) {
            stack.push_back({current, 0});
            current = &current->children.front();
            continue;
        }
        // Next entry of the same page, or back up until a page has one.
        for (;;) {
            if (stack.empty())
                return true;
            Frame& frame = stack.back();
            if (frame.child + 1 < frame.node->children.size()) {
                current = &frame.node->children[++frame.child];
                break;
            }
            stack.pop_back();
        }
    }
}

} // namespace

void writeSettings(ServiceClient& client, int16_t object, std::u16string& text)
{
    SettingsNode root;
    root.page = 0;
    if (!loadTree(client, object, root)) {
        text += u"Settings incomplete";
        text += report::kLineEnd;
    }
    printEntries(root.children, text);
}

// Formats the resolution in exponent form and subtracts the exponent from the count of nonzero
// digits right after the point. 0.01 is "1.000000e-02": 0 minus -2 gives 2. 0.25 is
// "2.500000e-01": 1 minus -1 gives 2. 10 gives 0 minus 1, which is clamped to 0.
int decimalsFor(double value)
{
    const std::string text = platform::formatC("%.6e", value);
    const size_t point = text.find('.');
    if (point == std::string::npos || text.size() - point - 1 < 2)
        return -1;
    const size_t exponent = text.find('e', point);
    if (exponent == std::string::npos)
        return -1;
    const std::string integerPart = text.substr(0, point);
    const std::string fraction = text.substr(point + 1, exponent - point - 1);
    int e = static_cast<int>(platform::parseLongC(text.c_str() + exponent + 1, nullptr));
    int b = 0;
    // All nines after the point with a leading 9 count as the next power of ten: "9.999999e-02" is
    // treated as 1e-01, giving 1 decimal.
    if (fraction == "999999") {
        if (integerPart == "9" || integerPart == "-9")
            ++e;
    } else {
        while (b < static_cast<int>(fraction.size()) && fraction[b] >= '1' && fraction[b] <= '9')
            ++b;
    }
    return b - e < 0 ? 0 : b - e;
}

} // namespace orb
