/*
 * Builds the large scenario as an nlohmann::json tree and returns it as compact text from dump().
 * Nothing in it depends on time or state, so every call returns the same text.
 */
#include "tests/support/large_system.h"

#include <nlohmann/json.hpp>

namespace orb::test {

std::string largeSystemScenario()
{
    using nlohmann::json;
    // Makes one settings page of 8 real values, where value v of page `number` is 0.25 * (number +
    // v). For example, page 41 value 2 is 10.75, so the pages differ from each other.
    const auto page = [](int number) {
        json values = json::array();
        for (int v = 0; v < 8; ++v)
            values.push_back({{"name", "Wert " + std::to_string(v)}, {"real", 0.25 * (number + v)},
                              {"resolution", 0.01}, {"unit", "ppm"}});
        return values;
    };
    json sensors = json::array(), outputs = json::array();
    for (int s = 0; s < 32; ++s) {
        // Menu page "0" links to pages 1 to 39, and each of those pages is stored under its own
        // number as key.
        json menu = {{"0", json::array()}};
        for (int p = 1; p < 40; ++p) {
            menu["0"].push_back({{"name", "Gruppe " + std::to_string(p)}, {"page", p}, {"text", "Seite"}});
            menu[std::to_string(p)] = page(s * 40 + p);
        }
        sensors.push_back({{"number", s}, {"object", 10 + s}, {"serial", 81000 + s}, {"version", {2, s}},
                           {"type", "Gaswarnsensor GS 10"}, {"label", "Messstelle " + std::to_string(s + 1)},
                           {"tag", "CO"}, {"range", {0, 300}}, {"menu", menu}});
    }
    for (int o = 0; o < 16; ++o) {
        json channels = json::array();
        // Links cycle through the 32 sensor numbers: output 9 channel 3 links to (36 + 3) % 32 =
        // 7.
        for (int c = 0; c < 4; ++c)
            channels.push_back({{"name", "Kanal " + std::to_string(c + 1)}, {"label", "Lüfter " + std::to_string(c)},
                                {"link", (o * 4 + c) % 32}, {"settings", {0, 300, 4, 20, 0, 0}},
                                {"menu", {{"0", page(o * 4 + c)}}}});
        outputs.push_back({{"number", o}, {"object", 60 + o}, {"serial", 52000 + o}, {"version", {1, 1}},
                           {"type", "Analogausgang AA 4"}, {"channels", channels}});
    }
    const json system = {{"system", {{"language", 0}, {"controller", {{"type", "ORB 463"}, {"serial", 4630002}, {"version", {3, 1}}}},
                                      {"sensors", sensors}, {"outputs", outputs}, {"alarms", json::array()}}}};
    return system.dump();
}

} // namespace orb::test
