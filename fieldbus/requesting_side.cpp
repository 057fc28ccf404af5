/*
 * Runs the requesting side of segmented transfers on one active node, alongside its own copy of
 * the outbound request queue and manager. The manager hands a request over through the bus
 * master's out fields, and transferStep turns it into an OutboundTransfer. buildOutboundTelegram
 * writes one request segment, answer poll or end telegram per call; outboundTransmitted and
 * outboundAnswer advance the phase, and responseListener times out a missing answer. complete
 * moves the outcome back into the master's fields and sets Finished for the manager. A confirmed
 * transfer normally runs SendingRequest, FetchingAnswer, EndDue and Idle; an unconfirmed one ends
 * after LastUnconfirmedLeaving.
 */
#include "fieldbus/requesting_side.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "fieldbus/scheduler.h"
#include "fieldbus/soft_timers.h"
#include "fieldbus/stack.h"

namespace orb::fieldbus {
namespace {

// Room left in a node's telegram buffer after the bus header; each telegram's writer is bounded by
// it.
constexpr int kMaxTelegramData = kTelegramBuffer - kTelegramHeader;
// The largest request whose transferred bytes fit the one-byte segment numbers.
constexpr int kMaxRequestLength = kMaxSegments * kSegmentData - 1 - kLengthPrefix;

// An entry's withReply becomes outFlags as it is, which starts its transfer.
namespace WithReply {
// An unconfirmed transfer gets no acknowledgements or answer: each segment follows as soon as the
// previous one has left.
constexpr uint8_t No = OutFlag::Unconfirmed;
constexpr uint8_t Yes = OutFlag::Confirmed;
} // namespace WithReply

void transferStep(Stack& stack);
void outboundRequestManager(Stack& stack);

// Allocated with malloc so the record can go out with an event and be freed with free by whoever
// holds it last.
ParameterRecord* newRecord()
{
    void* memory = std::malloc(sizeof(ParameterRecord));
    return memory ? new (memory) ParameterRecord{} : nullptr;
}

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

// Only what is still attached to the entry is freed; parts the manager has taken are null by then.
void freeEntry(OutboundRequest* entry)
{
    std::free(entry->requestBytes);
    freeRecord(entry->replyRecord);
    delete entry;
}

// Stops exchanging segments. A confirmed transfer is closed with an end
// telegram unless the server ends it; an unconfirmed one has nothing to close.
void endExchange(Stack& stack)
{
    // complete moves a successful answer out first and nulls the pointer, so only answer bytes
    // that never reached the master are freed here.
    auto& transfer = stack.outbound.transfer;
    freeBuffer(transfer.answerBytes);
    transfer.answerLength = 0;
    transfer.phase = transfer.unconfirmed ? Phase::Idle : Phase::EndDue;
}

// Hands the outcome to the manager; a successful answer goes with it.
void complete(Stack& stack, int16_t code)
{
    auto& transfer = stack.outbound.transfer;
    BusMaster& m = busMaster(stack);
    freeBuffer(m.outAnswer);
    m.outAnswerLength = 0;
    // Ownership of a confirmed, successful answer moves to the master; transferStep frees it once
    // the manager has cleared outFlags.
    if (!transfer.unconfirmed && code == 0) {
        m.outAnswer = transfer.answerBytes;
        m.outAnswerLength = transfer.answerLength;
        transfer.answerBytes = nullptr;
    }
    m.outFlags |= code != 0 ? OutFlag::Failed : OutFlag::Success;
    m.outResult = code;
    m.outFlags |= OutFlag::HasResult | OutFlag::Finished;
    transfer.result = code;
    // For a confirmed transfer, endExchange sets EndDue, so even a failed one is closed with an
    // end telegram unless fail overrides the phase.
    endExchange(stack);
}

// The telegram did not leave, or its answer did not come: no end telegram
// follows, the server's slot times out.
void fail(Stack& stack)
{
    // Only phases waiting on a telegram or its answer report NoAnswer. Setting Idle afterwards
    // overrides the EndDue that complete chose, so no end telegram is sent.
    auto& transfer = stack.outbound.transfer;
    switch (transfer.phase) {
    case Phase::SendingRequest:
    case Phase::LastUnconfirmedLeaving:
    case Phase::FetchingAnswer:
        complete(stack, TransferError::NoAnswer);
        break;
    default:
        break;
    }
    transfer.phase = Phase::Idle;
}

void responseListener(Stack& stack, StackEvent& event)
{
    auto& activeNode = stack.outbound.activeNode;
    auto& responseTimer = stack.outbound.responseTimer;
    switch (event.code) {
    case EventCode::ListenerAdded:
        // Each time the listener is added, a new answer timer starts; outboundTransmitted re-adds
        // it after every telegram that expects an answer.
        responseTimer = startTimer(stack, static_cast<int32_t>(kResponseTimeoutMs));
        break;
    case EventCode::TimerExpired:
        // Expiries of other timers pass through; the event is consumed only for this one.
        if (responseTimer == 0 || event.param != responseTimer)
            break;
        stopTimer(stack, responseTimer);
        responseTimer = 0;
        consumeEvent(event);
        removeListener(stack, responseListener);
        // fail reports NoAnswer if the transfer was waiting, and the node is then set back to
        // Ready.
        fail(stack);
        if (activeNode)
            activeNode->state = NodeState::Ready;
        break;
    case EventCode::ListenerRemoved:
        stopTimer(stack, responseTimer);
        responseTimer = 0;
        break;
    default:
        break;
    }
}

// takeAnswer lets error telegrams through only with length 2; the code is that big-endian 16-bit
// value.
int16_t errorCode(const uint8_t* data, int n)
{
    ByteReader in(data, n);
    return static_cast<int16_t>(in.u16be());
}

// One answer segment (phase 3) with the answer bit set.
void storeAnswerSegment(Stack& stack, const TransferHeader& h, const uint8_t* data)
{
    auto& transfer = stack.outbound.transfer;
    int n = h.length;
    // The first answer segment starts with the big-endian total answer length, then data. A buffer
    // of exactly that size is allocated, and later segments must fall inside it.
    if (h.segment == 1) {
        if (n > 0) {
            ByteReader prefix(data, n);
            uint16_t total = prefix.u16be();
            if (!prefix.ok()) {
                complete(stack, TransferError::Undecodable);
                return;
            }
            freeBuffer(transfer.answerBytes); // a repeated first segment starts over
            transfer.answerLength = 0;
            if (total != 0) {
                transfer.answerBytes = static_cast<uint8_t*>(std::calloc(total, 1));
                if (!transfer.answerBytes) {
                    complete(stack, TransferError::NoMemory);
                    return;
                }
            }
            transfer.answerLength = total;
            int count = n - kLengthPrefix;
            // With an announced total of 0, no buffer is allocated, so any data after the prefix
            // in the first segment counts as too much.
            if (count > transfer.answerLength) {
                complete(stack, TransferError::Undecodable);
                return;
            }
            if (count > 0)
                std::memcpy(transfer.answerBytes, data + kLengthPrefix, static_cast<size_t>(count));
        }
        transfer.segment = 1;
    } else if (n > 0) {
        int offset = recordOffset(h.segment);
        // A later segment with no first one, or one that would write past the announced total,
        // ends the transfer as undecodable.
        if (!transfer.answerBytes || offset + n > transfer.answerLength) {
            complete(stack, TransferError::Undecodable);
            return;
        }
        std::memcpy(transfer.answerBytes + offset, data, static_cast<size_t>(n));
    }
    // The answer is complete when the segment number reaches the segment count for the announced
    // length plus its prefix; otherwise the next segment is polled for.
    if (h.segment == segmentCount(transfer.answerLength + kLengthPrefix))
        complete(stack, 0);
    else
        ++transfer.segment;
}

// Checks the telegram in the node's buffer against the transfer and, if it
// is the awaited answer, processes it. False when it is not ours.
bool takeAnswer(Stack& stack, BusNode* node)
{
    auto& transfer = stack.outbound.transfer;
    TransferHeader h;
    // Filters in order: a readable transfer header, a confirmed transfer, a nonzero segment, error
    // telegrams of exactly two data bytes, and this transfer's peer and service.
    if (!readTransferHeader(node->data, node->dataLength, h))
        return false;
    const uint8_t* data = node->data + kTransferHeader;
    if (transfer.unconfirmed || h.segment == 0)
        return false;
    if (h.has(TransferFlag::Error) && h.length != 2)
        return false;
    if (node->source != transfer.object || h.service != transfer.service)
        return false;
    // The server assigns the transfer number in its first reply, so segment 1 matches on its
    // number alone, while later segments must also carry that transfer number.
    bool expected = h.segment == transfer.segment && (h.segment == 1 || h.transferNumber == transfer.transferNumber);

    switch (transfer.phase) {
    case Phase::SendingRequest: // acknowledgement of a request segment
        if (!expected)
            return false;
        if (h.has(TransferFlag::Error)) {
            complete(stack, errorCode(data, h.length));
        } else {
            // Confirmed request segments advance only here, on acknowledgement; unconfirmed ones
            // advance in outboundTransmitted.
            transfer.transferNumber = h.transferNumber;
            ++transfer.segment;
        }
        break;
    case Phase::FetchingAnswer:
        // The answer to the last request segment counts answer segments from 1.
        if (!expected && h.segment != 1)
            return false;
        if (h.has(TransferFlag::Error)) {
            complete(stack, errorCode(data, h.length));
            break;
        }
        transfer.transferNumber = h.transferNumber;
        if (!h.has(TransferFlag::Answer)) {
            // Busy: ask for the first answer segment again, up to a limit.
            if (transfer.busyPolls < kMaxBusyPolls) {
                ++transfer.busyPolls;
                transfer.segment = 1;
            } else {
                complete(stack, TransferError::Busy);
            }
            break;
        }
        storeAnswerSegment(stack, h, data);
        break;
    case Phase::EndDue:
        if (!expected)
            return false;
        break;
    default:
        return false;
    }
    // complete may have just set EndDue; an answer that already carries End makes that end
    // telegram unnecessary.
    if (transfer.phase == Phase::EndDue && h.has(TransferFlag::End))
        transfer.phase = Phase::Idle; // the server has ended it already
    return true;
}

// Runs every pass and before the node asks for a telegram: starts the
// request the manager handed over, or stops the transfer it aborted.
void transferStep(Stack& stack)
{
    auto& transfer = stack.outbound.transfer;
    BusMaster& m = busMaster(stack);
    const uint8_t flags = m.outFlags;
    if (flags == 0) {
        freeBuffer(m.outAnswer); // the manager has decoded it
        m.outAnswerLength = 0;
        return;
    }
    // Only a hand-over sets Unconfirmed or Confirmed; without either, there is no request to run.
    if (!(flags & (OutFlag::Unconfirmed | OutFlag::Confirmed)))
        return;
    const bool abort = (flags & OutFlag::Abort) != 0;
    switch (transfer.phase) {
    case Phase::SendingRequest:
    case Phase::FetchingAnswer:
        if (!abort)
            return;
        // An abort stops exchanging segments. A confirmed transfer still owes its end telegram,
        // and Finished is set only after it has left and the phase is back to Idle.
        endExchange(stack);
        if (transfer.phase == Phase::EndDue)
            return; // finished once the end telegram has left
        [[fallthrough]];
    case Phase::Idle:
        if (abort) {
            m.outFlags |= OutFlag::Finished;
        } else if (flags == OutFlag::Unconfirmed || flags == OutFlag::Confirmed) {
            freeBuffer(m.outAnswer);
            m.outAnswerLength = 0;
            // The reset drops the previous transfer number and busy-poll count; the request bytes
            // stay owned by the master.
            transfer = OutboundTransfer{};
            transfer.service = m.outService;
            transfer.object = m.outObject;
            transfer.requestBytes = m.outData;
            transfer.requestLength = m.outDataLength;
            transfer.segment = 1;
            transfer.unconfirmed = flags == OutFlag::Unconfirmed ? 1 : 0;
            transfer.phase = Phase::SendingRequest;
        }
        return;
    default:
        return; // a telegram is still to leave first
    }
}

void outboundRequestManager(Stack& stack)
{
    auto& queueHead = stack.outbound.queueHead;
    auto& queueLength = stack.outbound.queueLength;
    auto& currentId = stack.outbound.currentId;
    auto& cancelled = stack.outbound.cancelled;
    auto& currentReply = stack.outbound.currentReply;
    auto& handedOver = stack.outbound.handedOver;
    BusMaster& m = busMaster(stack);
    // Same hand-over as the queue module: outFlags move from zero to the entry's withReply, which
    // transferStep then starts.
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
    // Finished comes from complete or from an abort; the reply is filled and posted only when the
    // request was not cancelled.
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
    // Requests the abort again each pass until transferStep reports Finished.
    if (cancelled)
        m.outFlags |= OutFlag::Abort;
}

void writeRequestData(Stack& stack, ByteWriter& out, int n)
{
    auto& transfer = stack.outbound.transfer;
    // The first segment carries the big-endian request length before the data, so it holds
    // kLengthPrefix fewer request bytes. Later segments copy from the offset for their number.
    if (transfer.segment == 1) {
        if (n == 0)
            return;
        out.u16be(transfer.requestLength);
        for (int i = 0; i < n - kLengthPrefix; ++i)
            out.u8(transfer.requestBytes[i]);
        return;
    }
    int offset = recordOffset(transfer.segment);
    for (int i = 0; i < n; ++i)
        out.u8(transfer.requestBytes[offset + i]);
}

} // namespace

uint32_t queueRequest(Stack& stack, int32_t priority, bool withReply, const ParameterRecord& record)
{
    auto& queueHead = stack.outbound.queueHead;
    auto& queueLength = stack.outbound.queueLength;
    auto& requestCounter = stack.outbound.requestCounter;
    // Returns 0 when the queue is full, memory runs out, or encoding fails or exceeds
    // kMaxRequestLength.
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
    // Skips 0 on wrap-around: after 4294967295, the next id is 1.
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
        // Example: with queued priorities 4, 1, 2, a new 2 goes after the existing 2, and a new 0
        // goes right after the 4.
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
    auto& queueHead = stack.outbound.queueHead;
    auto& queueLength = stack.outbound.queueLength;
    auto& currentId = stack.outbound.currentId;
    auto& cancelled = stack.outbound.cancelled;
    // Only 0 is refused; an unknown id, or one already finished, still returns 1.
    if (id == 0)
        return 0;
    // The request in transfer is no longer queued; the flag makes the manager abort it and discard
    // its reply.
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
    auto& queueHead = stack.outbound.queueHead;
    auto& queueLength = stack.outbound.queueLength;
    auto& requestCounter = stack.outbound.requestCounter;
    auto& currentId = stack.outbound.currentId;
    auto& cancelled = stack.outbound.cancelled;
    auto& currentReply = stack.outbound.currentReply;
    auto& handedOver = stack.outbound.handedOver;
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

void activateOutbound(Stack& stack, BusNode* node)
{
    auto& activeNode = stack.outbound.activeNode;
    auto& lastPeer = stack.outbound.lastPeer;
    // Only one node is active at a time; a second activation is ignored until the first is
    // deactivated.
    if (!node || activeNode)
        return;
    lastPeer = 0;
    activeNode = node;
    BusMaster& m = busMaster(stack);
    freeBuffer(m.outAnswer);
    m.outAnswerLength = 0;
    // The transfer is idle: deactivation cleared it, or it never ran.
    removeTask(stack, 0, transferStep);
    addTask(stack, 0, transferStep);
}

void deactivateOutbound(Stack& stack, BusNode* node)
{
    auto& transfer = stack.outbound.transfer;
    auto& activeNode = stack.outbound.activeNode;
    auto& lastPeer = stack.outbound.lastPeer;
    // Stops the answer timer and the transfer task and resets the transfer; of the master's out
    // fields, only the answer is cleared.
    if (!node || node != activeNode)
        return;
    activeNode = nullptr;
    lastPeer = 0;
    removeListenerAnnounced(stack, responseListener);
    removeTask(stack, 0, transferStep);
    freeBuffer(transfer.answerBytes);
    transfer = OutboundTransfer{};
    BusMaster& m = busMaster(stack);
    freeBuffer(m.outAnswer);
    m.outAnswerLength = 0;
}

int buildOutboundTelegram(Stack& stack, BusNode* node)
{
    auto& transfer = stack.outbound.transfer;
    auto& activeNode = stack.outbound.activeNode;
    auto& lastPeer = stack.outbound.lastPeer;
    if (!activeNode || node != activeNode || !node->data)
        return 0;
    if (transfer.phase == Phase::Idle)
        transferStep(stack); // a request handed over this pass leaves at once

    TransferHeader h;
    h.service = transfer.service;
    h.transferNumber = transfer.transferNumber;
    h.segment = static_cast<uint8_t>(transfer.segment);
    uint8_t flags = 0;
    int n = 0;
    switch (transfer.phase) {
    case Phase::SendingRequest: {
        // The segment count and the last segment's remainder come from transferredBytes of the
        // request length.
        int total = transferredBytes(transfer.requestLength);
        if (transfer.unconfirmed)
            flags |= TransferFlag::Unconfirmed;
        if (transfer.segment == segmentCount(total)) {
            n = total % kSegmentData;
            flags |= TransferFlag::Last;
            if (!transfer.unconfirmed)
                flags |= TransferFlag::Answer;
        } else {
            n = kSegmentData;
        }
        // Queued requests fit 255 segments; anything else is not ours to send.
        int end = transfer.segment == 1 ? n - kLengthPrefix : recordOffset(transfer.segment) + n;
        if (transfer.segment > kMaxSegments || end > transfer.requestLength
            || (end > 0 && !transfer.requestBytes)) {
            // fail completes with NoAnswer, since SendingRequest is one of its reporting phases,
            // and drops to Idle.
            fail(stack);
            return 0;
        }
        // The phase moves on while the last segment is built, before it has left;
        // outboundTransmitted completes an unconfirmed transfer from LastUnconfirmedLeaving.
        if (flags & TransferFlag::Last)
            transfer.phase = transfer.unconfirmed ? Phase::LastUnconfirmedLeaving : Phase::FetchingAnswer;
        break;
    }
    // An answer poll carries no data; its segment number names the answer segment wanted.
    case Phase::FetchingAnswer:
        flags = TransferFlag::Answer;
        break;
    case Phase::EndDue:
        flags = TransferFlag::End;
        break;
    default:
        return 0; // idle, or the last unconfirmed segment is still leaving
    }
    // Unconfirmed segments and the end telegram get no answer. Everything else is sent as a
    // confirmed command and marks the node to expect one.
    bool answered = !(flags & (TransferFlag::Unconfirmed | TransferFlag::End));
    h.command = static_cast<uint8_t>(
        (answered ? CommandClass::TransferConfirmed : CommandClass::TransferUnconfirmed) | flags);
    h.length = static_cast<uint8_t>(n);
    ByteWriter out(node->data, kMaxTelegramData);
    writeTransferHeader(out, h);
    if (n > 0)
        writeRequestData(stack, out, n);
    node->dataLength = static_cast<uint16_t>(out.length());
    node->destination = transfer.object;
    node->answerExpected = answered ? 1 : 0;
    // lastPeer lets outboundAnswer ignore telegrams from any other station.
    lastPeer = transfer.object;
    return 1;
}

void outboundTransmitted(Stack& stack, BusNode* node, int sent)
{
    auto& transfer = stack.outbound.transfer;
    auto& activeNode = stack.outbound.activeNode;
    if (!node || node != activeNode)
        return;
    if (!sent) {
        fail(stack);
        return;
    }
    switch (transfer.phase) {
    case Phase::SendingRequest:
        if (transfer.unconfirmed)
            ++transfer.segment; // the next segment follows without waiting
        break;
    case Phase::LastUnconfirmedLeaving:
        complete(stack, 0);
        break;
    case Phase::EndDue: // only a confirmed transfer owes an end telegram
        transfer.phase = Phase::Idle;
        break;
    default:
        break;
    }
    if (node->answerExpected) { // as the telegram was built
        removeListenerAnnounced(stack, responseListener); // never two answer timers
        addListenerAnnounced(stack, responseListener);
    }
}

int outboundAnswer(Stack& stack, BusNode* node)
{
    auto& activeNode = stack.outbound.activeNode;
    auto& lastPeer = stack.outbound.lastPeer;
    if (!node || node != activeNode || node->dataLength == 0)
        return 0;
    // Only a transfer answer from the peer of the last telegram is examined; anything else returns
    // 0.
    if (node->source != lastPeer || (node->data[0] & CommandClass::Mask) != CommandClass::TransferAnswer)
        return 0;
    if (!takeAnswer(stack, node))
        return 0;
    // A consumed answer stops the answer timer; the next telegram that expects an answer restarts
    // it.
    removeListenerAnnounced(stack, responseListener);
    return 1;
}

// Also frees answer bytes that no completion moved to the master.
OutboundState::~OutboundState()
{
    while (queueHead) {
        OutboundRequest* entry = queueHead;
        queueHead = entry->next;
        freeEntry(entry);
    }
    freeRecord(currentReply);
    freeBuffer(transfer.answerBytes);
}

} // namespace orb::fieldbus
