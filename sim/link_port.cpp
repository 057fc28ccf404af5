#include "sim/link_port.h"

namespace orb::sim {

struct LinkPort::Impl {
    uint16_t port = 0;
};

LinkPort::LinkPort() : impl_(std::make_unique<Impl>()) {}
LinkPort::~LinkPort() { stop(); }

bool LinkPort::start(uint16_t, const nlohmann::json&, const std::vector<std::string>&, const std::string&)
{
    return false;
}

uint16_t LinkPort::port() const { return impl_->port; }
void LinkPort::stop() {}

nlohmann::json defaultSystemScenario() { return nlohmann::json::object(); }

} // namespace orb::sim
