/*
 * Drives the active node's outbound transfer from the node callbacks and a scheduled step task,
 * passing each event to the current phase's handlers. activateOutbound binds one node and
 * schedules transferStep, which reads the manager's out flags. buildOutboundTelegram asks the
 * phase for the next telegram and fills the node's buffer, outboundTransmitted reports whether it
 * left, and outboundAnswer filters received telegrams down to the awaited answer. After each
 * telegram that expects an answer, a response listener is armed with its own timer; taking the
 * answer removes it, and its expiry fails the transfer.
 */
#include "fieldbus/outbound_transfer.h"

#include <cstdlib>

#include "fieldbus/outbound_phases.h"
#include "fieldbus/scheduler.h"
#include "fieldbus/soft_timers.h"
#include "fieldbus/stack.h"

namespace orb::fieldbus {
namespace {

// The writer in buildOutboundTelegram is bounded to the buffer less kTelegramHeader bytes.
constexpr int kMaxTelegramData = kTelegramBuffer - kTelegramHeader;

void freeBuffer(uint8_t*& buffer)
{
    std::free(buffer);
    buffer = nullptr;
}

// Adding the listener starts a fresh timer and removing it stops that timer. Only the expiry of
// this very timer is consumed; it fails the transfer and returns the node to Ready.
void responseListener(Stack& stack, StackEvent& event)
{
    auto& activeNode = stack.outbound.activeNode;
    auto& responseTimer = stack.outbound.responseTimer;
    switch (event.code) {
    case EventCode::ListenerAdded:
        responseTimer = startTimer(stack, static_cast<int32_t>(kResponseTimeoutMs));
        break;
    case EventCode::TimerExpired:
        if (responseTimer == 0 || event.param != responseTimer)
            break;
        stopTimer(stack, responseTimer);
        responseTimer = 0;
        consumeEvent(event);
        removeListener(stack, responseListener);
        // Runs the phase's time-out handler, which completes with NoAnswer in every phase except
        // Idle and EndDue, then leaves the transfer idle.
        failTransfer(stack);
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

// The first segment carries a big-endian 16-bit request length before its data, so it holds
// kLengthPrefix fewer request bytes. Later segments copy n bytes from recordOffset of their
// number.
void writeRequestData(Stack& stack, ByteWriter& out, int n)
{
    auto& transfer = stack.outbound.transfer;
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

// Checks the telegram in the node's buffer against the transfer and, if it
// is the awaited answer, processes it. False when it is not ours.
bool takeAnswer(Stack& stack, BusNode* node)
{
    auto& transfer = stack.outbound.transfer;
    TransferHeader h;
    if (!readTransferHeader(node->data, node->dataLength, h))
        return false;
    const uint8_t* data = node->data + kTransferHeader;
    // Unconfirmed transfers take no answers, and segments count from 1.
    if (transfer.unconfirmed || h.segment == 0)
        return false;
    // An error answer carries exactly the 16-bit error code.
    if (h.has(TransferFlag::Error) && h.length != 2)
        return false;
    if (node->source != transfer.object || h.service != transfer.service)
        return false;
    // A first segment is matched under any transfer number, because the server's number is learned
    // from it. Later segments must repeat that number.
    bool expected = h.segment == transfer.segment && (h.segment == 1 || h.transferNumber == transfer.transferNumber);
    auto onAnswer = handlersOf(transfer.phase).onAnswer;
    if (!onAnswer || !onAnswer(stack, h, data, expected))
        return false;
    if (transfer.phase == Phase::EndDue && h.has(TransferFlag::End))
        transfer.phase = Phase::Idle; // the server has ended it already
    return true;
}

// Runs every pass and before the node asks for a telegram: starts the
// request the manager handed over, or stops the transfer it aborted.
void transferStep(Stack& stack)
{
    BusMaster& m = busMaster(stack);
    const uint8_t flags = m.outFlags;
    if (flags == 0) {
        freeBuffer(m.outAnswer); // the manager has decoded it
        m.outAnswerLength = 0;
        return;
    }
    // A completed transfer's flags still carry its start bit. stepIdle restarts only on exactly
    // Unconfirmed or Confirmed, so nothing is resent until the manager clears them.
    if (!(flags & (OutFlag::Unconfirmed | OutFlag::Confirmed)))
        return;
    if (auto onStep = handlersOf(stack.outbound.transfer.phase).onStep)
        onStep(stack, flags);
}

} // namespace

// Only one node is active at a time, and a second activation is ignored. Removing the task before
// adding it keeps transferStep scheduled once.
void activateOutbound(Stack& stack, BusNode* node)
{
    auto& activeNode = stack.outbound.activeNode;
    auto& lastPeer = stack.outbound.lastPeer;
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
    if (!node || node != activeNode)
        return;
    activeNode = nullptr;
    lastPeer = 0;
    // Announced, so the listener sees ListenerRemoved and stops its timer.
    removeListenerAnnounced(stack, responseListener);
    removeTask(stack, 0, transferStep);
    // Freed before the reset below drops the pointer.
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

    uint8_t flags = 0;
    int n = 0;
    auto onBuild = handlersOf(transfer.phase).onBuild;
    if (!onBuild || !onBuild(stack, flags, n))
        return 0; // idle, the last unconfirmed segment is still leaving, or nothing sound to send
    TransferHeader h;
    h.service = transfer.service;
    h.transferNumber = transfer.transferNumber;
    h.segment = static_cast<uint8_t>(transfer.segment);
    // A confirmed request segment or an answer poll takes the confirmed class and expects an
    // answer. The end telegram and unconfirmed segments do not, e.g. End gives TransferUnconfirmed
    // | End with answerExpected 0.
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
    // Lets outboundAnswer ignore telegrams from any other peer.
    lastPeer = transfer.object;
    return 1;
}

void outboundTransmitted(Stack& stack, BusNode* node, int sent)
{
    auto& activeNode = stack.outbound.activeNode;
    if (!node || node != activeNode)
        return;
    if (!sent) {
        failTransfer(stack);
        return;
    }
    if (auto onSent = handlersOf(stack.outbound.transfer.phase).onSent)
        onSent(stack);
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
    // Cheap checks come first: only a transfer-answer telegram from the last peer reaches
    // takeAnswer.
    if (node->source != lastPeer || (node->data[0] & CommandClass::Mask) != CommandClass::TransferAnswer)
        return 0;
    if (!takeAnswer(stack, node))
        return 0;
    // The awaited answer has come, so removing the listener stops its timer.
    removeListenerAnnounced(stack, responseListener);
    return 1;
}

OutboundState::~OutboundState() { freeBuffer(transfer.answerBytes); }

} // namespace orb::fieldbus
