/*
 * Turns the scenario JSON into the logger's model, checking every field and naming a failing one
 * by its JSON path, such as "logger.sensors[2].values.count: larger than 16777216". All read
 * functions report through one Checker that writes the caller's error string and returns false, so
 * each caller simply returns on the first failure, and absent keys leave the caller's defaults in
 * place. buildLoggerModel reads the block settings first, then each sensor through readSensor,
 * which hands "values" to readRecords when it is a list or to readRule when it is an object. It
 * also loads a scenario file, flattens the "faults" object into command-line texts and converts
 * texts to the system's 8-bit form.
 */
#include "sim/scenario.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include "platform/c_format.h"
#include "platform/text_conversion.h"
#include "sim/logger_protocol.h"

namespace orb::sim {

using nlohmann::json;

namespace {

// Longest sensor or label text we accept, so every reply fits one message.
constexpr std::size_t kMaxTextLength = 64;
// Most records one sensor may hold: the 24-bit minute counter bounds a
// generated sensor anyway; a listed one is bounded by memory.
constexpr uint64_t kMaxRecords = 16u * 1024u * 1024u;

// The built-in scenario. Minutes count from 2000-01-01 00:00: 12744000 is
// 2024-03-25 00:00, 12737520 is 2024-03-20 12:00.
const char* const kDefaultScenario = R"json({
  "logger": {
    "protected": false,
    "labels": "first",
    "block": {"maxRecords": 50, "positionBase": 1048576, "positionStride": 12, "resumeToken": 23063},
    "sensors": [
      {"number": 0, "model": "TH-200", "serial": "A10417", "name": "Cold store 1",
       "labels": ["Cold store 1", "°C", "%rH"],
       "values": {"start": 12744000, "interval": 5, "count": 1728,
                  "value1": {"base": 3.5, "amplitude": 1.2, "period": 288, "noise": 0.15},
                  "value2": {"base": 62, "amplitude": 6, "period": 288, "phase": 72, "noise": 1},
                  "states1": [{"every": 577, "at": 300, "length": 3, "state": 4}],
                  "states2": [{"every": 400, "at": 120, "length": 2, "state": 3}]}},
      {"number": 1, "model": "TH-200", "serial": "A10418", "name": "Freezer",
       "labels": ["Freezer", "°C", "%rH"],
       "values": {"start": 12744000, "interval": 2, "count": 4320,
                  "value1": {"base": -18, "amplitude": 0.8, "period": 720, "noise": 0.1},
                  "value2": {"base": 45, "amplitude": 4, "period": 720, "noise": 0.5},
                  "states1": [{"every": 1000, "at": 500, "length": 30, "state": 0}],
                  "states2": [{"every": 1000, "at": 500, "length": 30, "state": 0}]}},
      {"number": 2, "model": "P-10/S", "serial": "P7731", "name": "Compressed air",
       "labels": ["Line A", "bar", ""],
       "values": {"start": 12737520, "interval": 10, "count": 1200,
                  "value1": {"base": 6.8, "amplitude": 0.3, "period": 144, "noise": 0.05},
                  "states1": [{"every": 250, "at": 10, "length": 1, "state": 3}],
                  "states2": [{"every": 1, "state": 15}]}},
      {"number": 3, "model": "TH-200", "serial": "A10420", "name": "Spare probe",
       "values": {"start": 12744000, "interval": 5, "count": 0}},
      {"number": 6, "model": "CO2-4", "serial": "C0311", "name": "Meeting room",
       "values": [
         {"time": 12748680, "value1": 412, "value2": 21.5},
         {"time": 12748740, "value1": 655, "value2": 22.25},
         {"time": 12748800, "value1": 1240, "value2": 23},
         {"time": 12748860, "value1": 5000, "state1": 3, "value2": 23.5},
         {"time": 12748920, "state1": 4, "value2": 23.75},
         {"time": 12748980, "state1": 0, "state2": 2},
         {"time": 12749040, "value1": 830, "value2": 12.5},
         {"time": 12749100, "value1": 0.000125, "value2": 3.25}
       ]}
    ]
  }
})json";

