// Requesting side: the outbound request queue and its manager, and the
// outbound transfer that sends request segments, polls for the answer and
// completes with a result (-7 events). Stack thread only.
#pragma once
#include <cstdint>
#include "fieldbus/parameter_record.h"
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
constexpr int kMaxQueuedRequests = 10;
constexpr int kMaxBusyPolls = 100;

namespace Phase {
constexpr uint16_t Idle = 0;
constexpr uint16_t SendingRequest = 1;
constexpr uint16_t LastUnconfirmedLeaving = 2; // only while the node transmits it
constexpr uint16_t FetchingAnswer = 3;
constexpr uint16_t EndDue = 4;
} // namespace Phase

struct OutboundRequest {
    OutboundRequest* next = nullptr;
    uint8_t withReply = 0;
    uint16_t service = 0;
    uint16_t object = 0;
    uint8_t* requestBytes = nullptr; // malloc'd by encode
    uint16_t requestLength = 0;
    ParameterRecord* replyRecord = nullptr; // malloc'd; goes out with the -7 event
    int32_t priority = 0;
    uint32_t id = 0;
};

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

// The requesting side of one stack.
struct OutboundState {
    // Request queue and the manager's view of the request in transfer.
    OutboundRequest* queueHead = nullptr;
    int queueLength = 0;
    uint32_t requestCounter = 0;
    uint32_t currentId = 0;
    bool cancelled = false; // the manager turns it into OutFlag::Abort
    ParameterRecord* currentReply = nullptr;
    // The request bytes handed over in outData: start-up clears the master
    // without freeing, so the manager remembers what it gave away.
    uint8_t* handedOver = nullptr;

    // The outbound transfer of the active node.
    OutboundTransfer transfer;
    BusNode* activeNode = nullptr;
    uint16_t lastPeer = 0;
    int responseTimer = 0;

    OutboundState() = default;
    OutboundState(const OutboundState&) = delete;
    OutboundState& operator=(const OutboundState&) = delete;
    // Frees what a stack that never stopped still holds; the request bytes
    // handed over go with the master.
    ~OutboundState();
};

uint32_t queueRequest(Stack& stack, int32_t priority, bool withReply, const ParameterRecord& record);
int cancelRequest(Stack& stack, uint32_t id);
void initOutboundManager(Stack& stack);
void activateOutbound(Stack& stack, BusNode* node);
void deactivateOutbound(Stack& stack, BusNode* node);
int buildOutboundTelegram(Stack& stack, BusNode* node);
void outboundTransmitted(Stack& stack, BusNode* node, int sent);
int outboundAnswer(Stack& stack, BusNode* node);

} // namespace orb::fieldbus
