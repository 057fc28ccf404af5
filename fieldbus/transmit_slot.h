// The stack's single transmit slot: one telegram at a time goes to the
// driver, from the node that holds the slot, until the driver says how it
// went. Stack thread only.
#pragma once
#include "fieldbus/bus_master.h"

namespace orb::fieldbus {

class Stack;

struct TransmitState {
    TransmitRecord* slot = nullptr; // the record of the node now sending
};

// Takes the slot for the node's buffer and offers it to the driver; 1 once
// the outcome is in node->tx.result, 0 while under way or the slot is taken.
int transmitStep(Stack& stack, BusNode* node);
void releaseTransmitSlot(Stack& stack, BusNode* node);
// Sends the node's buffer (dataLength bytes from the command byte) as a reply.
void sendReply(Stack& stack, BusNode* node);
bool transmitSlotTaken(Stack& stack);
void clearTransmitSlot(Stack& stack);

} // namespace orb::fieldbus
