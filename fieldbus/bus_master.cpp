#include "fieldbus/bus_master.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include "fieldbus/requesting_side.h"
#include "fieldbus/scheduler.h"
#include "fieldbus/serving_side.h"
#include "fieldbus/soft_timers.h"
#include "fieldbus/stack.h"
#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace orb::fieldbus {
namespace {

constexpr uint8_t kFullNodeKind = 5;
constexpr uint8_t kBareNodeKind = 2;
constexpr uint16_t kNoAddress = 0;
constexpr int kLifeCheckReplyLength = 9;
constexpr int kIdentifyReplyLength = 9;
constexpr int kAssignRequestLength = 11;
constexpr uint8_t kAssignBit = 0x01;
constexpr uint8_t kAddressTaken = 0xA1;
constexpr uint32_t kIdentifyDelaySpreadMs = 100;
constexpr int kMaxDataLength = kTelegramBuffer - kTelegramHeader;

namespace TxResult {
constexpr int32_t Sent = 1;
constexpr int32_t Failed = 2;
constexpr int32_t SentOther = 3;
} // namespace TxResult

uint8_t commandClass(const BusNode* node)
{
    return node->dataLength >= 1 ? static_cast<uint8_t>(node->data[0] & CommandClass::Mask) : 0;
}

void finishReply(BusNode* node)
{
    node->replyState = ReplyState::Idle;
    node->service = NodeService::None;
}

void continueReply(Stack& stack, BusNode* node)
{
    if (node->replyState == ReplyState::Transmitting && transmitStep(stack, node))
        finishReply(node);
}

// Spreads the identify replies of nodes that were asked together: each
// answers after its own delay below 100 ms, derived from its serial number.
void identifyDelayListener(Stack& stack, StackEvent& event)
{
    auto& identifyPending = stack.nodes.identifyPending;
    auto& identifyTimer = stack.nodes.identifyTimer;
    switch (event.code) {
    case EventCode::ListenerAdded: {
        uint32_t serial = identifyPending ? identifyPending->entry->serialNumber : 0;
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
        if (identifyTimer == 0 || event.param != identifyTimer)
            break;
        stopTimer(stack, identifyTimer);
        identifyTimer = 0;
        consumeEvent(event);
        BusNode* node = identifyPending;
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

void cancelIdentifyReply(Stack& stack)
{
    auto& identifyPending = stack.nodes.identifyPending;
    removeListenerAnnounced(stack, identifyDelayListener);
    identifyPending = nullptr;
}

bool serveLifeCheck(Stack& stack, BusNode* node)
{
    if (commandClass(node) != CommandClass::LifeCheck || node->source == kNoAddress || node->dataLength != 1)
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

bool serveAddressing(Stack& stack, BusNode* node)
{
    auto& identifyPending = stack.nodes.identifyPending;
    if (commandClass(node) != CommandClass::Addressing || node->source == kNoAddress || node->dataLength < 1
        || node->entry->ownAddress != kNoAddress)
        return false;
    ByteReader in(node->data, node->dataLength);
    uint8_t command = in.u8();
    if (!(command & kAssignBit)) {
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
    if (node->dataLength != kAssignRequestLength)
        return false;
    uint32_t identity = in.u32be();
    uint32_t serial = in.u32be();
    uint16_t address = in.u16be();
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

// One received telegram at a time; 1 when a service took it.
bool dispatchService(Stack& stack, BusNode* node)
{
    auto& nodeTable = stack.nodes.nodeTable;
    if (node->service != NodeService::None)
        return false;
    node->service = NodeService::LifeCheck;
    if (serveLifeCheck(stack, node))
        return true;
    if (node->destination != kNoAddress || (nodeTable && nodeTable[0] == node)) {
        node->service = NodeService::Transfer;
        if (serveTransfer(stack, node))
            return true;
    }
    node->service = NodeService::Addressing;
    if (serveAddressing(stack, node))
        return true;
    finishReply(node);
    return false;
}

bool acceptsDestination(const BusNode* node, uint16_t destination)
{
    const NodeEntry& e = *node->entry;
    return destination == e.ownAddress || destination == e.groupAddress
        || (destination == BusAddress::Unaddressed && e.ownAddress == kNoAddress)
        || (destination == BusAddress::Group && e.ownAddress != kNoAddress);
}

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
    if (dispatchService(stack, node)) {
        node->lastContact = now(stack);
        return;
    }
    if (node->replyState == ReplyState::Idle && node->state == NodeState::AwaitingAnswer) {
        copyTelegram(node, telegram, length);
        if (outboundAnswer(stack, node)) {
            node->lastContact = now(stack);
            node->state = NodeState::Ready;
        }
    }
}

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
    e.elapsed = now(stack) - node->lastContact;
    switch (node->state) {
    case NodeState::AwaitingAddress:
        continueReply(stack, node);
        if (e.ownAddress != kNoAddress && e.ownAddress != BusAddress::Leaving)
            node->state = NodeState::Ready;
        break;
    case NodeState::Ready:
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
    setOwnAddress(stack, node, kNoAddress);
    node->entry->inUse = 1;
    return true;
}

void deinitNode(Stack& stack, BusNode* node)
{
    auto& identifyPending = stack.nodes.identifyPending;
    releaseTransmitSlot(stack, node);
    deactivateOutbound(stack, node);
    if (node->replyState == ReplyState::Handling && node->service == NodeService::Addressing
        && identifyPending == node)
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

void destroyNode(Stack& stack, int index)
{
    auto& nodeTable = stack.nodes.nodeTable;
    auto& identifyPending = stack.nodes.identifyPending;
    BusNode* node = nodeTable[index];
    if (!node)
        return;
    if (node->entry->inUse)
        deinitNode(stack, node);
    if (identifyPending == node)
        cancelIdentifyReply(stack);
    delete node;
    nodeTable[index] = nullptr;
}

void nodeTableTask(Stack& stack)
{
    auto& master = stack.nodes.master;
    auto& nodeTable = stack.nodes.nodeTable;
    auto& transmitSlot = stack.nodes.transmitSlot;
    auto& receiveBuffer = stack.nodes.receiveBuffer;
    if (!nodeTable || !master.nodes)
        return; // the node layer has stopped; the task leaves with stopTimers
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
                if (!nodeTable[i])
                    continue;
                nodeTable[i]->entry = &e;
            }
            // A node whose buffer could not be had is tried again next pass.
            if (initNode(stack, nodeTable[i]) && e.inUse)
                cyclicStep(stack, nodeTable[i]);
        }
    }
    if (!transmitSlot) {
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
    if (master.statistics) {
        uint32_t local[4];
        readStatistics(stack, local);
        std::memcpy(master.statistics, local, sizeof local);
    }
}

} // namespace

BusMaster& busMaster(Stack& stack) { return stack.nodes.master; }

int initBusMaster(Stack& stack, uint32_t identity, uint32_t serialNumber, int fullNode)
{
    auto& master = stack.nodes.master;
    auto& entry = stack.nodes.entry;
    auto& statistics = stack.nodes.statistics;
    auto& publishHook = stack.nodes.publishHook;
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
    initOutboundManager(stack);
    initInboundHandler(stack);
    entry.enabled = 1;
    master.initialised = 1;
    return publishHook ? publishHook(stack, "BUS_MASTER_2", &master) : 0;
}

void startNodeLayer(Stack& stack)
{
    auto& master = stack.nodes.master;
    auto& nodeTable = stack.nodes.nodeTable;
    auto& transmitSlot = stack.nodes.transmitSlot;
    if (!master.nodes)
        return;
    driverOpen(stack);
    std::free(nodeTable);
    nodeTable = static_cast<BusNode**>(std::calloc(master.nodeCount, sizeof(BusNode*)));
    for (int i = 0; i < master.nodeCount; ++i)
        master.nodes[i].inUse = 0;
    transmitSlot = nullptr;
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
    auto& transmitSlot = stack.nodes.transmitSlot;
    if (!master.nodes)
        return;
    if (nodeTable) {
        for (int i = master.nodeCount - 1; i >= 0; --i)
            destroyNode(stack, i);
    }
    resetInboundSlots(stack);
    cancelIdentifyReply(stack);
    std::free(nodeTable);
    nodeTable = nullptr;
    transmitSlot = nullptr;
    driverClose(stack);
    master.running = 0;
}

void setOwnAddress(Stack& stack, BusNode* node, uint16_t address)
{
    auto& master = stack.nodes.master;
    auto& nodeTable = stack.nodes.nodeTable;
    if (!node || !nodeTable)
        return;
    const int line = 0; // one line in this system
    for (int i = master.nodeCount - 1; i >= 0; --i) {
        if (nodeTable[i] != node)
            continue;
        node->entry->ownAddress = address;
        setNodeAddresses(stack, line, address, node->entry->groupAddress);
        return;
    }
}

int transmitStep(Stack& stack, BusNode* node)
{
    auto& transmitSlot = stack.nodes.transmitSlot;
    TransmitRecord& tx = node->tx;
    if (transmitSlot && transmitSlot != &tx)
        return 0;
    if (!transmitSlot) {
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
    default:
        return 0;
    }
    transmitSlot = nullptr;
    return 1;
}

void releaseTransmitSlot(Stack& stack, BusNode* node)
{
    auto& transmitSlot = stack.nodes.transmitSlot;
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

void setPublishHook(Stack& stack, PublishHook hook) { stack.nodes.publishHook = hook; }

NodeLayerState::~NodeLayerState()
{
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
