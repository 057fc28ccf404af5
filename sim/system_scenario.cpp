/*
 * Reads the scenario's "system" JSON section into a SystemScenario and checks the type and range
 * of every member. A Fields object wraps one JSON object together with its dotted path, such as
 * "system.outputs[1].channels[0]". Every Fields writes to the caller's single error string, so the
 * first problem is kept and every later check returns without effect. The top level is read in
 * order: addresses and language, then the controller, sensors, outputs and alarms. Sets catch
 * duplicate bus objects and duplicate sensor or output numbers. Only a fully successful parse is
 * moved into `out`.
 */
#include "sim/system_scenario.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include "sim/system_text.h"

namespace orb::sim {

namespace {

using json = nlohmann::json;

// Reads the members of one JSON object, remembering the first problem.
class Fields {
public:
    // A value that is not an object fails at once with the path alone, as in "system.controller
    // must be an object". After that, has() is false, so every getter returns without touching its
    // output.
    Fields(const json& j, std::string path, std::string& error) : j_(j), path_(std::move(path)), error_(error)
    {
        if (!j_.is_object())
            fail("", "must be an object");
    }
    bool ok() const { return error_.empty(); }
    // Checks for an object first, because contains() is only asked of an object here.
    bool has(const char* key) const { return j_.is_object() && j_.contains(key); }
    const json& at(const char* key) const { return j_.at(key); }
    std::string path(const char* key) const { return path_ + "." + key; }

    // Only the first failure is recorded. An empty key reports the object's own path instead of a
    // member path.
    void fail(const char* key, const char* why)
    {
        if (error_.empty())
            error_ = (key[0] ? path(key) : path_) + " " + why;
    }

