// The outbound transfer of the active node: sends the request segments the
// request manager handed over in the master's out fields, polls for the
// answer and completes with a result. Each phase has one handler set.
// Stack thread only.
#pragma once
#include <cstdint>
#include "fieldbus/bus_master.h"
#include "fieldbus/transfer_telegram.h"

namespace orb::fieldbus {

class Stack;

// outFlags: the manager starts a transfer with Unconfirmed or Confirmed and
// collects it once Finished is set; an aborted transfer finishes without a
// result, a completed one with HasResult and Success or Failed.
namespace OutFlag {
constexpr uint8_t Unconfirmed = 0x01; // no acknowledgement, no answer
constexpr uint8_t Confirmed = 0x02;   // the answer is wanted
constexpr uint8_t Abort = 0x04;       // the request in transfer was cancelled
constexpr uint8_t HasResult = 0x10;   // outResult holds the outcome
constexpr uint8_t Finished = 0x20;
constexpr uint8_t Success = 0x40;
constexpr uint8_t Failed = 0x80;      // code in outResult
} // namespace OutFlag

constexpr uint32_t kResponseTimeoutMs = 5000;
constexpr int kMaxBusyPolls = 100;

namespace Phase {
constexpr uint16_t Idle = 0;
constexpr uint16_t SendingRequest = 1;
constexpr uint16_t LastUnconfirmedLeaving = 2; // only while the node transmits it
constexpr uint16_t FetchingAnswer = 3;
constexpr uint16_t EndDue = 4;
constexpr uint16_t Count = 5;
} // namespace Phase

struct OutboundTransfer {
    uint16_t transferNumber = 0;
    uint16_t phase = Phase::Idle;
    uint16_t service = 0;
    uint16_t object = 0;
    const uint8_t* requestBytes = nullptr; // the manager's buffer
    uint16_t requestLength = 0;
    uint8_t* answerBytes = nullptr;        // owned until completion
    uint16_t answerLength = 0;
    uint8_t unconfirmed = 0;
    uint16_t segment = 0;
    int16_t result = 0;
    uint16_t busyPolls = 0;
};

// The outbound transfer of one stack.
struct OutboundState {
    OutboundTransfer transfer;
    BusNode* activeNode = nullptr;
    uint16_t lastPeer = 0;
    int responseTimer = 0;

    OutboundState() = default;
    OutboundState(const OutboundState&) = delete;
    OutboundState& operator=(const OutboundState&) = delete;
    // Frees the answer of a transfer that never completed.
    ~OutboundState();
};

void activateOutbound(Stack& stack, BusNode* node);
void deactivateOutbound(Stack& stack, BusNode* node);
// Fills the node's buffer with the transfer's next telegram; 0 when none is due.
int buildOutboundTelegram(Stack& stack, BusNode* node);
void outboundTransmitted(Stack& stack, BusNode* node, int sent);
// 1 when the telegram in the node's buffer was the awaited answer.
int outboundAnswer(Stack& stack, BusNode* node);

} // namespace orb::fieldbus
