/*
 * Parses the logger-prefixed fault options into a name, a value and a start count, then decides
 * for each request what happens to its reply and rewrites built replies. plan() is called once per
 * request under the port's lock and counts requests per command byte. The port uses the returned
 * plan to stay silent, close, or replace the status. Otherwise it passes the built reply through
 * reshape(), and for wrong-first it sends wrongReply() before it.
 */
#include "sim/logger_faults.h"

#include <charconv>
#include "sim/logger_protocol.h"
#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace orb::sim {

namespace {

constexpr const char* kPrefix = "logger-";

struct Known {
    const char* name;
    uint32_t defaultValue;
    bool takesAfter;
};

// Table default used when no '=' is given, and whether an '@K' start count is allowed; only the
// silent and status faults take one.
constexpr Known kKnown[] = {
    {"silent-list", 1, true},       {"silent-block", 1, true},       {"silent-restart", 1, true},
    {"status-list", 1, true},       {"status-block", 1, true},       {"status-restart", 1, true},
    {"split", 50, false},           {"close-block", 0, false},       {"wrong-first", 20, false},
    {"short-list", 0, false},       {"short-block", 0, false},       {"garble-list", 0, false},
    {"garble-block", 0, false},     {"absurd-count-list", 0, false}, {"absurd-count-block", 0, false},
};

bool parseNumber(const std::string& text, uint32_t& out)
{
    if (text.empty())
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// Finds the command a fault targets from its name's suffix; split and wrong-first have no suffix
// and are handled in plan() before this is asked.
uint8_t commandOf(const std::string& name)
{
    auto endsWith = [&](const char* suffix) {
        const std::string s(suffix);
        return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    if (endsWith("-list"))
        return LoggerCommand::List;
    if (endsWith("-block"))
        return LoggerCommand::Block;
    if (endsWith("-restart"))
        return LoggerCommand::Restart;
    return 0;
}

bool startsWith(const std::string& s, const char* prefix)
{
    // rfind starting at position 0 can only match at the very start.
    return s.rfind(prefix, 0) == 0;
}

} // namespace

bool parseLoggerFault(const std::string& text, FaultSpec& out, bool& mine, std::string& error)
{
    const std::size_t eq = text.find('=');
    std::string name = text.substr(0, eq);
    mine = startsWith(name, kPrefix);
    if (!mine)
        return true;
    name.erase(0, std::string(kPrefix).size());
    const Known* known = nullptr;
    for (const Known& k : kKnown)
        if (name == k.name)
            known = &k;
    if (!known) {
        error = "unknown fault " + text;
        return false;
    }
    // Without '=' the fault takes its table default and starts at request 0, so
    // "logger-silent-block" silences block request 0 only.
    out = FaultSpec{name, known->defaultValue, 0};
    if (eq == std::string::npos)
        return true;
    std::string value = text.substr(eq + 1);
    const std::size_t at = value.find('@');
    if (at != std::string::npos) {
        // The part after '@' is cut off, so what remains must be a plain decimal number:
        // "status-list=5@2" gives value 5 and after 2.
        if (!known->takesAfter || !parseNumber(value.substr(at + 1), out.after)) {
            error = "bad value in fault " + text;
            return false;
        }
        value.resize(at);
    }
    if (!parseNumber(value, out.value)) {
        error = "bad value in fault " + text;
        return false;
    }
    return true;
}

ReplyPlan LoggerFaults::plan(uint8_t command)
{
    // Zero-based number of this request among those with the same command byte, taken before the
    // increment.
    const uint32_t index = seen_[command]++;
    ReplyPlan p;
    for (const FaultSpec& f : specs_) {
        const std::string& n = f.name;
        if (n == "split") {
            p.splitMs = f.value;
            continue;
        }
        if (n == "wrong-first") {
            p.wrongFirst = true;
            p.wrongFirstMs = f.value;
            continue;
        }
        if (commandOf(n) != command)
            continue;
        if (startsWith(n, "silent-"))
            p.silent = p.silent || (index >= f.after && index - f.after < f.value);
        else if (startsWith(n, "status-") && index >= f.after)
            p.status = static_cast<int>(f.value & 0xFF);
        else if (startsWith(n, "close-"))
            p.close = p.close || index == f.value;
        else if (startsWith(n, "short-"))
            p.cut = p.cut || index == f.value;
        else if (startsWith(n, "garble-"))
            p.garble = p.garble || index == f.value;
        else if (startsWith(n, "absurd-count-"))
            p.absurdCount = p.absurdCount || index >= f.value;
    }
    return p;
}

void LoggerFaults::reshape(const ReplyPlan& plan, uint8_t command, std::vector<uint8_t>& reply)
{
    // Content faults apply to successful list and block replies only.
    if (reply.size() < 3 || reply[2] != LoggerStatus::Ok)
        return;
    if (command != LoggerCommand::List && command != LoggerCommand::Block)
        return;

    // Offset of the count field and of the first entry.
    std::size_t countAt = 3;
    if (command == LoggerCommand::Block) {
        ByteReader r(reply.data(), reply.size());
        uint8_t skip = 0, labelFlag = 0;
        std::string label;
        r.u8(skip);
        r.u8(skip);
        r.u8(skip);
        r.u8(labelFlag);
        if (labelFlag)
            for (int i = 0; i < 3; ++i)
                r.cstring(label);
        // A block reply too short to hold its labels is left as it is.
        if (!r.ok())
            return;
        countAt = r.position();
    }
    // After its count, a block header holds 13 bytes: 2 for the count, 4 for the total, 4 for the
    // position, 2 for the resume value and 1 for the last flag. List entries follow right after
    // the two-byte count.
    const std::size_t entriesAt = countAt + (command == LoggerCommand::Block ? 13 : 2);
    if (reply.size() < entriesAt)
        return;

    if (plan.absurdCount) {
        reply[countAt] = 0xFF;
        reply[countAt + 1] = 0xFF;
    }
    if (plan.cut) {
        // Cut in the middle of the entries: keep half of what follows the
        // header, but never a whole block reply's worth of records.
        const std::size_t body = reply.size() - entriesAt;
        std::size_t keep = body / 2;
        // Example: four 12-byte records make a 48-byte body. Half of that is 24, exactly two
        // records, so 6 more bytes are dropped and 18 remain, ending mid-record.
        if (command == LoggerCommand::Block && keep % kLoggedRecordSize == 0 && keep > 0)
            keep -= kLoggedRecordSize / 2;
        reply.resize(entriesAt + keep);
    }
    if (plan.garble) {
        // A text that never ends: the label texts of a block, the first
        // entry's model text of a list.
        if (command == LoggerCommand::Block) {
            // Keeps lead, command and status, then sets label flag 1 followed by a label text with
            // no NUL.
            reply.resize(3);
            reply.insert(reply.end(), {1, 'L', 'a', 'b', 'e', 'l'});
        } else {
            reply.resize(3);
            // Sensor count 1, sensor number 0 and record count 9, then a model text with no NUL.
            reply.insert(reply.end(), {0, 1, 0, 0, 0, 0, 9, 'M', 'o', 'd', 'e', 'l'});
        }
    }
}

std::vector<uint8_t> LoggerFaults::wrongReply(uint8_t command)
{
    if (command == LoggerCommand::List) {
        // A block reply with no records that claims to be the last.
        std::vector<uint8_t> r{0, LoggerCommand::Block, 0, 0, 0, 0};
        // The reply is 17 bytes: lead, command, status, label flag 0, then the 13-byte header,
        // whose last byte is the last-block flag.
        r.resize(3 + 14, 0);
        r.back() = 1;
        return r;
    }
    // Five bytes: a list reply header with a sensor count of 0.
    return {0, LoggerCommand::List, 0, 0, 0};
}

} // namespace orb::sim
