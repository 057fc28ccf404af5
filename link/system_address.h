// The system's address as the user types it in the address dialog or on a
// command line: a name, a dotted address or an IPv6 address, optionally with
// a port ("host:port", "[v6]:port"). Pure functions, any thread.
#pragma once
#include <cstdint>
#include <string>

namespace orb {

// The ports the system serves its link (configuration tool) and its logger on.
constexpr uint16_t kLinkPort = 21372;
constexpr uint16_t kLoggerPort = 21373;

struct SystemAddress {
    std::string host;
    uint16_t port = 0;
};

// Splits `text` (blanks around it ignored) into host and port; without a port
// the address gets defaultPort. False when there is no host or the port is
// not a number from 1 to 65535. A bare IPv6 address (several colons) keeps
// the default port.
bool parseSystemAddress(const std::string& text, uint16_t defaultPort, SystemAddress& address);

// "host:port" of a typed address as messages and status texts name it (the
// default port when it names none; an IPv6 address in brackets); the text as
// typed when it cannot be read.
std::string addressText(const std::string& typed, uint16_t defaultPort);

// "1..65535" in decimal digits only; false for anything else.
bool parsePortNumber(const std::string& text, uint16_t& port);

} // namespace orb
