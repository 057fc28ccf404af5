/*
 * Serves segmented transfers that other bus nodes start against this node. serveTransferTelegram
 * parses each telegram, opens or finds an InboundTransfer slot, and stores request segments until
 * the last one, which queues the slot. Queued slots reach the bus master's in* fields one at a
 * time. inboundRequestHandler decodes the request and offers it to listeners as an InboundRequest
 * event, and completionWatcher, a task in list 0 while anything is pending, moves the outcome into
 * the slot and hands over the next. The requester then polls for answer segments, and each reply
 * is written back into the node's buffer.
 */
#include "fieldbus/serving_side.h"

#include <cstdlib>
#include <cstring>

#include "fieldbus/parameter_record.h"
#include "fieldbus/scheduler.h"
#include "fieldbus/stack.h"
#include "fieldbus/transmit_slot.h"

namespace orb::fieldbus {
namespace {

// The room left in the telegram buffer after its header, which is the most the reply writer may
// fill.
constexpr int kMaxReplyData = kTelegramBuffer - kTelegramHeader;

// What goes back to the requester: header and up to one segment of data.
struct Reply {
    TransferHeader header;
    uint8_t data[kSegmentData] = {};
};

void completionWatcher(Stack& stack);
void inboundRequestHandler(Stack& stack);

void freeBuffer(uint8_t*& buffer)
{
    std::free(buffer);
    buffer = nullptr;
}

// Moves ownership of the request bytes from the slot to the master and frees any buffer the master
// still held. The flags set here are the only two that inboundRequestHandler accepts as a new
// request.
void handToHandler(Stack& stack, InboundTransfer& slot)
{
    BusMaster& m = busMaster(stack);
    m.inSource = slot.source;
    m.inDestination = slot.destination;
    m.inService = slot.service;
    m.inDataLength = slot.requestLength;
    std::free(m.inData);
    m.inData = slot.requestBytes;
    slot.requestBytes = nullptr;
    m.inFlags = slot.unconfirmed ? InFlag::Unconfirmed : InFlag::AnswerWanted;
}

void queueSlot(Stack& stack, InboundTransfer& slot)
{
    auto& pending = stack.inbound.pending;
    auto& pendingCount = stack.inbound.pendingCount;
    if (pendingCount >= kInboundSlots)
        return; // cannot happen: every slot fits
    pending[pendingCount++] = &slot;
    // Only the first pending slot is handed over. Later ones wait until completionWatcher finishes
    // the one ahead of them.
    if (pendingCount != 1)
        return;
    handToHandler(stack, slot);
    // Removing first keeps a single watcher entry, since FnList::append adds duplicates.
    removeTask(stack, 0, completionWatcher);
    addTask(stack, 0, completionWatcher);
    // Runs at once so that a request finishing now is already complete when storeSegment builds
    // its reply.
    inboundRequestHandler(stack);
    completionWatcher(stack);
}

void inboundRequestHandler(Stack& stack)
{
    BusMaster& m = busMaster(stack);
    uint8_t flags = m.inFlags;
    // No current request: any leftover answer is dropped.
    if (flags == 0) {
        freeBuffer(m.inAnswer);
        m.inAnswerLength = 0;
        return;
    }
    if (flags & InFlag::Abort) {
        m.inFlags = static_cast<uint8_t>((flags & ~InFlag::Handling) | InFlag::Done);
        freeBuffer(m.inAnswer);
        m.inAnswerLength = 0;
        return;
    }
    // Any other mix of flags means the current request is already being handled or is done, so it
    // is left alone.
    if (flags != InFlag::Unconfirmed && flags != InFlag::AnswerWanted)
        return;
    freeBuffer(m.inAnswer);
    m.inAnswerLength = 0;
    ParameterRecord record;
    record.object = static_cast<int16_t>(m.inSource);
    record.service = static_cast<int16_t>(m.inService);
    record.status = 0;
    // The request bytes are freed whether or not decoding worked. A negative result marks the
    // transfer Undecodable and done.
    int decoded = decode(record, m.inData, m.inDataLength);
    freeBuffer(m.inData);
    m.inDataLength = 0;
    if (decoded < 0) {
        m.inError = TransferError::Undecodable;
        m.inFlags |= InFlag::Error | InFlag::Done;
        freeLists(record);
        return;
    }
    m.inFlags |= InFlag::Handling;
    StackEvent event{};
    event.code = EventCode::InboundRequest;
    // param points at a record on this frame, valid only while offerEvent runs, so listeners must
    // not keep it.
    event.param = reinterpret_cast<intptr_t>(&record);
    event.priority = 1;
    event.extra = m.inDestination;
    offerEvent(stack, event);
    // Listeners never answer with data: the requester always learns -8.
    m.inError = TransferError::NotAnswered;
    m.inFlags = static_cast<uint8_t>((m.inFlags & ~InFlag::Handling) | InFlag::Error | InFlag::Done);
    freeLists(record);
}

void completionWatcher(Stack& stack)
{
    auto& pending = stack.inbound.pending;
    auto& pendingCount = stack.inbound.pendingCount;
    BusMaster& m = busMaster(stack);
    if (pendingCount == 0) {
        removeTask(stack, 0, completionWatcher);
        return;
    }
    // Waits until the handler has marked the request Done.
    if (!(m.inFlags & InFlag::Done))
        return;
    InboundTransfer& slot = *pending[0];
    removePending(stack, 0);
    freeBuffer(m.inData);
    m.inDataLength = 0;
    // An aborted or unconfirmed transfer has no answer to keep, so its slot is cleared.
    if (m.inFlags & (InFlag::Abort | InFlag::Unconfirmed)) {
        clearSlot(stack, slot);
    } else {
        slot.phase = SlotPhase::AnswerReady;
        // On error only the code is kept. Otherwise the answer buffer moves to the slot, or is
        // freed when it is empty.
        if (m.inFlags & InFlag::Error) {
            slot.error = m.inError;
        } else {
            slot.error = 0;
            slot.answerLength = m.inAnswerLength;
            if (slot.answerLength != 0) {
                std::free(slot.answerBytes);
                slot.answerBytes = m.inAnswer;
                m.inAnswer = nullptr;
            } else {
                freeBuffer(m.inAnswer);
            }
            m.inAnswerLength = 0;
        }
    }
    // Zero tells inboundRequestHandler there is no current request until the next handover.
    m.inFlags = 0;
    if (pendingCount == 0)
        removeTask(stack, 0, completionWatcher);
    else
        handToHandler(stack, *pending[0]);
}

void errorReply(Reply& reply, uint8_t flags, int16_t code)
{
    reply.header.command = flags;
    reply.header.length = 2;
    // The error code travels as two big-endian data bytes.
    ByteWriter(reply.data, sizeof reply.data).u16be(static_cast<uint16_t>(code));
}

void acknowledge(const InboundTransfer& slot, Reply& reply)
{
    reply.header.transferNumber = slot.transferNumber;
    reply.header.command = 0;
    reply.header.length = 0;
}

// The answer to a request for answer segment `asked` of a complete slot.
void answerSegment(InboundTransfer& slot, uint8_t asked, Reply& reply)
{
    reply.header.transferNumber = slot.transferNumber;
    reply.header.segment = asked;
    // The request is not finished yet, so an empty answer tells the requester to ask again.
    if (slot.phase == SlotPhase::Queued) {
        reply.header.command = 0; // busy: the requester polls again
        reply.header.length = 0;
        return;
    }
    if (slot.error != 0) {
        errorReply(reply, TransferFlag::Last | TransferFlag::Answer | TransferFlag::Error | TransferFlag::End,
                   slot.error);
        return;
    }
    int total = transferredBytes(slot.answerLength);
    uint8_t flags = TransferFlag::Answer;
    int n = kSegmentData;
    // The segment equal to segmentCount(total) is the last one and carries total % kSegmentData
    // bytes. Earlier segments are full and advance slot.segment.
    if (asked == segmentCount(total)) {
        n = total % kSegmentData;
        flags |= TransferFlag::Last | TransferFlag::End;
    } else {
        ++slot.segment;
    }
    int copied = 0;
    int from = 0;
    // The first segment opens with a kLengthPrefix-byte big-endian answer length, followed by
    // answer bytes from offset 0. Later segments start at recordOffset(asked).
    if (asked == 1) {
        if (slot.answerLength != 0 && n >= kLengthPrefix) {
            ByteWriter(reply.data, sizeof reply.data).u16be(static_cast<uint16_t>(slot.answerLength));
            copied = kLengthPrefix;
        }
    } else {
        from = recordOffset(asked);
    }
    int count = n - copied;
    if (count > 0) {
        // A request for bytes outside the answer ends the transfer with NoSlot.
        if (!slot.answerBytes || from < 0 || from + count > slot.answerLength) {
            errorReply(reply, TransferFlag::Error | TransferFlag::End, TransferError::NoSlot);
            return;
        }
        std::memcpy(reply.data + copied, slot.answerBytes + from, static_cast<size_t>(count));
    }
    reply.header.command = flags;
    reply.header.length = static_cast<uint8_t>(n);
}

// Stores one request segment of a slot in phase 0 and builds the reply.
void storeSegment(Stack& stack, InboundTransfer& slot, const TransferHeader& in, const uint8_t* data, Reply& reply)
{
    int n = in.length;
    // The first segment opens with the announced total length, which sizes the request buffer.
    if (in.segment == 1) {
        slot.requestLength = 0;
        if (n > 0) {
            ByteReader prefix(data, n);
            uint16_t announced = prefix.u16be();
            if (!prefix.ok()) {
                errorReply(reply, TransferFlag::Error | TransferFlag::End, TransferError::NoSlot);
                return;
            }
            if (announced != 0) {
                // Zeroed, so a request that ends early never hands over stale memory.
                slot.requestBytes = static_cast<uint8_t*>(std::calloc(announced, 1));
                if (!slot.requestBytes) {
                    errorReply(reply, TransferFlag::Last | TransferFlag::Error | TransferFlag::End,
                               TransferError::Undecodable);
                    return;
                }
            }
            slot.requestLength = announced;
            int count = n - kLengthPrefix;
            // More data in the first segment than was announced ends the transfer with NoSlot.
            if (count > slot.requestLength) {
                errorReply(reply, TransferFlag::Error | TransferFlag::End, TransferError::NoSlot);
                return;
            }
            if (count > 0)
                std::memcpy(slot.requestBytes, data + kLengthPrefix, static_cast<size_t>(count));
        }
    } else if (n > 0) {
        int offset = recordOffset(in.segment);
        // Later segments go to recordOffset(segment) and must fit within the announced length.
        if (!slot.requestBytes || offset + n > slot.requestLength) {
            errorReply(reply, TransferFlag::Error | TransferFlag::End, TransferError::NoSlot);
            return;
        }
        std::memcpy(slot.requestBytes + offset, data, static_cast<size_t>(n));
    }
    acknowledge(slot, reply);
    // The last segment queues the request. If the requester also set Answer on a numbered
    // transfer, the first answer segment replaces the acknowledge, and it reads as busy while the
    // request is still queued.
    if (in.has(TransferFlag::Last)) {
        slot.phase = SlotPhase::Queued;
        slot.segment = 1;
        queueSlot(stack, slot);
        if (in.has(TransferFlag::Answer) && slot.transferNumber != 0)
            answerSegment(slot, 1, reply);
    } else {
        ++slot.segment;
    }
}

void sendNothing(Stack& stack, BusNode* node)
{
    node->dataLength = 0;
    sendReply(stack, node);
}

} // namespace

void serveTransferTelegram(Stack& stack, BusNode* node)
{
    TransferHeader in;
    if (!readTransferHeader(node->data, node->dataLength, in)) {
        sendNothing(stack, node); // too short, or data beyond the telegram: not ours to guess
        return;
    }
    const uint8_t* data = node->data + kTransferHeader;
    bool unconfirmed = in.has(TransferFlag::Unconfirmed);

    InboundTransfer* slot = nullptr;
    int16_t error = 0;
    // Transfer number 0 with segment 1 opens a new transfer. Anything else must match a slot
    // already held.
    if (in.transferNumber == 0 && in.segment == 1) {
        slot = takeFreeSlot(stack, node, in);
        if (!slot)
            error = TransferError::Busy;
    } else {
        slot = findSlot(stack, node, in);
        if (!slot)
            error = TransferError::NoSlot;
    }

    // The requester ends the transfer: its slot, if any, is released and no data goes back.
    if (in.has(TransferFlag::End)) {
        if (slot)
            releaseSlot(stack, *slot);
        sendNothing(stack, node);
        return;
    }

    Reply reply;
    reply.header = in;
    if (error != 0)
        errorReply(reply, TransferFlag::Error | TransferFlag::End, error);
    else if (slot->phase == SlotPhase::Receiving)
        storeSegment(stack, *slot, in, data, reply);
    else
        answerSegment(*slot, in.segment, reply);

    // Only numbered slots are released or timed here. A reply carrying End releases the slot.
    // Otherwise the timer restarts, except on the last segment of an unconfirmed transfer, whose
    // slot completionWatcher clears.
    if (slot && slot->transferNumber != 0) {
        if (reply.header.has(TransferFlag::End))
            releaseSlot(stack, *slot); // also unconfirmed: nobody else would free it
        else if (!unconfirmed || !in.has(TransferFlag::Last))
            restartSlotTimer(stack, *slot);
    }
    // Unconfirmed telegrams get an empty reply, although their slot was updated above.
    if (unconfirmed) {
        sendNothing(stack, node);
        return;
    }

    // The command byte combines the TransferAnswer class with the reply header's flags.
    reply.header.command = static_cast<uint8_t>(CommandClass::TransferAnswer | reply.header.flags());
    ByteWriter out(node->data, kMaxReplyData);
    writeTransferHeader(out, reply.header);
    for (int i = 0; i < reply.header.length; ++i)
        out.u8(reply.data[i]);
    node->dataLength = static_cast<uint16_t>(out.length());
    // The reply goes back to the node that asked.
    node->destination = node->source;
    sendReply(stack, node);
}

void resetInboundSlots(Stack& stack)
{
    // Clears every slot and the master's in* state and stops the watcher, so no request survives
    // the reset.
    clearInboundSlots(stack);
    removeTask(stack, 0, completionWatcher);
    BusMaster& m = busMaster(stack);
    freeBuffer(m.inData);
    m.inDataLength = 0;
    freeBuffer(m.inAnswer);
    m.inAnswerLength = 0;
    m.inFlags = 0;
}

void initInboundHandler(Stack& stack)
{
    BusMaster& m = busMaster(stack);
    // A request left midway is marked failed and done, so completionWatcher can finish it.
    if (m.inFlags != 0)
        m.inFlags = static_cast<uint8_t>((m.inFlags & ~InFlag::Handling) | InFlag::Error | InFlag::Done);
    // Removing and then adding keeps exactly one handler entry in task list 0 across repeated
    // calls.
    removeTask(stack, 0, inboundRequestHandler);
    addTask(stack, 0, inboundRequestHandler);
}

} // namespace orb::fieldbus
