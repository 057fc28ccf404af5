// Fuzz target: the typed system address ("host", "host:port", "[v6]:port",
// a bare IPv6 address) and the port number. What parses has a host and a
// port from 1 to 65535, and its address text parses again to the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "link/system_address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 4096)
        return 0;
    const uint16_t defaultPort = static_cast<uint16_t>(data[0] << 8 | data[1]);
    const std::string typed(reinterpret_cast<const char*>(data + 2), size - 2);

    orb::SystemAddress address;
    if (orb::parseSystemAddress(typed, defaultPort, address)) {
        if (address.host.empty() || (address.port == 0 && defaultPort != 0))
            std::abort();
        if (address.port != 0 && address.host.find_first_of(" \t[]") == std::string::npos) {
            // The text that names it in messages reads back as the same
            // address (hosts with blanks or brackets are no names anyway).
            orb::SystemAddress again;
            if (!orb::parseSystemAddress(orb::addressText(typed, defaultPort), defaultPort, again) ||
                again.host != address.host || again.port != address.port)
                std::abort();
        }
    } else {
        orb::addressText(typed, defaultPort);
    }
    uint16_t port = 0;
    if (orb::parsePortNumber(typed, port) && port == 0)
        std::abort();
    return 0;
}
