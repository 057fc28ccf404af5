#include "fieldbus/outbound_phases.h"

#include <cstdlib>
#include <cstring>

#include "fieldbus/stack.h"

namespace orb::fieldbus {
namespace {

void freeBuffer(uint8_t*& buffer)
{
    std::free(buffer);
    buffer = nullptr;
}

// Stops exchanging segments. A confirmed transfer is closed with an end
// telegram unless the server ends it; an unconfirmed one has nothing to close.
void endExchange(Stack& stack)
{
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
    if (!transfer.unconfirmed && code == 0) {
        m.outAnswer = transfer.answerBytes;
        m.outAnswerLength = transfer.answerLength;
        transfer.answerBytes = nullptr;
    }
    m.outFlags |= code != 0 ? OutFlag::Failed : OutFlag::Success;
    m.outResult = code;
    m.outFlags |= OutFlag::HasResult | OutFlag::Finished;
    transfer.result = code;
    endExchange(stack);
}

int16_t errorCode(const uint8_t* data, int n)
{
    ByteReader in(data, n);
    return static_cast<int16_t>(in.u16be());
}

// One answer segment with the answer bit set.
void storeAnswerSegment(Stack& stack, const TransferHeader& h, const uint8_t* data)
{
    auto& transfer = stack.outbound.transfer;
    int n = h.length;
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
        if (!transfer.answerBytes || offset + n > transfer.answerLength) {
            complete(stack, TransferError::Undecodable);
            return;
        }
        std::memcpy(transfer.answerBytes + offset, data, static_cast<size_t>(n));
    }
    if (h.segment == segmentCount(transfer.answerLength + kLengthPrefix))
        complete(stack, 0);
    else
        ++transfer.segment;
}

// Idle: starts the request the manager handed over, or finishes the one it
// aborted before it started.
void stepIdle(Stack& stack, uint8_t flags)
{
    auto& transfer = stack.outbound.transfer;
    BusMaster& m = busMaster(stack);
    if (flags & OutFlag::Abort) {
        m.outFlags |= OutFlag::Finished;
    } else if (flags == OutFlag::Unconfirmed || flags == OutFlag::Confirmed) {
        freeBuffer(m.outAnswer);
        m.outAnswerLength = 0;
        transfer = OutboundTransfer{};
        transfer.service = m.outService;
        transfer.object = m.outObject;
        transfer.requestBytes = m.outData;
        transfer.requestLength = m.outDataLength;
        transfer.segment = 1;
        transfer.unconfirmed = flags == OutFlag::Unconfirmed ? 1 : 0;
        transfer.phase = Phase::SendingRequest;
    }
}

// While segments go either way only an abort changes anything.
void stepExchanging(Stack& stack, uint8_t flags)
{
    if (!(flags & OutFlag::Abort))
        return;
    endExchange(stack);
    if (stack.outbound.transfer.phase == Phase::EndDue)
        return; // finished once the end telegram has left
    stepIdle(stack, flags);
}

bool buildRequestSegment(Stack& stack, uint8_t& flags, int& n)
{
    auto& transfer = stack.outbound.transfer;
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
    if (transfer.segment > kMaxSegments || end > transfer.requestLength || (end > 0 && !transfer.requestBytes)) {
        failTransfer(stack);
        return false;
    }
    if (flags & TransferFlag::Last)
        transfer.phase = transfer.unconfirmed ? Phase::LastUnconfirmedLeaving : Phase::FetchingAnswer;
    return true;
}

bool buildAnswerPoll(Stack&, uint8_t& flags, int&)
{
    flags = TransferFlag::Answer;
    return true;
}

bool buildEnd(Stack&, uint8_t& flags, int&)
{
    flags = TransferFlag::End;
    return true;
}

void requestSegmentSent(Stack& stack)
{
    auto& transfer = stack.outbound.transfer;
    if (transfer.unconfirmed)
        ++transfer.segment; // the next segment follows without waiting
}

void lastUnconfirmedSent(Stack& stack) { complete(stack, 0); }

// Only a confirmed transfer owes an end telegram.
void endSent(Stack& stack) { stack.outbound.transfer.phase = Phase::Idle; }

// The acknowledgement of a request segment.
bool acknowledgementReceived(Stack& stack, const TransferHeader& h, const uint8_t* data, bool expected)
{
    auto& transfer = stack.outbound.transfer;
    if (!expected)
        return false;
    if (h.has(TransferFlag::Error)) {
        complete(stack, errorCode(data, h.length));
    } else {
        transfer.transferNumber = h.transferNumber;
        ++transfer.segment;
    }
    return true;
}

bool answerReceived(Stack& stack, const TransferHeader& h, const uint8_t* data, bool expected)
{
    auto& transfer = stack.outbound.transfer;
    // The answer to the last request segment counts answer segments from 1.
    if (!expected && h.segment != 1)
        return false;
    if (h.has(TransferFlag::Error)) {
        complete(stack, errorCode(data, h.length));
        return true;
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
        return true;
    }
    storeAnswerSegment(stack, h, data);
    return true;
}

// A late answer while the end telegram is due is taken and dropped.
bool answerWhileEnding(Stack&, const TransferHeader&, const uint8_t*, bool expected) { return expected; }

void noAnswer(Stack& stack) { complete(stack, TransferError::NoAnswer); }

constexpr PhaseHandlers kPhaseHandlers[Phase::Count] = {
    // Idle
    {stepIdle, nullptr, nullptr, nullptr, nullptr},
    // SendingRequest
    {stepExchanging, buildRequestSegment, requestSegmentSent, acknowledgementReceived, noAnswer},
    // LastUnconfirmedLeaving: a telegram is still to leave first
    {nullptr, nullptr, lastUnconfirmedSent, nullptr, noAnswer},
    // FetchingAnswer
    {stepExchanging, buildAnswerPoll, nullptr, answerReceived, noAnswer},
    // EndDue: a telegram is still to leave first
    {nullptr, buildEnd, endSent, answerWhileEnding, nullptr},
};

} // namespace

const PhaseHandlers& handlersOf(uint16_t phase)
{
    static constexpr PhaseHandlers kNone{};
    return phase < Phase::Count ? kPhaseHandlers[phase] : kNone;
}

void failTransfer(Stack& stack)
{
    auto& transfer = stack.outbound.transfer;
    if (auto onTimeout = handlersOf(transfer.phase).onTimeout)
        onTimeout(stack);
    transfer.phase = Phase::Idle;
}

} // namespace orb::fieldbus
