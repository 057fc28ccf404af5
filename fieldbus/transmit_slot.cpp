/*
 * Lets one node at a time own the stack's single transmit slot. transmitStep claims it, writes the
 * destination and the node's own address ahead of the data, hands the telegram to the driver and
 * polls its status on later calls. When the outcome arrives, it stores the result in node->tx and
 * frees the slot. sendReply starts this for a reply.
 */
#include "fieldbus/transmit_slot.h"

#include "fieldbus/stack.h"
#include "platform/byte_writer.h"

namespace orb::fieldbus {
namespace {

constexpr int kMaxDataLength = kTelegramBuffer - kTelegramHeader;

} // namespace

int transmitStep(Stack& stack, BusNode* node)
{
    auto& transmitSlot = stack.transmit.slot;
    TransmitRecord& tx = node->tx;
    if (transmitSlot && transmitSlot != &tx)
        return 0;
    if (!transmitSlot) {
        // This failure returns 1 without taking the slot, so the caller gets the outcome at once.
        if (!tx.buffer || node->dataLength > kMaxDataLength) {
            tx.result = TxResult::Failed; // nothing sound to send
            return 1;
        }
        transmitSlot = &tx;
        ByteWriter out(tx.buffer, kTelegramHeader);
        out.u16be(node->destination);
        out.u16be(node->entry->ownAddress);
        tx.length = static_cast<uint16_t>(node->dataLength + kTelegramHeader);
        tx.handle = -1;
    }
    if (tx.handle < 0) {
        // A refused telegram keeps the slot and is offered again next step.
        tx.handle = sendTelegram(stack, tx.buffer, tx.length);
        return 0;
    }
    switch (transmitStatus(stack, tx.handle)) {
    case TransmitStatus::Sent:
        tx.result = TxResult::Sent;
        break;
    case TransmitStatus::SentOther:
        tx.result = TxResult::SentOther;
        break;
    case TransmitStatus::FailedOther:
    case TransmitStatus::Failed:
        tx.result = TxResult::Failed;
        break;
    // Any other status means the send is still under way, so the slot stays held and the next step
    // polls again.
    default:
        return 0;
    }
    transmitSlot = nullptr;
    return 1;
}

void releaseTransmitSlot(Stack& stack, BusNode* node)
{
    auto& transmitSlot = stack.transmit.slot;
    if (node && transmitSlot == &node->tx)
        transmitSlot = nullptr;
}

void sendReply(Stack& stack, BusNode* node)
{
    if (node->dataLength == 0) {
        finishReply(node);
        return;
    }
    node->replyState = ReplyState::Transmitting;
    if (transmitStep(stack, node))
        finishReply(node);
}

bool transmitSlotTaken(Stack& stack) { return stack.transmit.slot != nullptr; }

void clearTransmitSlot(Stack& stack) { stack.transmit.slot = nullptr; }

} // namespace orb::fieldbus