// Walks a JSON value with its path, so an error names the field.
class Checker {
public:
    // Keeps a reference to the caller's error string, which must outlive the Checker; only fail
    // writes to it.
    explicit Checker(std::string& error) : error_(error) {}

    // Always returns false, so a check can read as return c.fail(...) and chain with && and ||.
    bool fail(const std::string& path, const std::string& what)
    {
        error_ = path + ": " + what;
        return false;
    }

    // An absent key returns true and leaves out unchanged, which is how callers keep their
    // defaults. Only JSON integers pass: 1.0 and "1" fail as not whole numbers, and -3 fails as
    // negative. A value above max fails too; a state of 16 against 15 gives "larger than 15".
    bool uint(const json& obj, const char* key, const std::string& path, uint64_t max, uint64_t& out)
    {
        if (!obj.contains(key))
            return true;
        const json& v = obj[key];
        if (!v.is_number_integer() || (v.is_number_integer() && !v.is_number_unsigned() && v.get<int64_t>() < 0))
            return fail(path + "." + key, "expected a whole number from 0");
        const uint64_t n = v.get<uint64_t>();
        if (n > max)
            return fail(path + "." + key, "larger than " + platform::formatC("%llu", static_cast<unsigned long long>(max)));
        out = n;
        return true;
    }

    // Integers and floats are both accepted and converted to double; an absent key leaves out
    // unchanged.
    bool number(const json& obj, const char* key, const std::string& path, double& out)
    {
        if (!obj.contains(key))
            return true;
        const json& v = obj[key];
        if (!v.is_number())
            return fail(path + "." + key, "expected a number");
        out = v.get<double>();
        return true;
    }

    bool text(const json& obj, const char* key, const std::string& path, std::string& out)
    {
        if (!obj.contains(key))
            return true;
        return textValue(obj[key], path + "." + key, out);
    }

    // The length limit applies to the converted text, so it counts code points: "°C" is three
    // UTF-8 bytes but two here. On failure out may hold a partly converted text.
    bool textValue(const json& v, const std::string& path, std::string& out)
    {
        if (!v.is_string())
            return fail(path, "expected a text");
        if (!toSystemText(v.get<std::string>(), out))
            return fail(path, "not an 8-bit text (characters up to U+00FF, no NUL)");
        if (out.size() > kMaxTextLength)
            return fail(path, "longer than 64 characters");
        return true;
    }

    bool object(const json& v, const std::string& path)
    {
        return v.is_object() || fail(path, "expected an object");
    }

private:
    std::string& error_;
};

// Fills only the keys that are present, leaving the rest of f as it came in, and stops at the
// first field that is not a number.
bool readFormula(Checker& c, const json& v, const std::string& path, ValueFormula& f)
{
    if (!c.object(v, path))
        return false;
    return c.number(v, "base", path, f.base) && c.number(v, "step", path, f.step)
        && c.number(v, "amplitude", path, f.amplitude) && c.number(v, "period", path, f.period)
        && c.number(v, "phase", path, f.phase) && c.number(v, "noise", path, f.noise);
}

// Appends one StateRule per list entry to out, in list order and without clearing out; a missing
// key adds none. An entry's absent fields default to every 1, at 0, length 1 and state Missing.
// The state must fit 0..15, and every is refused when it is 0.
bool readStates(Checker& c, const json& obj, const char* key, const std::string& path, std::vector<StateRule>& out)
{
    if (!obj.contains(key))
        return true;
    const json& list = obj[key];
    const std::string p = path + "." + key;
    if (!list.is_array())
        return c.fail(p, "expected a list of state rules");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string rp = p + "[" + std::to_string(i) + "]";
        if (!c.object(list[i], rp))
            return false;
        uint64_t every = 1, at = 0, length = 1, state = ValueState::Missing;
        if (!c.uint(list[i], "every", rp, 0xFFFFFFFF, every) || !c.uint(list[i], "at", rp, 0xFFFFFFFF, at)
            || !c.uint(list[i], "length", rp, 0xFFFFFFFF, length) || !c.uint(list[i], "state", rp, 15, state))
            return false;
        if (every == 0)
            return c.fail(rp + ".every", "must be at least 1");
        out.push_back(StateRule{static_cast<uint32_t>(every), static_cast<uint32_t>(at),
                                static_cast<uint32_t>(length), static_cast<uint8_t>(state)});
    }
    return true;
}

