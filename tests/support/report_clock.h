// The report's first lines carry the system's date and time, which follow
// the computer's clock: two reads a minute boundary apart differ there and
// nowhere else. Comparisons of whole reports mask those two values.
#pragma once
#include <regex>
#include <string>

namespace orb::test {

inline std::string withoutClock(const std::string& report)
{
    static const std::regex clock("(System Date|System Time): [^\\r\\n]*");
    return std::regex_replace(report, clock, "$1: <clock>");
}

} // namespace orb::test
