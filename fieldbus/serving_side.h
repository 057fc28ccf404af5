// Serving side of segmented transfers: three inbound slots with their 90 s
// time-outs, the pending list, the inbound request handler (-6 events) and
// the completion watcher. Stack thread only.
#pragma once
#include <cstdint>
#include "fieldbus/bus_master.h"
#include "fieldbus/transfer_telegram.h"

namespace orb::fieldbus {

class Stack;

namespace InFlag {
constexpr uint8_t Unconfirmed = 0x01;
constexpr uint8_t AnswerWanted = 0x02;
constexpr uint8_t Abort = 0x04;
constexpr uint8_t Handling = 0x08;
constexpr uint8_t Done = 0x20;
constexpr uint8_t Error = 0x80;
} // namespace InFlag

constexpr uint32_t kInboundSlotTimeoutMs = 90000;

constexpr int kInboundSlots = 3;

namespace SlotPhase {
constexpr uint16_t Receiving = 0;
constexpr uint16_t Queued = 1;      // complete, with the handler or waiting for it
constexpr uint16_t AnswerReady = 2;
} // namespace SlotPhase

struct InboundTransfer {
    uint16_t source = 0;
    uint16_t destination = 0;
    uint16_t transferNumber = 0; // nonzero while in use
    uint16_t service = 0;
    uint16_t segment = 0;        // expected next
    uint8_t* requestBytes = nullptr;
    uint8_t* answerBytes = nullptr;
    uint16_t requestLength = 0;
    uint16_t answerLength = 0;
    uint8_t unconfirmed = 0;
    int16_t error = 0;
    uint16_t phase = SlotPhase::Receiving;
    int32_t timer = 0;
};

// The serving side of one stack.
struct InboundState {
    InboundTransfer transfers[kInboundSlots];
    uint16_t transferCounter = 0;
    InboundTransfer* pending[kInboundSlots] = {};
    int pendingCount = 0;
    int slotTimersRunning = 0;

    InboundState() = default;
    InboundState(const InboundState&) = delete;
    InboundState& operator=(const InboundState&) = delete;
    ~InboundState();
};

// Takes a received transfer telegram (class 0x40/0x60) from the node's buffer;
// when an answer is due, it replaces the telegram and the node sends it.
void serveTransferTelegram(Stack& stack, BusNode* node);
void resetInboundSlots(Stack& stack);
void initInboundHandler(Stack& stack);

} // namespace orb::fieldbus