// Guards the double-to-float casts: NaN, infinities and magnitudes above the largest float are
// refused, since converting such a double to float has no defined result. Tiny values such as
// 0.000125 pass and are only rounded.
bool finiteFloat(double v)
{
    return std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max();
}

// Reads a generated sensor's rule. start defaults to 0, interval to 1 and count to 0; the formulas
// and state lists keep what s.rule already holds when their keys are absent.
bool readRule(Checker& c, const json& v, const std::string& path, LoggedSensor& s)
{
    RecordRule& r = s.rule;
    uint64_t start = 0, interval = 1, count = 0;
    if (!c.uint(v, "start", path, kMaxMinutes, start) || !c.uint(v, "interval", path, kMaxMinutes, interval)
        || !c.uint(v, "count", path, kMaxRecords, count))
        return false;
    // The last record lies at start + (count - 1) * interval. For the built-in cold store that is
    // 12744000 + 1727 * 5 = 12752635, which must not exceed kMaxMinutes. With count 0 there is no
    // last record and the check is skipped.
    if (count > 0 && start + (count - 1) * interval > kMaxMinutes)
        return c.fail(path, "the last record's time lies beyond the 24-bit minute counter");
    r.start = static_cast<uint32_t>(start);
    r.interval = static_cast<uint32_t>(interval);
    r.count = static_cast<uint32_t>(count);
    if ((v.contains("value1") && !readFormula(c, v["value1"], path + ".value1", r.value1))
        || (v.contains("value2") && !readFormula(c, v["value2"], path + ".value2", r.value2)))
        return false;
    if (!readStates(c, v, "states1", path, r.states1) || !readStates(c, v, "states2", path, r.states2))
        return false;
    // Set even when count is 0, so such a sensor counts as generated with no records rather than
    // as a listed one.
    s.generated = true;
    return true;
}

// Reads a listed sensor's records in list order. A record's absent fields default to time 0, state
// Valid and value 0, so the built-in record {"time": 12748920, "state1": 4, "value2": 23.75} gets
// value1 0.
bool readRecords(Checker& c, const json& list, const std::string& path, LoggedSensor& s)
{
    // The list size is checked before any record is read, against the same bound as a rule's
    // count.
    if (list.size() > kMaxRecords)
        return c.fail(path, "too many records");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string rp = path + "[" + std::to_string(i) + "]";
        if (!c.object(list[i], rp))
            return false;
        uint64_t time = 0, state1 = ValueState::Valid, state2 = ValueState::Valid;
        double v1 = 0, v2 = 0;
        if (!c.uint(list[i], "time", rp, kMaxMinutes, time) || !c.uint(list[i], "state1", rp, 15, state1)
            || !c.uint(list[i], "state2", rp, 15, state2) || !c.number(list[i], "value1", rp, v1)
            || !c.number(list[i], "value2", rp, v2))
            return false;
        if (!finiteFloat(v1) || !finiteFloat(v2))
            return c.fail(rp, "value outside the single-precision range");
        s.records.push_back(LoggedRecord{static_cast<uint32_t>(time), static_cast<uint8_t>(state1),
                                         static_cast<uint8_t>(state2), static_cast<float>(v1),
                                         static_cast<float>(v2)});
    }
    return true;
}

