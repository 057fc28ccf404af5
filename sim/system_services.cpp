/*
 * Answers the simulated system's service requests from a read-only SystemScenario and FaultPlan.
 * handle() is the entry point and holds mutex_. It counts each service's requests, applies a
 * close, silent or status fault when one matches, and otherwise dispatches to the service's
 * handler. Configuration records are built once from the scenario, can be read one at a time by a
 * cursor, and are replaced by a complete, fully accepted write that ends in an end mark. A channel
 * selection per output decides which channel's menu a settings page request returns. Each written
 * record is journaled as a hex line.
 */
#include "sim/system_services.h"

#include <set>
#include <utility>

namespace orb::sim {

namespace {

// In a combined sensor's record this value sits where a plain sensor's record has its type code.
constexpr int32_t kCombinedMarker = -1;
// Texts of the alarm list's relay data are cut so that an entry stays
// within the 28 integers a client keeps for it.
constexpr std::size_t kMaxRelayDataText = 40;
constexpr std::size_t kDesignationKey = 19; // designation bytes a client sends

// A refusal carries only the status; its record stays empty.
ServiceAnswer refused(int16_t code = kSystemRefused)
{
    ServiceAnswer a;
    a.status = code;
    return a;
}

ServiceAnswer answer(SimRecord record)
{
    ServiceAnswer a;
    a.record = std::move(record);
    return a;
}

// Keeps the bits unchanged, so 0xFFFFFFFF becomes -1.
int32_t toInt(uint32_t v)
{
    return static_cast<int32_t>(v);
}

// Writes the entry count, then for each entry a 0 and its kind, followed by that kind's values.
// Integers, reals and strings go into their own parallel lists. An Integer entry with value 5 and
// unit "mV" adds the integers 0, 0, 5 and the strings name, "mV". A Page entry adds 0, 2, 0, page
// and the strings name, text.
void appendMenuPage(const std::vector<MenuEntry>& entries, SimRecord& r)
{
    r.integers.push_back(static_cast<int32_t>(entries.size()));
    for (const MenuEntry& e : entries) {
        r.integers.push_back(0);
        r.integers.push_back(e.kind);
        r.strings.push_back(e.name);
        switch (e.kind) {
        case MenuKind::Integer:
            r.integers.push_back(e.intValue);
            r.strings.push_back(e.unit);
            break;
        case MenuKind::Real:
            r.reals.push_back(e.real);
            r.reals.push_back(e.resolution);
            r.strings.push_back(e.unit);
            break;
        case MenuKind::Page:
            r.integers.push_back(0);
            r.integers.push_back(e.page);
            r.strings.push_back(e.text);
            break;
        default:
            r.strings.push_back(e.text);
            break;
        }
    }
}

// Relay data as the alarm list carries it: bytes packed into integers in the
// little-endian memory order of the clients that read them back as bytes.
std::vector<int32_t> relayData(const AlarmLink& a)
{
    std::vector<uint8_t> bytes;
    auto addText = [&](const std::string& t) {
        // Each text gets a NUL and is padded with zeros to a multiple of four bytes.
        bytes.insert(bytes.end(), t.begin(), t.begin() + static_cast<long>(std::min(t.size(), kMaxRelayDataText)));
        bytes.push_back(0);
        while (bytes.size() % 4)
            bytes.push_back(0);
    };
    if (a.relay) {
        const auto field = static_cast<uint16_t>(a.relayField);
        // The relay field comes first, as two little-endian bytes followed by two zero bytes.
        // Field 3 with text "K1" and no designation gives the bytes 03 00 00 00, 4B 31 00 00, 00
        // 00 00 00, which become the integers 3, 0x314B and 0.
        bytes = {static_cast<uint8_t>(field), static_cast<uint8_t>(field >> 8), 0, 0};
        addText(a.relayText);
    }
    // With a relay, the designation slot is written even when it is empty.
    if (!a.designation.empty() || a.relay)
        addText(a.designation);
    std::vector<int32_t> out;
    // Every append keeps the byte count a multiple of four, so no partial integer is left over.
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
        const uint32_t v = uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16
            | uint32_t(bytes[i + 3]) << 24;
        out.push_back(static_cast<int32_t>(v));
    }
    return out;
}

// The component type and number, the first two integers, identify a configuration record and serve
// as its read cursor; a missing integer counts as 0.
std::pair<int32_t, int32_t> recordKey(const SimRecord& r)
{
    return {r.integers.size() > 0 ? r.integers[0] : 0, r.integers.size() > 1 ? r.integers[1] : 0};
}

bool isEndMark(const SimRecord& r)
{
    // Exactly the integers {0, 0} with no strings or reals.
    return r.strings.empty() && r.reals.empty() && r.integers == std::vector<int32_t>{0, 0};
}

} // namespace