    // A missing optional member leaves `out` unchanged, so the struct's default stays; without
    // "lifeCheckMs", for example, 10000 remains. The range is checked in long long before
    // narrowing, which lets "serial" use 0..0xFFFFFFFF for a uint32_t. A JSON value such as 1.0 is
    // not an integer and is rejected.
    template <typename T>
    void integer(const char* key, T& out, bool required, long long min, long long max)
    {
        if (!ok())
            return;
        if (!has(key)) {
            if (required)
                fail(key, "is missing");
            return;
        }
        const json& v = at(key);
        if (!v.is_number_integer()) {
            fail(key, "must be an integer");
            return;
        }
        const long long n = v.get<long long>();
        if (n < min || n > max) {
            fail(key, "is out of range");
            return;
        }
        out = static_cast<T>(n);
    }
    void real(const char* key, double& out, bool required)
    {
        if (!ok())
            return;
        if (!has(key)) {
            if (required)
                fail(key, "is missing");
            return;
        }
        const json& v = at(key);
        // is_number also accepts JSON integers, which are then read as doubles.
        if (!v.is_number() || !std::isfinite(v.get<double>())) {
            fail(key, "must be a finite number");
            return;
        }
        out = v.get<double>();
    }
    void text(const char* key, std::string& out, bool required)
    {
        if (!ok())
            return;
        if (!has(key)) {
            if (required)
                fail(key, "is missing");
            return;
        }
        if (!at(key).is_string()) {
            fail(key, "must be a text");
            return;
        }
        // JSON text is UTF-8 and is stored converted to the system's 8-bit text.
        out = systemTextFromUtf8(at(key).get<std::string>());
    }
    // A flag is never required; a missing one keeps the field's default.
    void flag(const char* key, bool& out)
    {
        if (!ok() || !has(key))
            return;
        if (!at(key).is_boolean()) {
            fail(key, "must be true or false");
            return;
        }
        out = at(key).get<bool>();
    }
    // A version is always required. The value [2, 10] is stored as 0x0002000A, with major and
    // minor each limited to 0..0xFFFF.
    void version(const char* key, uint32_t& out)
    {
        if (!ok())
            return;
        if (!has(key)) {
            fail(key, "is missing");
            return;
        }
        const json& v = at(key);
        if (!v.is_array() || v.size() != 2 || !v[0].is_number_integer() || !v[1].is_number_integer()
            || v[0].get<long long>() < 0 || v[0].get<long long>() > 0xFFFF || v[1].get<long long>() < 0
            || v[1].get<long long>() > 0xFFFF) {
            fail(key, "must be [major, minor]");
            return;
        }
        out = static_cast<uint32_t>(v[0].get<long long>() << 16 | v[1].get<long long>());
    }
    // Values are appended to `out`, and a non-number found partway through leaves the values
    // before it in place.
    void reals(const char* key, std::vector<double>& out)
    {
        if (!ok() || !has(key))
            return;
        const json& v = at(key);
        if (!v.is_array()) {
            fail(key, "must be a list of numbers");
            return;
        }
        for (const json& x : v) {
            if (!x.is_number() || !std::isfinite(x.get<double>())) {
                fail(key, "must be a list of numbers");
                return;
            }
            out.push_back(x.get<double>());
        }
    }
    // A member that must be an array when present.
    const json* list(const char* key, bool required)
    {
        if (!ok())
            return nullptr;
        if (!has(key)) {
            if (required)
                fail(key, "is missing");
            return nullptr;
        }
        if (!at(key).is_array()) {
            fail(key, "must be a list");
            return nullptr;
        }
        return &at(key);
    }

private:
    // A reference, so a Fields must not outlive the JSON it reads.
    const json& j_;
    std::string path_;
    // Shared by every Fields of one parse; ok() on any of them reflects failures recorded by the
    // others.
    std::string& error_;
};

constexpr long long kInt32Min = std::numeric_limits<int32_t>::min();
constexpr long long kInt32Max = std::numeric_limits<int32_t>::max();

// An optional menu is an object whose keys are page numbers written in decimal, 0..0x7FFF, each
// holding a list of entries. Because from_chars reads "01" and "1" as the same page, entries under
// both keys end up appended to the same page. An entry's kind is taken from the first of "page",
// "int" or "real" that it has; an entry with none of them is a text entry. Any other keys an entry
// has are ignored.
bool parseMenu(Fields& f, const char* key, MenuPages& out, std::string& error)
{
    if (!f.ok() || !f.has(key))
        return f.ok();
    const json& m = f.at(key);
    if (!m.is_object()) {
        f.fail(key, "must be an object of pages");
        return false;
    }
    for (auto it = m.begin(); it != m.end(); ++it) {
        int32_t page = 0;
        const std::string& name = it.key();
        auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), page);
        const std::string pagePath = f.path(key) + "." + name;
        if (name.empty() || ec != std::errc() || end != name.data() + name.size() || page < 0
            || page > 0x7FFF || !it.value().is_array()) {
            // This message is written into `error` directly, because the key is a page rather than
            // a member name.
            error = pagePath + " must be a page number holding a list of entries";
            return false;
        }
        // operator[] creates the page, so a page with an empty list still exists in the menu.
        std::vector<MenuEntry>& entries = out[page];
        for (std::size_t i = 0; i < it.value().size(); ++i) {
            // `e` shares `error`, so a failure inside an entry is reported under a path such as
            // "system.controller.menu.3[0]".
            Fields e(it.value()[i], pagePath + "[" + std::to_string(i) + "]", error);
            MenuEntry entry;
            e.text("name", entry.name, true);
            if (e.has("page")) {
                entry.kind = MenuKind::Page;
                e.integer("page", entry.page, true, 0, 0x7FFF);
                e.text("text", entry.text, false);
            } else if (e.has("int")) {
                entry.kind = MenuKind::Integer;
                e.integer("int", entry.intValue, true, kInt32Min, kInt32Max);
                e.text("unit", entry.unit, false);
            } else if (e.has("real")) {
                entry.kind = MenuKind::Real;
                e.real("real", entry.real, true);
                e.real("resolution", entry.resolution, true);
                e.text("unit", entry.unit, false);
            } else {
                entry.kind = MenuKind::Text;
                e.text("text", entry.text, true);
            }
            if (!e.ok())
                return false;
            entries.push_back(std::move(entry));
        }
    }
    return true;
}

// Number and object are not read here; each caller sets them. Outputs pass withMenu false because
// their menus belong to their channels.
void parseComponent(Fields& f, Component& c, bool withMenu, std::string& error)
{
    f.integer("serial", c.serial, true, 0, 0xFFFFFFFFLL);
    f.version("version", c.version);
    f.text("type", c.typeName, true);
    f.flag("active", c.active);
    f.flag("listed", c.listed);
    f.flag("present", c.present);
    if (withMenu)
        parseMenu(f, "menu", c.menu, error);
}

