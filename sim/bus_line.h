// The field bus behind one link connection: passes the tool's telegrams to
// the addressing node, the serving side and the language report's sender,
// and queues what those nodes send for the tool's read requests. Owned and
// called by one connection's thread.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <vector>

#include "sim/bus_addressing.h"
#include "sim/bus_sending.h"
#include "sim/bus_serving.h"

namespace orb::sim {

namespace LanguageReport {
constexpr uint16_t Service = 6;
}

struct BusConfig {
    uint16_t systemAddress = 1;      // addressing node and the system as a whole
    uint16_t toolAddress = 100;      // address assigned to the tool's node
    std::set<uint16_t> nodes;        // bus addresses of the serving nodes
    int32_t languageCode = 0;
    int32_t languageExtra = 0;
    enum class Report { None = 0, Confirmed = 1, Unconfirmed = 2 } report = Report::Confirmed;
    AddressingTiming timing;
};

class BusLine {
public:
    BusLine(BusConfig config, ServiceHandler& handler);

    // The tool's control request: which destinations it wants passed up.
    void setFilter(uint16_t ownAddress, uint16_t groupAddress);
    // A telegram written by the tool; returns the transmit handle (0..127).
    int8_t write(const uint8_t* bytes, std::size_t length, uint32_t now);
    // The next telegram for the tool that fits `wanted` bytes, if any.
    std::optional<std::vector<uint8_t>> read(std::size_t wanted, uint32_t now);

    bool closeRequested() const { return serving_.closeRequested(); }

private:
    void tick(uint32_t now);
    bool passesFilter(uint16_t destination) const;
    void queue(std::vector<Telegram>& telegrams);

    BusConfig config_;
    AddressingNode addressing_;
    ServingSide serving_;
    SendingSide sender_;
    std::deque<Telegram> toTool_;
    uint16_t filterOwn_ = 0;
    uint16_t filterGroup_ = 0;
    uint8_t nextHandle_ = 0;
};

} // namespace orb::sim
