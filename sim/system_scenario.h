// The simulated measuring system as the scenario's "system" section
// describes it: controller, sensors (a combined one among them), output
// modules with channels, settings menus, alarm links and the language.
// Parsed once on the starting thread; read-only afterwards. Texts are held
// as the system's 8-bit texts.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

namespace orb::sim {

namespace MenuKind {
constexpr int32_t Integer = 0;
constexpr int32_t Real = 1;
constexpr int32_t Page = 2;
constexpr int32_t Text = 3;
} // namespace MenuKind

namespace ComponentType {
constexpr int32_t Controller = 0;
constexpr int32_t Sensor = 1;
constexpr int32_t Output = 2;
} // namespace ComponentType

struct MenuEntry {
    int32_t kind = MenuKind::Text;
    std::string name;
    int32_t intValue = 0;
    double real = 0, resolution = 0;
    std::string unit;
    std::string text;
    int32_t page = -1;
};
using MenuPages = std::map<int32_t, std::vector<MenuEntry>>;

struct Component {
    int32_t number = 0;
    uint16_t object = 0;
    uint32_t serial = 0;
    uint32_t version = 0; // major << 16 | minor
    std::string typeName;
    bool active = true;
    bool listed = true;   // appears in the component list
    bool present = true;  // the component list's presence value
    MenuPages menu;
};

struct Sensor : Component {
    std::string label, tag;
    int32_t typeCode = 0;
    bool combined = false;
    int32_t sourceA = 0, sourceB = 0;
    std::vector<double> range;
};

struct SubItem {
    int32_t id = 0;
    int32_t kind = 0;
    int32_t intValue = 0;
    double real = 0;
    std::string text;
};

struct Channel {
    std::string name, label;
    int32_t link = -1;
    std::vector<SubItem> items;
    std::vector<double> settings; // the channel settings of services 640/810
    MenuPages menu;
};

struct Output : Component {
    std::string designation;
    int32_t typeCode = 0;
    std::vector<Channel> channels;
};

struct AlarmLink {
    int32_t alarm = 0;
    int32_t sensorField = 0; // -1 or 32767: a skipped entry
    int32_t variable = 0;
    int32_t limitKind = 0;   // 1 upper, otherwise lower
    double limit = 0, hysteresis = 0;
    std::string unit, designation;
    bool relay = false;
    int32_t relayField = 0;
    std::string relayText;
};

enum class ReportMode { None = 0, Confirmed = 1, Unconfirmed = 2 };

struct SystemScenario {
    uint16_t systemAddress = 1;
    uint16_t toolAddress = 100;
    int32_t language = 0;
    int32_t languageExtra = 0;
    ReportMode languageReport = ReportMode::Confirmed;
    uint32_t lifeCheckMs = 10000;
    Component controller;
    std::vector<Sensor> sensors;
    std::vector<Output> outputs;
    std::vector<AlarmLink> alarms;
};

// False with `error` naming the field for anything missing, mistyped,
// out of range or inconsistent (duplicate numbers or bus addresses).
bool parseSystemScenario(const nlohmann::json& system, SystemScenario& out, std::string& error);

} // namespace orb::sim
