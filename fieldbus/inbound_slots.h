// The serving side's three inbound slots: taking and finding a slot for a
// transfer telegram, their 90 s time-outs, the list of complete requests
// waiting for the handler, and giving a slot back. Stack thread only.
#pragma once
#include <cstdint>
#include "fieldbus/bus_master.h"
#include "fieldbus/transfer_telegram.h"

namespace orb::fieldbus {

class Stack;

// inFlags: the serving side hands a complete request over with Unconfirmed
// or AnswerWanted and collects it once Done is set.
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

// The serving side of one stack; the slots and the handler both use it.
struct InboundState {
    InboundTransfer transfers[kInboundSlots];
    uint16_t transferCounter = 0;
    InboundTransfer* pending[kInboundSlots] = {}; // pending[0] is with the handler
    int pendingCount = 0;
    int slotTimersRunning = 0;

    InboundState() = default;
    InboundState(const InboundState&) = delete;
    InboundState& operator=(const InboundState&) = delete;
    ~InboundState();
};

// A free slot for a transfer's first segment, numbered; null when all are taken.
InboundTransfer* takeFreeSlot(Stack& stack, const BusNode* node, const TransferHeader& in);
// The slot a later telegram of a transfer belongs to; null when none.
InboundTransfer* findSlot(Stack& stack, const BusNode* node, const TransferHeader& in);
// The slot's 90 s start again from now.
void restartSlotTimer(Stack& stack, InboundTransfer& slot);
// Frees the slot's buffers, stops its timer and marks it free.
void clearSlot(Stack& stack, InboundTransfer& slot);
// Gives the slot back; one whose request is with the handler is aborted
// there instead and freed once the handler is done.
void releaseSlot(Stack& stack, InboundTransfer& slot);
void removePending(Stack& stack, int index);
// Every slot free, nothing pending, no slot timer.
void clearInboundSlots(Stack& stack);

} // namespace orb::fieldbus
