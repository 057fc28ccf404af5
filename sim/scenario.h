// orbsim's scenario: a JSON document with a "logger" section (the logged
// values the logger port serves), a "system" section (the link port's) and
// a "faults" object. Loaded once on the main thread before the ports start;
// the caller owns what is returned.
#pragma once
#include <string>
#include <vector>
#include <nlohmann/json.hpp>
#include "sim/logger_data.h"

namespace orb::sim {

// Reads and parses a scenario file; false with `error` set when the file
// cannot be read or is not JSON.
bool loadScenarioFile(const std::string& path, nlohmann::json& out, std::string& error);

// The built-in scenario: a small system with a few days of logged values.
nlohmann::json defaultScenario();

// Builds the logger's data from scenario["logger"] (the built-in logger
// section when absent), checking every field; false with `error` set.
bool buildLoggerModel(const nlohmann::json& scenario, LoggerModel& out, std::string& error);

// The scenario's "faults" object as "NAME=VALUE" texts, as on the command
// line; false with `error` set when it is not an object of simple values.
bool scenarioFaults(const nlohmann::json& scenario, std::vector<std::string>& out, std::string& error);

// A scenario text (UTF-8) as the system's 8-bit text (code points up to
// U+00FF, one byte each); false for anything else or an embedded NUL.
bool toSystemText(const std::string& utf8, std::string& out);

} // namespace orb::sim
