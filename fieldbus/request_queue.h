// The outbound request queue and its manager: requests wait by priority and
// the manager hands one at a time to the outbound transfer through the
// master's out fields, then posts the decoded reply as a -7 event.
// Stack thread only; the reply record goes out with its event.
#pragma once
#include <cstdint>
#include "fieldbus/outbound_transfer.h"
#include "fieldbus/parameter_record.h"

namespace orb::fieldbus {

class Stack;

constexpr int kMaxQueuedRequests = 10;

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

// The request queue of one stack and the manager's view of the request in
// transfer.
struct RequestQueueState {
    OutboundRequest* queueHead = nullptr;
    int queueLength = 0;
    uint32_t requestCounter = 0;
    uint32_t currentId = 0;
    bool cancelled = false; // the manager turns it into OutFlag::Abort
    ParameterRecord* currentReply = nullptr;
    // The request bytes handed over in outData: start-up clears the master
    // without freeing, so the manager remembers what it gave away.
    uint8_t* handedOver = nullptr;

    RequestQueueState() = default;
    RequestQueueState(const RequestQueueState&) = delete;
    RequestQueueState& operator=(const RequestQueueState&) = delete;
    // Frees what a stack that never stopped still holds; the request bytes
    // handed over go with the master.
    ~RequestQueueState();
};

// The request's id, or 0 when the queue is full or the record cannot go.
uint32_t queueRequest(Stack& stack, int32_t priority, bool withReply, const ParameterRecord& record);
int cancelRequest(Stack& stack, uint32_t id);
void initOutboundManager(Stack& stack);

} // namespace orb::fieldbus
