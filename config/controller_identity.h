// The system controller's identity: the first entry of the component list
// (service 280, the request with which every report begins), read from a
// reply, and the serial number a saved report names. Pure functions, any
// thread; a write compares the two before it changes a system.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "config/report_sensors.h"
#include "config/report_reply.h"
#include "fieldbus/parameter_record.h"

namespace orb {

constexpr int16_t kComponentListService = 280;
// Integers of one component list entry (a string follows them).
constexpr int kComponentIntegers = 7;

// The next entry of a component list; false when the reply runs out.
bool readComponentEntry(report::ReplyReader& reader, ComponentEntry& entry);

// The controller of a component list reply (its count, then the entries);
// false when the reply does not start with a controller.
bool controllerFromComponentList(const ParameterRecord& reply, ComponentEntry& controller);

// A serial number as the report prints it: at least eight digits.
std::string controllerSerialText(uint32_t serial);

// The serial number on the report's "System Controller Serial no.:" line;
// false when the report has no such line (a file saved without one).
bool controllerSerialInReport(std::u16string_view clearText, uint32_t& serial);

} // namespace orb
