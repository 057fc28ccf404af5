// The system's addressing node as the connected tool's node meets it: it
// identifies a node without an address, assigns it the scenario's address by
// identity and serial number, and checks it is alive now and then. Called on
// the connection's thread; telegrams it emits are returned by value.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/bus_telegram.h"

namespace orb::sim {

struct AddressingTiming {
    uint32_t identifyRepeatMs = 1000; // identify again while nobody answered
    uint32_t assignRepeatMs = 1000;   // assign again while 0xA1 is missing
    uint32_t lifeCheckMs = 10000;     // 0 = no life checks
};

class AddressingNode {
public:
    AddressingNode(uint16_t ownAddress, uint16_t addressToAssign, AddressingTiming timing)
        : own_(ownAddress), assign_(addressToAssign), timing_(timing) {}

    // Telegrams due at `now` (identify, assign address, life check).
    std::vector<Telegram> due(uint32_t now);
    // True when the telegram was an answer meant for this node.
    bool onTelegram(const Telegram& t, uint32_t now);

    // Set once when the node answered the assignment; cleared by the caller.
    bool takeJustAddressed();

private:
    enum class Phase { Identifying = 1, Assigning = 2, Addressed = 3 };

    Telegram make(uint16_t destination, uint8_t command, std::vector<uint8_t> rest) const;

    uint16_t own_;
    uint16_t assign_;
    AddressingTiming timing_;
    Phase phase_ = Phase::Identifying;
    bool sentOnce_ = false;
    uint32_t lastSent_ = 0;
    uint32_t serial_ = 0;
    bool justAddressed_ = false;
};

} // namespace orb::sim
