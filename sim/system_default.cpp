// The built-in system: the gas warning system of an underground car park
// with a ventilation hall, German texts, as a service technician meets it.
#include "sim/link_port.h"

namespace orb::sim {

namespace {

// Parsed by defaultSystemScenario and handed to the link port when the scenario has no "system"
// key. Menus are objects keyed by page numbers written as texts, and an entry's "page" value
// matches another key of the same menu, as "Netzwerk" with 1 and "Verzögerung" with 4.
// nlohmann::json keeps object keys sorted, so page "4" written before "3" is stored in key order.
// The texts are UTF-8 and include letters beyond ASCII, one of them, the Ł in "Łódź", beyond
// U+00FF.
constexpr const char* kDefaultSystem = R"json({
  "language": 0,
  "languageExtra": 0,
  "languageReport": "confirmed",
  "toolAddress": 100,
  "lifeCheckMs": 10000,
  "controller": {
    "type": "ORB Zentrale ZS 400", "serial": 12345, "version": [2, 5],
    "menu": {
      "0": [
        {"name": "Anlagenname", "text": "Tiefgarage Süd"},
        {"name": "Messintervall", "int": 10, "unit": "s"},
        {"name": "Netzwerk", "page": 1, "text": "2 Einträge"}
      ],
      "1": [
        {"name": "IP-Adresse", "text": "192.168.10.20"},
        {"name": "Port", "int": 21372, "unit": ""}
      ]
    }
  },
  "sensors": [
    {
      "number": 0, "object": 10, "serial": 40101, "version": [1, 5], "type": "Gaswarnsensor GS 10",
      "typeCode": 3, "label": "Einfahrt Nord", "tag": "CO", "range": [0, 300],
      "menu": {
        "0": [
          {"name": "Messbereich", "real": 300, "resolution": 1, "unit": "ppm"},
          {"name": "Alarmschwellen", "page": 2, "text": "2 Schwellen"},
          {"name": "Kalibrierung", "page": 3, "text": "gültig"},
          {"name": "Betriebsart", "text": "Normalbetrieb"}
        ],
        "2": [
          {"name": "Voralarm", "real": 30, "resolution": 0.1, "unit": "ppm"},
          {"name": "Hauptalarm", "real": 60, "resolution": 0.1, "unit": "ppm"},
          {"name": "Verzögerung", "page": 4, "text": "Zeiten"}
        ],
        "4": [
          {"name": "Einschaltverzögerung", "int": 30, "unit": "s"},
          {"name": "Ausschaltverzögerung", "int": 60, "unit": "s"}
        ],
        "3": [
          {"name": "Nullpunkt", "real": 4.02, "resolution": 0.01, "unit": "mA"},
          {"name": "Empfindlichkeit", "real": 98.5, "resolution": 0.5, "unit": "%"},
          {"name": "Letzte Kalibrierung", "text": "12.03.2024"}
        ]
      }
    },
    {
      "number": 1, "object": 11, "serial": 40102, "version": [1, 5], "type": "Gaswarnsensor GS 12",
      "typeCode": 4, "label": "Rampe Süd", "tag": "NO2", "range": [0, 20],
      "menu": {
        "0": [
          {"name": "Messbereich", "real": 20, "resolution": 0.01, "unit": "ppm"},
          {"name": "Grenzwert", "real": 0.125, "resolution": 0.001, "unit": "ppm"},
          {"name": "Heizung", "text": "ein"}
        ]
      }
    },
    {
      "number": 2, "object": 12, "serial": 40201, "version": [2, 1], "type": "Temperaturfühler TF 2",
      "typeCode": 7, "label": "Außenluft", "tag": "T",
      "menu": {
        "0": [
          {"name": "Messwert", "real": -12.5, "resolution": 0.1, "unit": "°C"},
          {"name": "Abgleich", "real": 0.25, "resolution": 0.05, "unit": "°C"}
        ]
      }
    },
    {
      "number": 3, "object": 13, "serial": 40103, "version": [1, 4], "type": "Gaswarnsensor GS 10",
      "typeCode": 3, "label": "Werkstatt", "tag": "CO", "active": false,
      "menu": {"0": [{"name": "Messbereich", "real": 300, "resolution": 1, "unit": "ppm"}]}
    },
    {
      "number": 4, "object": 14, "serial": 40104, "version": [1, 5], "type": "Gaswarnsensor GS 10",
      "typeCode": 3, "label": "Lager Ost", "tag": "CO", "listed": false,
      "menu": {"0": [{"name": "Messbereich", "real": 300, "resolution": 1, "unit": "ppm"}]}
    },
    {"number": 5, "combined": [2, 6], "label": "Temperaturdifferenz", "tag": "dT"},
    {
      "number": 6, "object": 16, "serial": 40202, "version": [2, 1], "type": "Temperaturfühler TF 2",
      "typeCode": 7, "label": "Zuluft Halle Łódź", "tag": "T",
      "menu": {"0": [{"name": "Messwert", "real": 18.75, "resolution": 0.01, "unit": "°C"}]}
    }
  ],
  "outputs": [
    {
      "number": 0, "object": 20, "serial": 50201, "version": [1, 2], "type": "Analogausgang AA 4",
      "typeCode": 1, "designation": "Schaltschrank UV1",
      "channels": [
        {
          "name": "Kanal 1", "label": "Lüfter Ebene -1", "link": 0,
          "items": [{"id": 1, "int": 4}, {"id": 2, "real": 20.0}, {"id": 3, "text": "linear"}],
          "settings": [0, 300, 4, 20, 0, 0],
          "menu": {
            "0": [
              {"name": "Ausgangsbereich", "text": "4-20 mA"},
              {"name": "Bereichsanfang", "real": 0, "resolution": 1, "unit": "ppm"},
              {"name": "Bereichsende", "real": 300, "resolution": 1, "unit": "ppm"},
              {"name": "Störung", "page": 1, "text": "Fehlerstrom"}
            ],
            "1": [{"name": "Fehlerstrom", "real": 3.6, "resolution": 0.1, "unit": "mA"}]
          }
        },
        {
          "name": "Kanal 2", "label": "Reserve", "link": -1,
          "items": [{"id": 1, "int": 0}],
          "settings": [0, 100, 0, 10, 0, 0],
          "menu": {"0": [{"name": "Betriebsart", "text": "Handbetrieb"},
                         {"name": "Sollwert", "int": 50, "unit": "%"}]}
        },
        {
          "name": "Kanal 3", "label": "Zuluftklappe", "link": 5,
          "items": [{"id": 1, "int": 2}, {"id": 4, "page": 0}],
          "settings": [20, 5, 0, 10, 2.5, 1.5],
          "menu": {"0": [{"name": "Sollwertdifferenz", "real": 15, "resolution": 0.5, "unit": "°C"}]}
        },
        {
          "name": "Kanal 4", "label": "Werkstatt Abluft", "link": 3,
          "settings": [0, 300, 4, 20, 0, 0],
          "menu": {"0": [{"name": "Ausgangsbereich", "text": "0-10 V"}]}
        }
      ]
    },
    {
      "number": 1, "object": 21, "serial": 50305, "version": [1, 0], "type": "Relaisausgang RA 8",
      "typeCode": 2, "designation": "Technikraum", "active": false,
      "channels": [{"name": "Relais 1", "label": "Hupe Einfahrt", "link": 0, "settings": []}]
    }
  ],
  "alarms": [
    {"alarm": 0, "sensor": 0, "variable": "main", "limit": "upper", "value": 30, "hysteresis": 2.5,
     "unit": "ppm", "designation": "CO Voralarm", "relay": {"number": 0, "text": "Hupe"}},
    {"alarm": 1, "sensor": -1},
    {"alarm": 2, "sensor": 1, "variable": "main", "limit": "upper", "value": 0.125, "hysteresis": 0.025,
     "unit": "ppm", "designation": "NO2 Alarm"},
    {"alarm": 3, "sensor": 2, "variable": "adjoining", "limit": "lower", "value": -5, "hysteresis": 0.5,
     "unit": "°C", "designation": "Frostschutz", "relay": {"number": 1, "text": "Heizung"}}
  ]
})json";

} // namespace

// The system covers several shapes at once. Sensor 3 has "active" false, sensor 4 has "listed"
// false, and sensor 5 carries only "combined" with two sensor numbers, a label and a tag. Output
// channels link to a sensor number or to -1; the second output has "active" false and an empty
// settings list. Alarm 1 has sensor -1 and nothing else, and only alarms 0 and 3 name a relay.
nlohmann::json defaultSystemScenario()
{
    // Returns a new object on every call. The text is parsed with exceptions enabled, so text that
    // is not JSON would throw here rather than give a discarded value; main keeps the result in
    // its own system object.
    return nlohmann::json::parse(kDefaultSystem);
}

} // namespace orb::sim
