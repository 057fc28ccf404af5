// Serving side of segmented transfers: three inbound slots with their 90 s
// time-outs, the pending list, the inbound request handler (-6 events) and
// the completion watcher. Stack thread only.
#pragma once
#include <cstdint>
#include "fieldbus/bus_master.h"
#include "fieldbus/transfer_telegram.h"

namespace orb::fieldbus {

namespace InFlag {
constexpr uint8_t Unconfirmed = 0x01;
constexpr uint8_t AnswerWanted = 0x02;
constexpr uint8_t Abort = 0x04;
constexpr uint8_t Handling = 0x08;
constexpr uint8_t Done = 0x20;
constexpr uint8_t Error = 0x80;
} // namespace InFlag

constexpr uint32_t kInboundSlotTimeoutMs = 90000;

// Takes a received transfer telegram (class 0x40/0x60) from the node's buffer;
// when an answer is due, it replaces the telegram and the node sends it.
void serveTransferTelegram(BusNode* node);
void resetInboundSlots();
void initInboundHandler();

} // namespace orb::fieldbus