// Sensors come first, then outputs, each in scenario order. A combined sensor packs its sources
// into one integer, with A in the high 16 bits: sources 3 and 5 give 0x00030005. An output record
// has an 11-integer header. Each channel then adds its index, 0, link and item count, followed by
// each item's id, kind and value, where the value goes into integers, reals or strings according
// to the kind.
std::vector<SimRecord> configurationRecords(const SystemScenario& s)
{
    std::vector<SimRecord> out;
    for (const Sensor& sensor : s.sensors) {
        SimRecord r;
        if (sensor.combined) {
            const int32_t pair = toInt(uint32_t(sensor.sourceA) << 16 | uint32_t(sensor.sourceB));
            r.integers = {ComponentType::Sensor, sensor.number, 0, 0, kCombinedMarker, pair, 0, 0, 0, 0};
            r.strings = {sensor.label, sensor.tag, ""};
        } else {
            r.integers = {ComponentType::Sensor, sensor.number, sensor.active ? 1 : 0, sensor.object,
                          sensor.typeCode, toInt(sensor.serial), sensor.present ? 1 : 0,
                          static_cast<int32_t>(sensor.range.size()), 0, toInt(sensor.version)};
            r.strings = {sensor.label, sensor.tag, sensor.typeName};
            r.reals = sensor.range;
        }
        out.push_back(std::move(r));
    }
    for (const Output& output : s.outputs) {
        SimRecord r;
        r.integers = {ComponentType::Output, output.number, output.active ? 1 : 0, output.object,
                      toInt(output.serial), output.typeCode, toInt(output.version), output.present ? 1 : 0,
                      0, 0, static_cast<int32_t>(output.channels.size())};
        r.strings = {output.typeName, output.designation};
        for (std::size_t k = 0; k < output.channels.size(); ++k) {
            const Channel& c = output.channels[k];
            r.integers.insert(r.integers.end(), {static_cast<int32_t>(k), 0, c.link,
                                                 static_cast<int32_t>(c.items.size())});
            r.strings.push_back(c.name);
            r.strings.push_back(c.label);
            for (const SubItem& item : c.items) {
                r.integers.push_back(item.id);
                r.integers.push_back(item.kind);
                if (item.kind == 0 || item.kind == 2)
                    r.integers.push_back(item.intValue);
                else if (item.kind == 1)
                    r.reals.push_back(item.real);
                else
                    r.strings.push_back(item.text);
            }
        }
        out.push_back(std::move(r));
    }
    return out;
}

SystemServices::SystemServices(SystemScenario scenario, FaultPlan faults)
    : scenario_(std::move(scenario)), faults_(std::move(faults)), records_(configurationRecords(scenario_))
{
}

SystemServices::~SystemServices()
{
    if (journal_)
        std::fclose(journal_);
}

// A previously opened journal is closed first. Mode "w" empties an existing file.
bool SystemServices::openJournal(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (journal_)
        std::fclose(journal_);
    journal_ = std::fopen(path.c_str(), "w");
    return journal_ != nullptr;
}

// Called from handle()'s handlers, which already hold mutex_. Without an open journal, nothing is
// written.
void SystemServices::journal(const std::string& line)
{
    if (!journal_)
        return;
    std::fputs(line.c_str(), journal_);
    std::fputc('\n', journal_);
    // Flushed at once: a test reads the file as soon as the tool is done.
    std::fflush(journal_);
}

std::vector<SimRecord> SystemServices::configuration() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

SimRecord SystemServices::lastChannelSelection() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lastSelection_;
}

ServiceAnswer SystemServices::handle(const ServiceRequest& r)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Every request is counted before any fault is looked at, faulted ones included, so K in
    // "silent=S:K" counts all requests of service S.
    const int occurrence = ++requestCounts_[r.service];
    // Close is checked before silent, so when both name the same occurrence, the connection
    // closes.
    for (const ServiceOccurrence& f : faults_.close)
        if (f.service == r.service && f.occurrence == occurrence) {
            ServiceAnswer a;
            a.disposition = ServiceAnswer::Disposition::CloseConnection;
            return a;
        }
    for (const ServiceOccurrence& f : faults_.silent)
        if (f.service == r.service && f.occurrence == occurrence) {
            ServiceAnswer a;
            a.disposition = ServiceAnswer::Disposition::Silent;
            return a;
        }
    ServiceAnswer a;
    bool faulted = false;
    // A status fault applies to every request of its service. If several name the same service,
    // the last one's code is used.
    for (const ServiceStatus& f : faults_.status)
        if (f.service == r.service) {
            a = refused(f.code);
            faulted = true;
        }
    if (!faulted) {
        switch (r.service) {
        case Service::ReadConfiguration: a = readConfiguration(r); break;
        case Service::WriteConfiguration: a = writeConfiguration(r); break;
        case Service::ComponentList: a = componentList(r); break;
        case Service::SettingsPage: a = settingsPage(r); break;
        case Service::ChannelSettings: a = channelSettings(r); break;
        case Service::SelectChannel: a = selectChannel(r); break;
        case Service::AlarmLinks: a = alarmLinks(r); break;
        default: a = refused(); break;
        }
    }
    // Busy polls are added to every confirmed answer, refusals included.
    if (r.confirmed)
        a.busyPolls = faults_.busyPolls;
    return a;
}

