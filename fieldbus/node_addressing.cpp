/*
 * Serves the node's life check and addressing telegrams, building each answer in place in the
 * node's data buffer. A life check is answered at once. An identify request is answered after a
 * delay set by a soft timer. Only one identify reply may wait per stack; it is held in
 * identifyPending until the listener sends it or cancelIdentifyReply drops it. An assign request
 * whose identity and serial match sets the node's own address through setOwnAddress, which also
 * hands that address and the group address to the driver.
 */
#include "fieldbus/node_addressing.h"

#include <random>

#include "fieldbus/scheduler.h"
#include "fieldbus/soft_timers.h"
#include "fieldbus/stack.h"
#include "fieldbus/transmit_slot.h"
#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace orb::fieldbus {
namespace {

// The low bit of the command byte tells an assign request from an identify request.
constexpr uint8_t kAssignBit = 0x01;
constexpr uint8_t kAddressTaken = 0xA1;
// Command byte, identity (4), serial (4) and address (2).
constexpr int kAssignRequestLength = 11;
constexpr uint32_t kIdentifyDelaySpreadMs = 100;
// 144 bytes: the node's buffer after the 4-byte header.
constexpr int kMaxDataLength = kTelegramBuffer - kTelegramHeader;

// Spreads the identify replies of nodes that were asked together: each
// answers after its own delay below 100 ms, derived from its serial number.
void identifyDelayListener(Stack& stack, StackEvent& event)
{
    auto& identifyPending = stack.addressing.identifyPending;
    auto& identifyTimer = stack.addressing.identifyTimer;
    switch (event.code) {
    case EventCode::ListenerAdded: {
        uint32_t serial = identifyPending ? identifyPending->entry->serialNumber : 0;
        // Seeded with the node's serial number, so the same node always draws the same delay, from
        // 0 to 99 ms.
        std::minstd_rand random(serial);
        identifyTimer = startTimer(stack, static_cast<int32_t>(random() % kIdentifyDelaySpreadMs));
        if (identifyTimer == 0 && identifyPending) {
            // Without a timer the reply would never leave and the node would
            // stay busy for good: drop this identify, the addressing node asks again.
            finishReply(identifyPending);
            identifyPending = nullptr;
            removeListener(stack, identifyDelayListener);
        }
        break;
    }
    case EventCode::TimerExpired: {
        // Only this listener's own timer counts; other expiries are left for other listeners.
        if (identifyTimer == 0 || event.param != identifyTimer)
            break;
        stopTimer(stack, identifyTimer);
        identifyTimer = 0;
        consumeEvent(event);
        BusNode* node = identifyPending;
        // identifyPending is cleared and the listener removed before the send, so the next
        // identify request can be taken.
        identifyPending = nullptr;
        removeListener(stack, identifyDelayListener);
        if (node)
            sendReply(stack, node);
        break;
    }
    case EventCode::ListenerRemoved:
        stopTimer(stack, identifyTimer);
        identifyTimer = 0;
        break;
    default:
        break;
    }
}

} // namespace

void cancelIdentifyReply(Stack& stack)
{
    auto& identifyPending = stack.addressing.identifyPending;
    // Does not touch the node's reply state; the callers handle that.
    removeListenerAnnounced(stack, identifyDelayListener);
    identifyPending = nullptr;
}

bool serveLifeCheck(Stack& stack, BusNode* node)
{
    // Takes only a one-byte life check from a sender that has an address. The 9-byte answer
    // replaces the request in place and goes back to the sender.
    if (commandClass(node) != CommandClass::LifeCheck || node->source == BusAddress::None || node->dataLength != 1)
        return false;
    ByteWriter out(node->data, kMaxDataLength);
    out.u8(CommandClass::LifeCheckAnswer);
    // The system expects the identity twice here, not identity and serial.
    out.u32be(node->entry->identity);
    out.u32be(node->entry->identity);
    node->dataLength = static_cast<uint16_t>(out.length());
    node->destination = node->source;
    sendReply(stack, node);
    return true;
}

bool serveAddressing(Stack& stack, BusNode* node)
{
    auto& identifyPending = stack.addressing.identifyPending;
    // Addressing telegrams are served only while the node has no own address yet.
    if (commandClass(node) != CommandClass::Addressing || node->source == BusAddress::None || node->dataLength < 1
        || node->entry->ownAddress != BusAddress::None)
        return false;
    ByteReader in(node->data, node->dataLength);
    uint8_t command = in.u8();
    if (!(command & kAssignBit)) {
        // An identify request must be a single byte, and is refused while any identify reply in
        // the stack is still waiting. Its 9-byte answer is sent later by the delay listener, so
        // the node stays busy in the Addressing service until then.
        if (node->dataLength != 1 || identifyPending)
            return false;
        ByteWriter out(node->data, kMaxDataLength);
        out.u8(CommandClass::AddressingAnswer);
        out.u32be(node->entry->identity);
        out.u32be(node->entry->serialNumber);
        node->dataLength = static_cast<uint16_t>(out.length());
        node->destination = node->source;
        identifyPending = node;
        addListenerAnnounced(stack, identifyDelayListener);
        return true;
    }
    // An assign request is, for example, command byte 0x81 followed by identity, serial and a
    // 2-byte address.
    if (node->dataLength != kAssignRequestLength)
        return false;
    uint32_t identity = in.u32be();
    uint32_t serial = in.u32be();
    uint16_t address = in.u16be();
    // A request meant for another node is still taken, so no later service sees it, and its answer
    // has dataLength 0.
    if (in.ok() && identity == node->entry->identity && serial == node->entry->serialNumber) {
        setOwnAddress(stack, node, address);
        node->data[0] = kAddressTaken;
        node->dataLength = 1;
        node->destination = node->source;
    } else {
        node->dataLength = 0; // nothing to answer
    }
    sendReply(stack, node);
    return true;
}

bool identifyReplyPending(Stack& stack, const BusNode* node) { return stack.addressing.identifyPending == node; }

void setOwnAddress(Stack& stack, BusNode* node, uint16_t address)
{
    auto& master = stack.nodes.master;
    auto& nodeTable = stack.nodes.nodeTable;
    // With no node table, as before startNodeLayer or after stopNodeLayer, nothing changes and the
    // driver is not called.
    if (!node || !nodeTable)
        return;
    const int line = 0; // one line in this system
    // Only a node that is in the table gets the address; for any other node the call does nothing.
    for (int i = master.nodeCount - 1; i >= 0; --i) {
        if (nodeTable[i] != node)
            continue;
        node->entry->ownAddress = address;
        setNodeAddresses(stack, line, address, node->entry->groupAddress);
        return;
    }
}

} // namespace orb::fieldbus
