// The system's 8-bit character set for texts of the European languages: its
// own table of letters first, the Western code page for everything else.
// Scenario texts (UTF-8) are turned into system texts once, when loaded.
// Pure functions; any thread.
#pragma once
#include <string>

namespace orb::sim {

// UTF-8 to system text. A character the system cannot show becomes '?',
// as does malformed UTF-8; a NUL ends the text.
std::string systemTextFromUtf8(const std::string& utf8);

// System text to UTF-8 (tests and diagnostics).
std::string utf8FromSystemText(const std::string& text);

} // namespace orb::sim
