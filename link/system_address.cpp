/*
 * Reads the system address the user types. parseSystemAddress trims blanks, then splits the host
 * from an optional port, either after a bracketed IPv6 host or at a single colon. parsePortNumber
 * checks the port text. addressText writes the result back out as host:port.
 */
#include "link/system_address.h"

#include <charconv>

namespace orb {

bool parsePortNumber(const std::string& text, uint16_t& port)
{
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // The pointer check rejects trailing characters such as "80x", and the range check rejects 0
    // and anything above 65535.
    if (text.empty() || text[0] == '+' || result.ec != std::errc{} || result.ptr != end || value == 0 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

bool parseSystemAddress(const std::string& text, uint16_t defaultPort, SystemAddress& address)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return false;
    // Trims both ends; for example "  host:80 " becomes "host:80".
    const std::string s = text.substr(first, text.find_last_not_of(" \t") - first + 1);

    std::string host = s;
    std::string port;
    bool hasPort = false;
    // For example "[::1]:8080" gives host "::1" and port "8080", while "[::1]x" is rejected.
    if (s[0] == '[') {
        const size_t close = s.find(']');
        if (close == std::string::npos)
            return false;
        host = s.substr(1, close - 1);
        const std::string rest = s.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':')
                return false;
            port = rest.substr(1);
            hasPort = true;
        }
    } else {
        const size_t colon = s.find(':');
        // Splits only at exactly one colon; "fe80::1" stays whole as the host and keeps the
        // default port.
        if (colon != std::string::npos && s.find(':', colon + 1) == std::string::npos) {
            host = s.substr(0, colon);
            port = s.substr(colon + 1);
            hasPort = true;
        }
    }
    if (host.empty())
        return false;
    uint16_t number = defaultPort;
    if (hasPort && !parsePortNumber(port, number))
        return false;
    address.host = host;
    address.port = number;
    return true;
}

std::string addressText(const std::string& typed, uint16_t defaultPort)
{
    SystemAddress address;
    if (!parseSystemAddress(typed, defaultPort, address))
        return typed;
    // Any colon left in the host marks IPv6; for example "::1" with port 21372 gives
    // "[::1]:21372".
    const bool v6 = address.host.find(':') != std::string::npos;
    return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

} // namespace orb
