// orbsim's link port: the measuring system's side of the configuration
// tool's TCP connection (one-byte length prefix, link frames carrying field
// bus telegrams), with the addressing node, the serving nodes and the
// configuration services behind it, all played from the scenario's "system"
// section. start/stop/port are called by the program's main thread; each
// accepted connection is served on a thread the port owns.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

namespace orb::sim {

class LinkPort {
public:
    LinkPort();
    ~LinkPort();
    LinkPort(const LinkPort&) = delete;
    LinkPort& operator=(const LinkPort&) = delete;

    // Listens on 127.0.0.1:port (0 picks a free port). scenario is the
    // "system" section; faults are --fault values (NAME or NAME=VALUE);
    // journalPath receives every record written with service 303 ("" = none).
    // False when the scenario or a fault cannot be used or the port is taken.
    bool start(uint16_t port, const nlohmann::json& scenario,
               const std::vector<std::string>& faults, const std::string& journalPath);
    uint16_t port() const;
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A small system with German texts, used when the scenario has no "system".
nlohmann::json defaultSystemScenario();

} // namespace orb::sim
