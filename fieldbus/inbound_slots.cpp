/*
 * Manages the three inbound transfer slots. takeFreeSlot numbers a free slot for a first segment,
 * and findSlot matches later telegrams to their slot. While a slot runs, it has its own 90 s soft
 * timer. A single listener, added with the first running slot timer and removed when none is left,
 * releases a slot whose timer expires. Complete requests wait in pending, where the first one is
 * with the handler; releasing that one only raises the Abort flag, and the handler's completion
 * path frees it.
 */
#include "fieldbus/inbound_slots.h"

#include <cstdlib>

#include "fieldbus/scheduler.h"
#include "fieldbus/soft_timers.h"
#include "fieldbus/stack.h"

namespace orb::fieldbus {
namespace {

constexpr uint16_t kLastTransferNumber = 65535;

void freeBuffer(uint8_t*& buffer)
{
    std::free(buffer);
    buffer = nullptr;
}

void slotTimerListener(Stack& stack, StackEvent& event);

void stopSlotTimer(Stack& stack, InboundTransfer& slot)
{
    // Counts the slots with a live timer; the listener stays while any remain, and the count is
    // kept from going below 0.
    auto& slotTimersRunning = stack.inbound.slotTimersRunning;
    if (slot.timer == 0)
        return;
    stopTimer(stack, slot.timer);
    slot.timer = 0;
    if (--slotTimersRunning <= 0) {
        slotTimersRunning = 0;
        removeListener(stack, slotTimerListener);
    }
}

int pendingIndex(Stack& stack, const InboundTransfer* slot)
{
    auto& pending = stack.inbound.pending;
    auto& pendingCount = stack.inbound.pendingCount;
    for (int i = 0; i < pendingCount; ++i)
        if (pending[i] == slot)
            return i;
    // -1 when the slot is not in pending.
    return -1;
}

void slotTimerListener(Stack& stack, StackEvent& event)
{
    auto& slots = stack.inbound.transfers;
    if (event.code != EventCode::TimerExpired)
        return;
    for (InboundTransfer& slot : slots) {
        // Takes only the expiry of a timer owned by a slot in use, and consumes it; other timer
        // events pass on to other listeners.
        if (slot.transferNumber != 0 && slot.timer != 0 && event.param == slot.timer) {
            // The requester vanished: give the slot back.
            releaseSlot(stack, slot);
            consumeEvent(event);
            return;
        }
    }
}

} // namespace

void restartSlotTimer(Stack& stack, InboundTransfer& slot)
{
    auto& slotTimersRunning = stack.inbound.slotTimersRunning;
    stopSlotTimer(stack, slot);
    slot.timer = startTimer(stack, static_cast<int32_t>(kInboundSlotTimeoutMs));
    // When no timer can be had, the slot runs without a time-out, and neither the counter nor the
    // listener changes.
    if (slot.timer == 0)
        return;
    // The first running slot timer adds the listener.
    if (slotTimersRunning++ == 0)
        addListener(stack, slotTimerListener);
}

void removePending(Stack& stack, int index)
{
    auto& pending = stack.inbound.pending;
    auto& pendingCount = stack.inbound.pendingCount;
    // Shifts later entries down and keeps their order; index must be below pendingCount. Example:
    // with three pending, removing 1 moves entry 2 to 1 and clears 2.
    for (int i = index; i + 1 < pendingCount; ++i)
        pending[i] = pending[i + 1];
    pending[--pendingCount] = nullptr;
}

void clearSlot(Stack& stack, InboundTransfer& slot)
{
    freeBuffer(slot.requestBytes);
    freeBuffer(slot.answerBytes);
    stopSlotTimer(stack, slot);
    // Back to a default slot with transferNumber 0, which marks it free. pending is not touched
    // here.
    slot = InboundTransfer{};
}

void releaseSlot(Stack& stack, InboundTransfer& slot)
{
    int index = pendingIndex(stack, &slot);
    if (slot.phase == SlotPhase::Queued && index == 0) {
        // Its request is with the handler: the completion watcher frees it.
        busMaster(stack).inFlags |= InFlag::Abort;
        return;
    }
    if (index > 0)
        removePending(stack, index);
    clearSlot(stack, slot);
}

InboundTransfer* takeFreeSlot(Stack& stack, const BusNode* node, const TransferHeader& in)
{
    auto& slots = stack.inbound.transfers;
    auto& transferCounter = stack.inbound.transferCounter;
    for (InboundTransfer& slot : slots) {
        if (slot.transferNumber != 0)
            continue;
        // A free slot is cleared first, so no buffer or timer from earlier use carries over.
        clearSlot(stack, slot);
        slot.source = node->source;
        slot.destination = node->destination;
        slot.service = in.service;
        slot.unconfirmed = in.has(TransferFlag::Unconfirmed) ? 1 : 0;
        slot.segment = 1;
        slot.phase = SlotPhase::Receiving;
        // Numbers run from 1 to 65535 and then wrap to 1, skipping 0, which marks a free slot.
        transferCounter = transferCounter == kLastTransferNumber ? 1 : static_cast<uint16_t>(transferCounter + 1);
        slot.transferNumber = transferCounter;
        return &slot;
    }
    return nullptr;
}

InboundTransfer* findSlot(Stack& stack, const BusNode* node, const TransferHeader& in)
{
    auto& slots = stack.inbound.transfers;
    uint8_t unconfirmed = in.has(TransferFlag::Unconfirmed) ? 1 : 0;
    for (InboundTransfer& slot : slots) {
        if (slot.transferNumber == 0 || slot.unconfirmed != unconfirmed)
            continue;
        // For unconfirmed transfers the transfer number is not compared; they match on addresses,
        // service and expected segment alone.
        if (!unconfirmed && slot.transferNumber != in.transferNumber)
            continue;
        if (slot.source == node->source && slot.destination == node->destination && slot.service == in.service
            && slot.segment == in.segment)
            return &slot;
    }
    return nullptr;
}

void clearInboundSlots(Stack& stack)
{
    auto& slots = stack.inbound.transfers;
    auto& transferCounter = stack.inbound.transferCounter;
    auto& pending = stack.inbound.pending;
    auto& pendingCount = stack.inbound.pendingCount;
    auto& slotTimersRunning = stack.inbound.slotTimersRunning;
    for (InboundTransfer& slot : slots)
        clearSlot(stack, slot);
    for (InboundTransfer*& p : pending)
        p = nullptr;
    pendingCount = 0;
    // Forced to 0 and the listener removed even if none was added. With the counter at 0, the next
    // transfer is numbered 1.
    slotTimersRunning = 0;
    removeListener(stack, slotTimerListener);
    transferCounter = 0;
}

InboundState::~InboundState()
{
    // Frees buffers only; no timer or listener is touched at destruction.
    for (InboundTransfer& slot : transfers) {
        freeBuffer(slot.requestBytes);
        freeBuffer(slot.answerBytes);
    }
}

} // namespace orb::fieldbus
