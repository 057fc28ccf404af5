// Serving side of segmented transfers: answers the transfer telegrams of a
// requester from the inbound slots, hands each complete request to the
// inbound request handler (-6 events) and brings its outcome back with the
// completion watcher. Stack thread only.
#pragma once
#include "fieldbus/bus_master.h"
#include "fieldbus/inbound_slots.h"

namespace orb::fieldbus {

class Stack;

// Takes a received transfer telegram (class 0x40/0x60) from the node's buffer;
// when an answer is due, it replaces the telegram and the node sends it.
void serveTransferTelegram(Stack& stack, BusNode* node);
void resetInboundSlots(Stack& stack);
void initInboundHandler(Stack& stack);

} // namespace orb::fieldbus
