/*
 * Runs the node layer on the stack thread. startNodeLayer registers nodeTableTask with the
 * scheduler. Each pass creates, initialises, steps or destroys one BusNode per node entry,
 * depending on that entry's enabled and inUse flags. When no own transmission holds the transmit
 * slot, the pass then reads one telegram from the driver and offers it to every active node.
 * receiveForNode filters a telegram by destination, copies it into the node's buffer and tries the
 * life check, transfer and addressing services in turn; a telegram no service takes can go to the
 * outbound side as an awaited answer. initBusMaster must run before startNodeLayer.
 */
#include "fieldbus/bus_master.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "fieldbus/node_addressing.h"
#include "fieldbus/outbound_transfer.h"
#include "fieldbus/scheduler.h"
#include "fieldbus/serving_side.h"
#include "fieldbus/soft_timers.h"
#include "fieldbus/stack.h"
#include "fieldbus/transmit_slot.h"
#include "platform/byte_reader.h"

namespace orb::fieldbus {
namespace {

// Stored in NodeEntry::kind by initBusMaster: the full kind when fullNode is nonzero, the bare
// kind otherwise.
constexpr uint8_t kFullNodeKind = 5;
constexpr uint8_t kBareNodeKind = 2;

// Carries on a reply being sent; once transmitStep returns true the node is freed for its next
// telegram.
void continueReply(Stack& stack, BusNode* node)
{
    if (node->replyState == ReplyState::Transmitting && transmitStep(stack, node))
        finishReply(node);
}

// Takes only the two transfer command classes; an empty telegram or any other class is left for
// the addressing service.
bool serveTransfer(Stack& stack, BusNode* node)
{
    if (node->dataLength < 1)
        return false;
    uint8_t cls = commandClass(node);
    if (cls != CommandClass::TransferConfirmed && cls != CommandClass::TransferUnconfirmed)
        return false;
    serveTransferTelegram(stack, node);
    return true;
}

// One received telegram at a time; 1 when a service took it.
bool dispatchService(Stack& stack, BusNode* node)
{
    auto& nodeTable = stack.nodes.nodeTable;
    // A node still inside a service takes nothing new.
    if (node->service != NodeService::None)
        return false;
    // node->service is set before each try, so a service that keeps the telegram leaves the node
    // marked with that service until finishReply.
    node->service = NodeService::LifeCheck;
    if (serveLifeCheck(stack, node))
        return true;
    // Transfers are tried only for telegrams that carry a destination, or when this node is the
    // first in the table.
    if (node->destination != BusAddress::None || (nodeTable && nodeTable[0] == node)) {
        node->service = NodeService::Transfer;
        if (serveTransfer(stack, node))
            return true;
    }
    node->service = NodeService::Addressing;
    if (serveAddressing(stack, node))
        return true;
    // No service took it: the node goes back to Idle, which is what lets receiveForNode pass the
    // telegram to the outbound side.
    finishReply(node);
    return false;
}

// Example: with no address yet (0) a node accepts 0xC0 and its group address; once it holds
// address 5 it accepts 5, its group address and 0xC1.
bool acceptsDestination(const BusNode* node, uint16_t destination)
{
    const NodeEntry& e = *node->entry;
    return destination == e.ownAddress || destination == e.groupAddress
        || (destination == BusAddress::Unaddressed && e.ownAddress == BusAddress::None)
        || (destination == BusAddress::Group && e.ownAddress != BusAddress::None);
}

// The caller keeps length between kTelegramHeader and kTelegramBuffer, so the data fits after the
// header in the node's buffer. Example: a 9-byte telegram gives dataLength 5.
void copyTelegram(BusNode* node, const uint8_t* telegram, int length)
{
    ByteReader in(telegram, length);
    node->destination = in.u16be();
    node->source = in.u16be();
    node->dataLength = static_cast<uint16_t>(length - kTelegramHeader);
    std::memcpy(node->data, telegram + kTelegramHeader, node->dataLength);
}

void receiveForNode(Stack& stack, BusNode* node, const uint8_t* telegram, int length)
{
    if (length < kTelegramHeader || length > kTelegramBuffer)
        return;
    ByteReader in(telegram, length);
    if (!acceptsDestination(node, in.u16be()))
        return;
    if (node->replyState != ReplyState::Idle)
        return; // busy with another telegram: dropped
    copyTelegram(node, telegram, length);
    node->replyState = ReplyState::Handling;
    // A service took it, so it counts as contact with the node.
    if (dispatchService(stack, node)) {
        node->lastContact = now(stack);
        return;
    }
    // Only when no service left the node busy and the node waits for an answer does the outbound
    // side get the telegram; if it is accepted, the node is Ready again.
    if (node->replyState == ReplyState::Idle && node->state == NodeState::AwaitingAnswer) {
        copyTelegram(node, telegram, length);
        if (outboundAnswer(stack, node)) {
            node->lastContact = now(stack);
            node->state = NodeState::Ready;
        }
    }
}

// When a transmit step finishes, the outbound side is told whether the telegram left. Only Sent
// counts as sent; Failed and SentOther report 0, and the node then waits for no answer.
void transmitOwn(Stack& stack, BusNode* node)
{
    if (!transmitStep(stack, node))
        return;
    bool sent = node->tx.result == TxResult::Sent;
    outboundTransmitted(stack, node, sent ? 1 : 0);
    if (!sent)
        node->answerExpected = 0;
    node->state = node->answerExpected ? NodeState::AwaitingAnswer : NodeState::Ready;
}

void cyclicStep(Stack& stack, BusNode* node)
{
    NodeEntry& e = *node->entry;
    // Refreshed on every pass as the time since the last contact.
    e.elapsed = now(stack) - node->lastContact;
    switch (node->state) {
    case NodeState::AwaitingAddress:
        continueReply(stack, node);
        // Stays here, carrying on any reply, until an address other than none or leaving is set,
        // for example by an assign request.
        if (e.ownAddress != BusAddress::None && e.ownAddress != BusAddress::Leaving)
            node->state = NodeState::Ready;
        break;
    case NodeState::Ready:
        // An own telegram starts only while no reply is being handled. Replies are carried on in
        // the same pass only if the node is still Ready after its own send.
        if (node->replyState == ReplyState::Idle && buildOutboundTelegram(stack, node)) {
            node->state = NodeState::Transmitting;
            transmitOwn(stack, node);
        }
        if (node->state == NodeState::Ready)
            continueReply(stack, node);
        break;
    case NodeState::Transmitting:
        transmitOwn(stack, node);
        break;
    case NodeState::AwaitingAnswer:
        continueReply(stack, node);
        break;
    default:
        break;
    }
}

// One malloc'd buffer holds both the telegram to send and the received data, which starts after
// the 4-byte header. A failed malloc returns false with the entry still not in use, so the next
// pass tries again. inUse is set last.
bool initNode(Stack& stack, BusNode* node)
{
    auto* buffer = static_cast<uint8_t*>(std::malloc(kTelegramBuffer));
    if (!buffer)
        return false;
    node->tx.buffer = buffer;
    node->tx.length = 0;
    node->tx.result = TxResult::Sent;
    node->tx.handle = -1;
    node->data = buffer + kTelegramHeader;
    node->dataLength = 0;
    node->destination = 0;
    node->source = 0;
    node->lastContact = now(stack);
    node->state = NodeState::AwaitingAddress;
    activateOutbound(stack, node);
    finishReply(node);
    node->entry->elapsed = 0;
    setOwnAddress(stack, node, BusAddress::None);
    node->entry->inUse = 1;
    return true;
}

void deinitNode(Stack& stack, BusNode* node)
{
    // Releases the transmit slot and the outbound side first. A delayed identify reply waiting for
    // this node is then cancelled, so the timer cannot send for it after the buffer is freed.
    releaseTransmitSlot(stack, node);
    deactivateOutbound(stack, node);
    if (node->replyState == ReplyState::Handling && node->service == NodeService::Addressing
        && identifyReplyPending(stack, node))
        cancelIdentifyReply(stack);
    if (node->replyState == ReplyState::Transmitting)
        releaseTransmitSlot(stack, node);
    finishReply(node);
    setOwnAddress(stack, node, BusAddress::Leaving);
    node->entry->inUse = 0;
    std::free(node->tx.buffer);
    node->tx.buffer = nullptr;
    node->data = nullptr;
}

// Deinitialises only a node that finished initNode. A pending identify reply is cancelled even for
// a node not in use, before the object is deleted and its slot cleared.
void destroyNode(Stack& stack, int index)
{
    auto& nodeTable = stack.nodes.nodeTable;
    BusNode* node = nodeTable[index];
    if (!node)
        return;
    if (node->entry->inUse)
        deinitNode(stack, node);
    if (identifyReplyPending(stack, node))
        cancelIdentifyReply(stack);
    delete node;
    nodeTable[index] = nullptr;
}

void nodeTableTask(Stack& stack)
{
    auto& master = stack.nodes.master;
    auto& nodeTable = stack.nodes.nodeTable;
    auto& receiveBuffer = stack.nodes.receiveBuffer;
    // Also covers a failed calloc in startNodeLayer: with no table the task does nothing.
    if (!nodeTable || !master.nodes)
        return; // the node layer has stopped; the task leaves with stopTimers
    // Per entry: in use but disabled is destroyed; in use and enabled is stepped; enabled but not
    // in use gets a node object once, then is initialised and stepped in the same pass.
    for (int i = master.nodeCount - 1; i >= 0; --i) {
        NodeEntry& e = master.nodes[i];
        if (e.inUse) {
            if (!e.enabled)
                destroyNode(stack, i);
            else if (nodeTable[i])
                cyclicStep(stack, nodeTable[i]);
        } else if (e.enabled) {
            if (!nodeTable[i]) {
                nodeTable[i] = new (std::nothrow) BusNode;
                // A failed allocation skips the entry for this pass; it is tried again on the
                // next.
                if (!nodeTable[i])
                    continue;
                nodeTable[i]->entry = &e;
            }
            // A node whose buffer could not be had is tried again next pass.
            if (initNode(stack, nodeTable[i]) && e.inUse)
                cyclicStep(stack, nodeTable[i]);
        }
    }
    // At most one telegram is read per pass. Every active node sees it, and each filters by its
    // own destination.
    if (!transmitSlotTaken(stack)) {
        int16_t length = receiveTelegram(stack, receiveBuffer, kTelegramBuffer);
        // A driver that claims more than the buffer holds is not believed.
        if (length >= kTelegramHeader && length <= kTelegramBuffer) {
            for (int i = 0; i < master.nodeCount; ++i) {
                BusNode* node = nodeTable[i];
                NodeEntry& e = master.nodes[i];
                if (node && e.inUse && e.enabled)
                    receiveForNode(stack, node, receiveBuffer, length);
            }
        }
    }
    // The driver's four values, pre-filled with defaults by readStatistics, are copied on each
    // pass into the array that initBusMaster points statistics at.
    if (master.statistics) {
        uint32_t local[4];
        readStatistics(stack, local);
        std::memcpy(master.statistics, local, sizeof local);
    }
}

} // namespace

BusMaster& busMaster(Stack& stack) { return stack.nodes.master; }

uint8_t commandClass(const BusNode* node)
{
    // The top three bits of the command byte. Example: data[0] 0x41 gives 0x40, a confirmed
    // transfer.
    return node->dataLength >= 1 ? static_cast<uint8_t>(node->data[0] & CommandClass::Mask) : 0;
}

void finishReply(BusNode* node)
{
    node->replyState = ReplyState::Idle;
    node->service = NodeService::None;
}

int initBusMaster(Stack& stack, uint32_t identity, uint32_t serialNumber, int fullNode)
{
    auto& master = stack.nodes.master;
    auto& entry = stack.nodes.entry;
    auto& statistics = stack.nodes.statistics;
    auto& publishHook = stack.nodes.publishHook;
    // Clears the master, its single node entry and the statistics. The master then always has
    // exactly one entry (nodeCount 1), the stack's own.
    master = BusMaster{};
    entry = NodeEntry{};
    std::memset(statistics, 0, sizeof statistics);
    entry.groupAddress = BusAddress::Group;
    entry.identity = identity;
    entry.serialNumber = serialNumber;
    entry.kind = fullNode ? kFullNodeKind : kBareNodeKind;
    master.running = 0;
    master.initialised = 0;
    master.nodeCount = 1;
    master.nodes = &entry;
    master.statistics = statistics;
    // The outbound and inbound sides are set up before the entry is enabled and the master is
    // marked initialised.
    initOutboundManager(stack);
    initInboundHandler(stack);
    entry.enabled = 1;
    master.initialised = 1;
    // The result is the publish hook's, or 0 when no hook is set.
    return publishHook ? publishHook(stack, "BUS_MASTER_2", &master) : 0;
}

void startNodeLayer(Stack& stack)
{
    auto& master = stack.nodes.master;
    auto& nodeTable = stack.nodes.nodeTable;
    // Needs initBusMaster first: without master.nodes nothing starts.
    if (!master.nodes)
        return;
    driverOpen(stack);
    std::free(nodeTable);
    // A new zeroed table, with every entry marked not in use, makes the task initialise each
    // enabled entry afresh.
    nodeTable = static_cast<BusNode**>(std::calloc(master.nodeCount, sizeof(BusNode*)));
    for (int i = 0; i < master.nodeCount; ++i)
        master.nodes[i].inUse = 0;
    clearTransmitSlot(stack);
    resetInboundSlots(stack);
    cancelIdentifyReply(stack);
    setLineCount(stack, static_cast<int16_t>(master.nodeCount));
    // The task outlives a stop until stopTimers; a restart must not add it twice.
    removeTask(stack, 0, nodeTableTask);
    addTask(stack, 0, nodeTableTask);
    master.running = 1;
}

void stopNodeLayer(Stack& stack)
{
    auto& master = stack.nodes.master;
    auto& nodeTable = stack.nodes.nodeTable;
    if (!master.nodes)
        return;
    // Every node is destroyed before the table is freed. The task stays registered but returns at
    // once while nodeTable is null.
    if (nodeTable) {
        for (int i = master.nodeCount - 1; i >= 0; --i)
            destroyNode(stack, i);
    }
    resetInboundSlots(stack);
    cancelIdentifyReply(stack);
    std::free(nodeTable);
    nodeTable = nullptr;
    clearTransmitSlot(stack);
    driverClose(stack);
    master.running = 0;
}

void setPublishHook(Stack& stack, PublishHook hook) { stack.nodes.publishHook = hook; }

NodeLayerState::~NodeLayerState()
{
    // Frees buffers and nodes directly, without deinitNode, so destruction makes no driver calls
    // and changes no listener.
    if (nodeTable) {
        for (int i = 0; i < master.nodeCount; ++i) {
            if (BusNode* node = nodeTable[i]) {
                std::free(node->tx.buffer);
                delete node;
            }
        }
        std::free(nodeTable);
    }
    std::free(master.outData);
    std::free(master.outAnswer);
    std::free(master.inData);
    std::free(master.inAnswer);
}

} // namespace orb::fieldbus
