/*
 * Keeps one stack's outbound requests in a priority-ordered linked list and feeds them, one at a
 * time, to the bus master's out fields. queueRequest encodes the record up front and attaches an
 * empty reply record. The manager task, run every pass, pops the head only while the master's
 * outFlags are zero. Once the transfer marks them Finished, it decodes the answer into that reply
 * record and posts it as an AnswerReady event. cancelRequest either unlinks a waiting entry or
 * flags the one in transfer, which the manager turns into an abort.
 */
#include "fieldbus/request_queue.h"

#include <cstdlib>
#include <new>

#include "fieldbus/scheduler.h"
#include "fieldbus/stack.h"

namespace orb::fieldbus {
namespace {

// The largest request whose transferred bytes fit the one-byte segment numbers.
constexpr int kMaxRequestLength = kMaxSegments * kSegmentData - 1 - kLengthPrefix;

// An entry's withReply becomes outFlags as it is, which starts its transfer.
namespace WithReply {
constexpr uint8_t No = OutFlag::Unconfirmed;
constexpr uint8_t Yes = OutFlag::Confirmed;
} // namespace WithReply

// Placement-new on malloc'd memory, so whoever ends up holding the record can release it with
// free; null when memory runs out.
ParameterRecord* newRecord()
{
    void* memory = std::malloc(sizeof(ParameterRecord));
    return memory ? new (memory) ParameterRecord{} : nullptr;
}

// Takes the pointer by reference and nulls it, so a second call on the same variable does nothing.
void freeRecord(ParameterRecord*& record)
{
    if (!record)
        return;
    freeLists(*record);
    std::free(record);
    record = nullptr;
}

void freeBuffer(uint8_t*& buffer)
{
    std::free(buffer);
    buffer = nullptr;
}

// The manager's flags stay nonzero from handing a request over until it has
// collected the outcome.
bool requestInTransfer(Stack& stack) { return busMaster(stack).outFlags != 0; }

// The manager nulls requestBytes and replyRecord after taking them, so parts already handed over
// are not freed here.
void freeEntry(OutboundRequest* entry)
{
    std::free(entry->requestBytes);
    freeRecord(entry->replyRecord);
    delete entry;
}

void outboundRequestManager(Stack& stack)
{
    auto& queueHead = stack.queue.queueHead;
    auto& queueLength = stack.queue.queueLength;
    auto& currentId = stack.queue.currentId;
    auto& cancelled = stack.queue.cancelled;
    auto& currentReply = stack.queue.currentReply;
    auto& handedOver = stack.queue.handedOver;
    BusMaster& m = busMaster(stack);
    // Idle master: hand over the queue head. Its bytes and reply record move out of the entry
    // before freeEntry, which then frees only the entry itself.
    if (m.outFlags == 0) {
        OutboundRequest* entry = queueHead;
        if (!entry)
            return;
        queueHead = entry->next;
        --queueLength;
        m.outObject = entry->object;
        m.outService = entry->service;
        std::free(m.outData);
        m.outData = entry->requestBytes;
        handedOver = m.outData;
        entry->requestBytes = nullptr;
        m.outDataLength = entry->requestLength;
        m.outFlags = entry->withReply;
        freeRecord(currentReply);
        currentReply = entry->replyRecord;
        entry->replyRecord = nullptr;
        currentId = entry->id;
        freeEntry(entry);
        cancelled = false;
        return;
    }
    // The transfer has its outcome. The request bytes are freed, and unless the request was
    // cancelled, the reply record gets the request's header, the result code and, on success, the
    // decoded answer.
    if (m.outFlags & OutFlag::Finished) {
        freeBuffer(m.outData);
        handedOver = nullptr;
        m.outDataLength = 0;
        ParameterRecord* reply = currentReply;
        currentReply = nullptr;
        if (cancelled || !reply) {
            m.outFlags = 0;
            freeRecord(reply);
        } else {
            reply->requestId = currentId;
            reply->service = static_cast<int16_t>(m.outService);
            reply->object = static_cast<int16_t>(m.outObject);
            reply->status = m.outResult;
            if (reply->status == 0 && decode(*reply, m.outAnswer, m.outAnswerLength) < 0)
                reply->status = TransferError::Undecodable;
            m.outFlags = 0;
            // A failed or undecodable reply carries only its status; its lists are emptied.
            if (reply->status != 0)
                resetLists(*reply);
            StackEvent event{};
            event.code = EventCode::AnswerReady;
            event.param = reinterpret_cast<intptr_t>(reply);
            event.priority = 1;
            // A full queue drops the event; its record must not leak with it.
            if (postEvent(stack, event) != 0)
                freeRecord(reply);
        }
        cancelled = false;
        return;
    }
    if (cancelled)
        m.outFlags |= OutFlag::Abort;
}

} // namespace

uint32_t queueRequest(Stack& stack, int32_t priority, bool withReply, const ParameterRecord& record)
{
    auto& queueHead = stack.queue.queueHead;
    auto& queueLength = stack.queue.queueLength;
    auto& requestCounter = stack.queue.requestCounter;
    // A full queue, failed allocation, or a record that does not encode within kMaxRequestLength
    // returns 0 and leaves the queue unchanged.
    if (queueLength >= kMaxQueuedRequests)
        return 0;
    OutboundRequest* entry = new (std::nothrow) OutboundRequest;
    if (!entry)
        return 0;
    entry->replyRecord = newRecord();
    if (!entry->replyRecord) {
        delete entry;
        return 0;
    }
    // Example: a requestCounter of 4294967295 wraps to 0 on increment, so the id becomes 1.
    uint32_t id = ++requestCounter;
    if (id == 0)
        id = ++requestCounter; // 0 means "not queued" to the callers
    entry->id = id;
    entry->replyRecord->requestId = id;
    entry->priority = priority;
    entry->withReply = withReply ? WithReply::Yes : WithReply::No;
    entry->service = static_cast<uint16_t>(record.service);
    entry->object = static_cast<uint16_t>(record.object);
    uint8_t* bytes = nullptr;
    // encode returns 0 for a record without entries; such a request is queued with no bytes and
    // length 0.
    int length = encode(record, &bytes);
    if (length < 0 || length > kMaxRequestLength) {
        std::free(length > 0 ? bytes : nullptr);
        freeEntry(entry);
        return 0;
    }
    entry->requestBytes = length > 0 ? bytes : nullptr;
    entry->requestLength = static_cast<uint16_t>(length);

    if (!queueHead) {
        queueHead = entry;
    } else {
        // Never ahead of the first entry; equal priorities keep arrival order.
        OutboundRequest* at = queueHead;
        // Lower priority values sort earlier. Example: with queued priorities 5, 1, 3, a new 3
        // walks past 1 and the existing 3 and goes last; a new 0 goes right after the 5.
        while (at->next && at->next->priority <= priority)
            at = at->next;
        entry->next = at->next;
        at->next = entry;
    }
    ++queueLength;
    return id;
}

int cancelRequest(Stack& stack, uint32_t id)
{
    auto& queueHead = stack.queue.queueHead;
    auto& queueLength = stack.queue.queueLength;
    auto& currentId = stack.queue.currentId;
    auto& cancelled = stack.queue.cancelled;
    // Only 0 is refused, since it is never issued as an id. An id that is neither in transfer nor
    // queued still returns 1.
    if (id == 0)
        return 0;
    // The entry in transfer has already left the queue, so it can only be flagged; the manager
    // aborts it and discards its reply.
    if (requestInTransfer(stack) && currentId == id) {
        cancelled = true;
        return 1;
    }
    for (OutboundRequest** link = &queueHead; *link; link = &(*link)->next) {
        OutboundRequest* entry = *link;
        if (entry->id != id)
            continue;
        *link = entry->next;
        --queueLength;
        freeEntry(entry);
        break;
    }
    return 1;
}

void initOutboundManager(Stack& stack)
{
    auto& queueHead = stack.queue.queueHead;
    auto& queueLength = stack.queue.queueLength;
    auto& requestCounter = stack.queue.requestCounter;
    auto& currentId = stack.queue.currentId;
    auto& cancelled = stack.queue.cancelled;
    auto& currentReply = stack.queue.currentReply;
    auto& handedOver = stack.queue.handedOver;
    while (queueHead) {
        OutboundRequest* entry = queueHead;
        queueHead = entry->next;
        freeEntry(entry);
    }
    queueLength = 0;
    currentId = 0;
    requestCounter = 0;
    cancelled = false;
    BusMaster& m = busMaster(stack);
    m.outFlags = 0;
    m.outDataLength = 0;
    // If start-up cleared outData without freeing it, handedOver is the only reference left. If
    // both are equal, freeBuffer below frees the bytes once.
    if (m.outData != handedOver)
        std::free(handedOver);
    handedOver = nullptr;
    freeBuffer(m.outData);
    freeRecord(currentReply);
    // Removing first keeps a repeated start-up from adding the manager task twice.
    removeTask(stack, 0, outboundRequestManager);
    addTask(stack, 0, outboundRequestManager);
}

RequestQueueState::~RequestQueueState()
{
    while (queueHead) {
        OutboundRequest* entry = queueHead;
        queueHead = entry->next;
        freeEntry(entry);
    }
    freeRecord(currentReply);
}

} // namespace orb::fieldbus