// Only "number" is required. model, serial and name keep what s holds when they are absent, and a
// sensor without "values" has neither records nor a rule.
bool readSensor(Checker& c, const json& v, const std::string& path, LoggedSensor& s)
{
    if (!c.object(v, path))
        return false;
    if (!v.contains("number"))
        return c.fail(path + ".number", "missing");
    uint64_t number = 0;
    if (!c.uint(v, "number", path, 255, number) || !c.text(v, "model", path, s.model)
        || !c.text(v, "serial", path, s.serial) || !c.text(v, "name", path, s.name))
        return false;
    s.number = static_cast<uint8_t>(number);
    if (v.contains("labels")) {
        const json& l = v["labels"];
        // Exactly three texts, each checked like any other text; an empty one, such as the
        // pressure sensor's third label, passes.
        if (!l.is_array() || l.size() != 3)
            return c.fail(path + ".labels", "expected a list of three texts");
        for (int i = 0; i < 3; ++i)
            if (!c.textValue(l[i], path + ".labels[" + std::to_string(i) + "]", s.labels[i]))
                return false;
        s.hasLabels = true;
    }
    if (!v.contains("values"))
        return true;
    const json& values = v["values"];
    // The form of "values" picks the kind of sensor: a list gives stored records, an object gives
    // a generated rule.
    if (values.is_array())
        return readRecords(c, values, path + ".values", s);
    if (values.is_object())
        return readRule(c, values, path + ".values", s);
    return c.fail(path + ".values", "expected a rule object or a list of records");
}

// Starts from b's current values, so omitted keys keep them, and assigns b only after every check,
// so b is unchanged when this fails.
bool readBlock(Checker& c, const json& v, const std::string& path, BlockSettings& b)
{
    if (!c.object(v, path))
        return false;
    uint64_t maxRecords = b.maxRecords, base = b.positionBase, stride = b.positionStride, token = b.resumeToken;
    if (!c.uint(v, "maxRecords", path, 0xFFFF, maxRecords) || !c.uint(v, "positionBase", path, 0xFFFFFFFF, base)
        || !c.uint(v, "positionStride", path, 0xFFFF, stride) || !c.uint(v, "resumeToken", path, 0xFFFF, token))
        return false;
    // maxRecords and positionStride must be at least 1; positionBase and resumeToken may be 0.
    if (maxRecords == 0)
        return c.fail(path + ".maxRecords", "must be at least 1");
    if (stride == 0)
        return c.fail(path + ".positionStride", "must be at least 1");
    b = BlockSettings{static_cast<uint16_t>(maxRecords), static_cast<uint32_t>(base),
                      static_cast<uint32_t>(stride), static_cast<uint16_t>(token)};
    return true;
}

} // namespace

// Walks the UTF-16 form of the text. Any code unit above 0xFF refuses the text, and that includes
// both halves of a surrogate pair for code points beyond U+FFFF, so "Łódź" fails at U+0141. out is
// cleared first and holds the part converted so far when this fails.
bool toSystemText(const std::string& utf8, std::string& out)
{
    out.clear();
    for (char16_t c : utf8ToUtf16(utf8)) {
        if (c == 0 || c > 0xFF)
            return false;
        out.push_back(static_cast<char>(c));
    }
    return true;
}

// Reads the whole file as bytes and parses it without exceptions. A syntax error yields a
// discarded value, and valid JSON that is not an object, such as a list, is refused as well.
bool loadScenarioFile(const std::string& path, json& out, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    out = json::parse(text.str(), nullptr, false);
    if (out.is_discarded() || !out.is_object()) {
        error = path + " is not a JSON object";
        return false;
    }
    return true;
}

// Parses the built-in text anew on each call, so each caller gets its own copy.
json defaultScenario()
{
    return json::parse(kDefaultScenario);
}

