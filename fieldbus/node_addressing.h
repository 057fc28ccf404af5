// Our node's part in the system's addressing: the identify reply (sent after
// a random delay), taking the address assigned to us by identity and serial
// number, the life check, and setting the node's addresses in the driver.
// Stack thread only.
#pragma once
#include <cstdint>
#include "fieldbus/bus_master.h"

namespace orb::fieldbus {

class Stack;

// The identify reply waiting for its random delay, and that delay's timer.
struct AddressingState {
    BusNode* identifyPending = nullptr;
    int identifyTimer = 0;
};

// Each takes the received telegram in the node's buffer and answers it;
// false when it is not that service's telegram.
bool serveLifeCheck(Stack& stack, BusNode* node);
bool serveAddressing(Stack& stack, BusNode* node);
// Drops an identify reply still waiting for its delay.
void cancelIdentifyReply(Stack& stack);
bool identifyReplyPending(Stack& stack, const BusNode* node);
void setOwnAddress(Stack& stack, BusNode* node, uint16_t address);

} // namespace orb::fieldbus
