// The settings tree of a system object (pages of service 610, walked depth
// first and printed as "name: value" lines) and the number-of-decimals rule.
// Called on the report thread; the tree lives only inside writeSettings.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/service_client.h"

namespace orb {

namespace report {
constexpr int16_t kSettingsPageService = 610;
} // namespace report

// Appends the settings tree of `object` to `text`: "Settings incomplete"
// first when a page fails to load, then the lines of every loaded entry.
void writeSettings(ServiceClient& client, int16_t object, std::u16string& text);

// Number of decimals for printing a value whose resolution is `value`; -1
// leaves the C library's default precision to "%.*f".
int decimalsFor(double value);

} // namespace orb