bool buildLoggerModel(const json& scenario, LoggerModel& out, std::string& error)
{
    Checker c(error);
    // The built-in section is used only when "logger" is absent. A present section without
    // "sensors" gives a model with no sensors, not the built-in ones. Either way the section is
    // copied.
    const json logger = scenario.contains("logger") ? scenario["logger"] : defaultScenario()["logger"];
    if (!c.object(logger, "logger"))
        return false;
    // The model is built aside and moved into out only at the end, so out keeps its old contents
    // on any failure.
    LoggerModel m;
    if (logger.contains("protected")) {
        if (!logger["protected"].is_boolean())
            return c.fail("logger.protected", "expected true or false");
        m.protectedMode = logger["protected"].get<bool>();
    }
    if (logger.contains("labels")) {
        const json& l = logger["labels"];
        // A value that is not text compares unequal to all three names and is refused as well.
        if (l == "first")
            m.labelMode = LabelMode::First;
        else if (l == "every")
            m.labelMode = LabelMode::Every;
        else if (l == "never")
            m.labelMode = LabelMode::Never;
        else
            return c.fail("logger.labels", "expected \"first\", \"every\" or \"never\"");
    }
    // The block settings are read before the sensors, whatever the key order in the file, because
    // the resume-position check below uses them.
    if (logger.contains("block") && !readBlock(c, logger["block"], "logger.block", m.block))
        return false;
    if (logger.contains("sensors")) {
        const json& list = logger["sensors"];
        if (!list.is_array())
            return c.fail("logger.sensors", "expected a list");
        if (list.size() > 255)
            return c.fail("logger.sensors", "more than 255 sensors");
        // Sensor numbers lie in 0..255 and each may appear once; the 255-entry limit on the list
        // is checked before any sensor is read.
        std::set<uint8_t> numbers;
        // Adds up the list reply's size: 5 bytes, plus 8 bytes and the lengths of the three texts
        // for each sensor. The built-in cold store adds 8 + 6 + 6 + 12 = 32. The sum is compared
        // with kMaxLoggerMessage only after the loop.
        std::size_t listReply = 5;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string path = "logger.sensors[" + std::to_string(i) + "]";
            LoggedSensor s;
            if (!readSensor(c, list[i], path, s))
                return false;
            if (!numbers.insert(s.number).second)
                return c.fail(path + ".number", "used twice");
            // The position after the sensor's last record, base + count * stride, computed in 64
            // bits. With the built-in block and the freezer's 4320 records it is 1048576 + 4320 *
            // 12 = 1100416, far below the 32-bit limit.
            const uint64_t lastPosition = m.block.positionBase + uint64_t{s.count()} * m.block.positionStride;
            if (lastPosition > 0xFFFFFFFF)
                return c.fail(path, "too many records for the 32-bit resume position");
            listReply += 1 + 4 + s.model.size() + s.serial.size() + s.name.size() + 3;
            m.sensors.push_back(std::move(s));
        }
        if (listReply > kMaxLoggerMessage)
            return c.fail("logger.sensors", "the sensor list does not fit one 2048-byte reply");
    }
    out = std::move(m);
    return true;
}

// Each key becomes one text: true gives the bare name, false gives nothing, an unsigned integer
// gives "name=N" and a text gives "name=text". Negative or fractional numbers, lists and objects
// are refused. The texts follow the object's iteration order, which for nlohmann::json is sorted
// by key rather than the file's order.
bool scenarioFaults(const json& scenario, std::vector<std::string>& out, std::string& error)
{
    if (!scenario.contains("faults"))
        return true;
    const json& f = scenario["faults"];
    if (!f.is_object()) {
        error = "faults: expected an object";
        return false;
    }
    for (auto it = f.begin(); it != f.end(); ++it) {
        const json& v = it.value();
        if (v.is_boolean()) {
            if (v.get<bool>())
                out.push_back(it.key());
        } else if (v.is_number_unsigned()) {
            out.push_back(it.key() + "=" + std::to_string(v.get<uint64_t>()));
        } else if (v.is_string()) {
            out.push_back(it.key() + "=" + v.get<std::string>());
        } else {
            error = "faults." + it.key() + ": expected true, a whole number or a text";
            return false;
        }
    }
    return true;
}

} // namespace orb::sim