// A cursor of {0, 0} starts at the first record. Otherwise the cursor must equal the key of a
// record, and the record after it is returned; an unknown cursor is refused. After the last
// record, the end record {0, 0} is returned. With three records, a cursor equal to the third
// record's key gives next = 3 and the end record. If keys repeat, the first match wins.
ServiceAnswer SystemServices::readConfiguration(const ServiceRequest& r)
{
    const std::vector<int32_t>& cursor = r.record.integers;
    if (r.object != scenario_.systemAddress || cursor.size() != 2)
        return refused();
    // The cursor is the (kind, number) of the record handed out last.
    std::size_t next = 0;
    if (cursor[0] != 0 || cursor[1] != 0) {
        next = records_.size() + 1;
        for (std::size_t i = 0; i < records_.size(); ++i)
            if (recordKey(records_[i]) == std::make_pair(cursor[0], cursor[1])) {
                next = i + 1;
                break;
            }
        if (next > records_.size())
            return refused();
    }
    if (next == records_.size()) {
        SimRecord end;
        end.integers = {0, 0};
        return answer(end);
    }
    return answer(records_[next]);
}

ServiceAnswer SystemServices::writeConfiguration(const ServiceRequest& r)
{
    if (r.object != scenario_.systemAddress)
        return refused();
    if (isEndMark(r.record)) {
        journal(kJournalEndMark);
        // A complete, fully accepted write becomes the configuration, as long
        // as every record can still be found by its cursor.
        std::set<std::pair<int32_t, int32_t>> keys;
        bool usable = !written_.empty() && !writeRefused_;
        for (const SimRecord& rec : written_)
            usable = usable && keys.insert(recordKey(rec)).second;
        if (usable)
            records_ = std::move(written_);
        written_.clear();
        writeEntries_ = 0;
        writeRefused_ = false;
        return answer({});
    }
    // Entries are counted since the last end mark, so "refuse303=2" refuses the second record of
    // every write. A value of 0 never matches, because the count is at least 1 here.
    ++writeEntries_;
    // Fewer than two integers, or a type of 0 or below, is refused; the controller's type 0
    // therefore cannot be written. A refused record is neither journaled nor kept, but it spoils
    // the whole write.
    if (writeEntries_ == faults_.refuse303 || r.record.integers.size() < 2 || r.record.integers[0] <= 0) {
        writeRefused_ = true;
        return refused();
    }
    journal(hexText(r.encoded));
    written_.push_back(r.record);
    return answer({});
}

ServiceAnswer SystemServices::componentList(const ServiceRequest& r)
{
    if (r.object != scenario_.systemAddress)
        return refused();
    // The first integer is the entry count, which add() increments. Each component adds seven
    // integers and its type name.
    SimRecord out;
    out.integers.push_back(0);
    auto add = [&](int32_t type, const Component& c) {
        out.integers.insert(out.integers.end(), {type, c.number, c.present ? 1 : 0, toInt(c.serial),
                                                 toInt(c.version), c.active ? 1 : 0, c.object});
        out.strings.push_back(c.typeName);
        ++out.integers[0];
    };
    // The controller is always listed first. Combined sensors and unlisted components are left
    // out.
    add(ComponentType::Controller, scenario_.controller);
    for (const Sensor& s : scenario_.sensors)
        if (!s.combined && s.listed)
            add(ComponentType::Sensor, s);
    for (const Output& o : scenario_.outputs)
        if (o.listed)
            add(ComponentType::Output, o);
    return answer(out);
}

const Output* SystemServices::outputAt(uint16_t object) const
{
    for (const Output& o : scenario_.outputs)
        if (o.object == object)
            return &o;
    return nullptr;
}