// An optional list of items; the kind numbers 0 to 3 for int, real, page and text match MenuKind.
// A page item keeps its page number in intValue.
bool parseSubItems(Fields& f, std::vector<SubItem>& out, std::string& error)
{
    const json* items = f.list("items", false);
    if (!items)
        return f.ok();
    for (std::size_t i = 0; i < items->size(); ++i) {
        Fields e((*items)[i], f.path("items") + "[" + std::to_string(i) + "]", error);
        SubItem item;
        e.integer("id", item.id, true, kInt32Min, kInt32Max);
        if (e.has("int")) {
            item.kind = 0;
            e.integer("int", item.intValue, true, kInt32Min, kInt32Max);
        } else if (e.has("real")) {
            item.kind = 1;
            e.real("real", item.real, true);
        } else if (e.has("page")) {
            item.kind = 2;
            e.integer("page", item.intValue, true, kInt32Min, kInt32Max);
        } else {
            item.kind = 3;
            e.text("text", item.text, true);
        }
        if (!e.ok())
            return false;
        out.push_back(std::move(item));
    }
    return true;
}

} // namespace

bool parseSystemScenario(const nlohmann::json& system, SystemScenario& out, std::string& error)
{
    // Cleared so that Fields::ok() reflects only this parse.
    error.clear();
    SystemScenario s;
    Fields top(system, "system", error);
    top.integer("toolAddress", s.toolAddress, false, 2, 0xBD);
    top.integer("language", s.language, true, kInt32Min, kInt32Max);
    top.integer("languageExtra", s.languageExtra, false, kInt32Min, kInt32Max);
    top.integer("lifeCheckMs", s.lifeCheckMs, false, 0, 3600000);
    // Comparing a JSON value with a string literal is false for a non-string value, so such a
    // value falls through to the failure.
    if (top.ok() && top.has("languageReport")) {
        const json& v = top.at("languageReport");
        if (v == "confirmed")
            s.languageReport = ReportMode::Confirmed;
        else if (v == "unconfirmed")
            s.languageReport = ReportMode::Unconfirmed;
        else if (v == "none")
            s.languageReport = ReportMode::None;
        else
            top.fail("languageReport", "must be \"confirmed\", \"unconfirmed\" or \"none\"");
    }
    if (!top.ok())
        return false;
    if (!top.has("controller")) {
        top.fail("controller", "is missing");
        return false;
    }
    Fields controller(top.at("controller"), "system.controller", error);
    // The controller's object and number are fixed and are not read from JSON.
    s.controller.object = s.systemAddress;
    s.controller.number = 0;
    parseComponent(controller, s.controller, true, error);
    if (!error.empty())
        return false;

    // The set starts with the system address and collects every component object, so no two
    // components share a bus object. takeObject also rejects the tool address, which has already
    // been parsed above.
    std::set<uint16_t> objects{s.systemAddress};
    auto takeObject = [&](Fields& f, uint16_t& object) {
        f.integer("object", object, true, 2, 0xBD);
        if (f.ok() && (object == s.toolAddress || !objects.insert(object).second))
            f.fail("object", "is the tool's address or taken twice");
    };

    std::set<int32_t> sensorNumbers;
    if (const json* sensors = top.list("sensors", true)) {
        // The loop stops at the first error; later entries are not checked.
        for (std::size_t i = 0; i < sensors->size() && error.empty(); ++i) {
            Fields f((*sensors)[i], "system.sensors[" + std::to_string(i) + "]", error);
            Sensor sensor;
            f.integer("number", sensor.number, true, 0, 0x7FFF);
            f.text("label", sensor.label, true);
            f.text("tag", sensor.tag, false);
            // A combined sensor reads only its two source numbers. It has no object, serial,
            // version, type or range, and it is marked unlisted.
            if (f.ok() && f.has("combined")) {
                const json& c = f.at("combined");
                if (!c.is_array() || c.size() != 2 || !c[0].is_number_integer() || !c[1].is_number_integer()
                    || c[0].get<long long>() < 0 || c[0].get<long long>() > 0x7FFF
                    || c[1].get<long long>() < 0 || c[1].get<long long>() > 0x7FFF) {
                    f.fail("combined", "must be [first sensor number, second sensor number]");
                } else {
                    sensor.combined = true;
                    sensor.sourceA = c[0].get<int32_t>();
                    sensor.sourceB = c[1].get<int32_t>();
                    sensor.listed = false;
                }
            } else {
                takeObject(f, sensor.object);
                f.integer("typeCode", sensor.typeCode, false, 0, kInt32Max);
                f.reals("range", sensor.range);
                parseComponent(f, sensor, true, error);
            }
            // Sensor numbers must be unique among all sensors, combined ones included. Output
            // numbers are kept in a separate set and may equal a sensor number.
            if (f.ok() && !sensorNumbers.insert(sensor.number).second)
                f.fail("number", "is taken twice");
            s.sensors.push_back(std::move(sensor));
        }
    }
    std::set<int32_t> outputNumbers;
    if (error.empty()) {
        if (const json* outputs = top.list("outputs", true)) {
            for (std::size_t i = 0; i < outputs->size() && error.empty(); ++i) {
                Fields f((*outputs)[i], "system.outputs[" + std::to_string(i) + "]", error);
                Output output;
                f.integer("number", output.number, true, 0, 0x7FFF);
                takeObject(f, output.object);
                f.integer("typeCode", output.typeCode, false, 0, kInt32Max);
                f.text("designation", output.designation, false);
                // Outputs carry no component menu; each channel has its own.
                parseComponent(f, output, false, error);
                const json* channels = f.list("channels", true);
                for (std::size_t k = 0; channels && k < channels->size() && error.empty(); ++k) {
                    Fields c((*channels)[k], f.path("channels") + "[" + std::to_string(k) + "]", error);
                    Channel channel;
                    c.text("name", channel.name, true);
                    c.text("label", channel.label, true);
                    c.integer("link", channel.link, false, -1, 0x7FFF);
                    c.reals("settings", channel.settings);
                    // A channel's menu is read only when its items parsed without error.
                    if (parseSubItems(c, channel.items, error))
                        parseMenu(c, "menu", channel.menu, error);
                    output.channels.push_back(std::move(channel));
                }
                if (f.ok() && !outputNumbers.insert(output.number).second)
                    f.fail("number", "is taken twice");
                s.outputs.push_back(std::move(output));
            }
        }
    }
    if (error.empty()) {
        if (const json* alarms = top.list("alarms", false)) {
            for (std::size_t i = 0; i < alarms->size() && error.empty(); ++i) {
                Fields f((*alarms)[i], "system.alarms[" + std::to_string(i) + "]", error);
                AlarmLink a;
                f.integer("alarm", a.alarm, true, 0, 0xFFFF);
                f.integer("sensor", a.sensorField, true, -32768, 32767);
                // An alarm whose sensor is -1 or below, or is 32767, is a free entry. None of its
                // other members are read, which matches alarmLinks emitting only the alarm and
                // sensor values for such entries.
                const bool skipped = a.sensorField <= -1 || a.sensorField == 32767;
                if (!skipped) {
                    std::string variable = "main", limit = "upper";
                    f.text("variable", variable, false);
                    f.text("limit", limit, false);
                    if (f.ok() && variable != "main" && variable != "adjoining")
                        f.fail("variable", "must be \"main\" or \"adjoining\"");
                    if (f.ok() && limit != "upper" && limit != "lower")
                        f.fail("limit", "must be \"upper\" or \"lower\"");
                    // "main" maps to 0 and "adjoining" to 1; "upper" maps to 1 and "lower" to 0.
                    // When a member is missing, the defaults "main" and "upper" apply.
                    a.variable = variable == "main" ? 0 : 1;
                    a.limitKind = limit == "upper" ? 1 : 0;
                    f.real("value", a.limit, true);
                    f.real("hysteresis", a.hysteresis, true);
                    f.text("unit", a.unit, false);
                    f.text("designation", a.designation, false);
                    if (f.ok() && f.has("relay")) {
                        // "relay" must itself be an object, because the Fields constructor fails
                        // otherwise.
                        Fields r(f.at("relay"), f.path("relay"), error);
                        a.relay = true;
                        r.integer("number", a.relayField, true, -32768, 32767);
                        r.text("text", a.relayText, false);
                    }
                }
                s.alarms.push_back(std::move(a));
            }
        }
    }
    if (!error.empty())
        return false;
    // `out` is assigned only here, after every section succeeded.
    out = std::move(s);
    return true;
}

} // namespace orb::sim
