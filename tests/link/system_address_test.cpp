/*
 * Runs parseSystemAddress over a table of typed addresses, each with whether it should be accepted
 * and the host and port it should give. Text without a port is expected to get the kLinkPort
 * passed in, which the cases give as 21372.
 */
#include "link/system_address.h"

#include <gtest/gtest.h>

using namespace orb;

// Given what a user types, the tool connects to this host and port, or refuses it.
TEST(SystemAddress, SplitsHostAndPortAsTyped)
{
    // Refused cases name only text and ok, so their host is null and their port 0; neither is
    // read.
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"192.168.0.10", true, "192.168.0.10", 21372},
        {"  orb-hall3 ", true, "orb-hall3", 21372},
        {"localhost:40001", true, "localhost", 40001},
        {"[::1]:40002", true, "::1", 40002},
        {"[fe80::1]", true, "fe80::1", 21372},
        {"fe80::2", true, "fe80::2", 21372},
        {"10.0.0.1:65535", true, "10.0.0.1", 65535},
        {"", false},
        {"   ", false},
        {":4000", false},
        {"host:", false},
        {"host:0", false},
        {"host:65536", false},
        {"host:+80", false},
        {"host:80x", false},
        {"[::1", false},
        {"[::1]x", false},
        {"[]:80", false},
    };
    for (const Case& c : cases) {
        SystemAddress a;
        EXPECT_EQ(parseSystemAddress(c.text, kLinkPort, a), c.ok) << c.text;
        // Host and port are compared only on success. Whatever a refused parse leaves in a is not
        // checked.
        if (c.ok) {
            EXPECT_EQ(a.host, c.host) << c.text;
            EXPECT_EQ(a.port, c.port) << c.text;
        }
    }
}