// The controller is checked first, then plain sensors, then outputs. An output yields the menu of
// its selected channel, or of channel 0 when none has been selected, and an output without
// channels has no menu.
const MenuPages* SystemServices::menuAt(uint16_t object) const
{
    if (object == scenario_.controller.object)
        return &scenario_.controller.menu;
    for (const Sensor& s : scenario_.sensors)
        if (!s.combined && s.object == object)
            return &s.menu;
    if (const Output* o = outputAt(object)) {
        if (o->channels.empty())
            return nullptr;
        const auto it = selectedChannel_.find(object);
        // selectChannel stores only indexes it has checked against the channel count, and the
        // scenario never changes afterwards.
        const std::size_t k = it == selectedChannel_.end() ? 0 : it->second;
        return &o->channels[k].menu;
    }
    return nullptr;
}

ServiceAnswer SystemServices::settingsPage(const ServiceRequest& r)
{
    const std::vector<int32_t>& ints = r.record.integers;
    if (ints.empty())
        return refused();
    const int32_t page = ints[0];
    // Page 0 must be asked for as exactly {0, kRootPageTag}; any other page as exactly one
    // integer.
    const bool shapeOk = page == 0 ? ints == std::vector<int32_t>{0, kRootPageTag} : ints.size() == 1;
    const MenuPages* menu = menuAt(r.object);
    if (!shapeOk || !menu)
        return refused();
    const auto it = menu->find(page);
    if (it == menu->end())
        return refused();
    SimRecord out;
    appendMenuPage(it->second, out);
    return answer(out);
}

ServiceAnswer SystemServices::channelSettings(const ServiceRequest& r)
{
    const Output* o = outputAt(r.object);
    if (!o || r.record.strings.size() != 1)
        return refused();
    const std::string& key = r.record.strings[0];
    for (std::size_t k = 0; k < o->channels.size(); ++k) {
        const Channel& c = o->channels[k];
        // The client sends at most kDesignationKey bytes, so the label is compared on that length.
        // The first channel that matches is answered.
        if (c.label.substr(0, kDesignationKey) == key) {
            SimRecord out;
            out.strings = {c.label};
            out.integers = {static_cast<int32_t>(k), c.link};
            out.reals = c.settings;
            return answer(out);
        }
    }
    return refused();
}

ServiceAnswer SystemServices::selectChannel(const ServiceRequest& r)
{
    const Output* o = outputAt(r.object);
    const std::vector<int32_t>& ints = r.record.integers;
    // The first integer must be a valid channel index of the output.
    if (!o || ints.empty() || ints[0] < 0 || static_cast<std::size_t>(ints[0]) >= o->channels.size())
        return refused();
    const Channel& c = o->channels[static_cast<std::size_t>(ints[0])];
    // The request must repeat the channel's full label and send as many reals as the channel has
    // settings; the values of the reals are not compared.
    if (r.record.strings.size() != 1 || r.record.strings[0] != c.label
        || r.record.reals.size() != c.settings.size())
        return refused();
    // The selection is kept per output and sets which channel's menu menuAt() returns from then
    // on. The whole request is kept for lastChannelSelection().
    selectedChannel_[r.object] = static_cast<std::size_t>(ints[0]);
    lastSelection_ = r.record;
    return answer({});
}

ServiceAnswer SystemServices::alarmLinks(const ServiceRequest& r)
{
    // The request must be exactly the integer list {-1}.
    if (r.object != scenario_.systemAddress || r.record.integers != std::vector<int32_t>{-1})
        return refused();
    SimRecord out;
    // The count covers free entries too, even though they carry only two integers.
    out.integers.push_back(static_cast<int32_t>(scenario_.alarms.size()));
    for (const AlarmLink& a : scenario_.alarms) {
        out.integers.push_back(a.alarm);
        out.integers.push_back(a.sensorField);
        if (a.sensorField <= -1 || a.sensorField == 32767)
            continue; // a free entry: nothing more follows
        const std::vector<int32_t> data = relayData(a);
        // A used entry adds variable, limit kind, 2 with a relay or 0 without, and the number of
        // relay data integers, followed by the data itself. It also adds the reals limit,
        // hysteresis and 0, and the strings unit and an empty text.
        out.integers.insert(out.integers.end(),
                            {a.variable, a.limitKind, a.relay ? 2 : 0, static_cast<int32_t>(data.size())});
        out.integers.insert(out.integers.end(), data.begin(), data.end());
        out.reals.insert(out.reals.end(), {a.limit, a.hysteresis, 0.0});
        out.strings.push_back(a.unit);
        out.strings.push_back("");
    }
    return answer(out);
}

} // namespace orb::sim
