/*
 * Sends one service record from the simulated system to a bus node as a segmented transfer, either
 * confirmed or unconfirmed. start() encodes the record behind a two-byte big-endian length. It
 * then either sends the first segment and waits, or emits every segment at once and finishes. In
 * the confirmed case, onAnswer() sends the next request segment on each acknowledgement, then
 * polls for the answer, retries busy replies up to a limit, and reads answer segments until the
 * last one. expire() ends any exchange that stays silent for the answer timeout.
 */
#include "sim/bus_sending.h"

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace orb::sim {

namespace {
constexpr std::size_t kMaxSegments = 255;
}

bool SendingSide::start(uint16_t destination, uint16_t service, const SimRecord& record, bool confirmed,
                        uint32_t now, std::vector<Telegram>& out)
{
    std::vector<uint8_t> encoded;
    // Refused while an exchange runs, when the record does not encode, or when (encoded size + 2)
    // / kSegmentMax + 1 segments would exceed 255.
    if (phase_ != Phase::Idle || !encodeRecord(record, encoded)
        || (encoded.size() + 2) / kSegmentMax + 1 > kMaxSegments)
        return false;
    transferred_.clear();
    // An empty encoding leaves transferred_ empty, so a single segment with no payload goes out.
    if (!encoded.empty()) {
        transferred_.clear();
        ByteWriter w(transferred_);
        w.u16be(static_cast<uint16_t>(encoded.size()));
        w.bytes(encoded.data(), encoded.size());
    }
    destination_ = destination;
    service_ = service;
    confirmed_ = confirmed;
    transferNumber_ = 0;
    segment_ = 1;
    busyPolls_ = 0;
    result_ = kPending;
    lastSent_ = now;
    phase_ = Phase::Sending;
    // Confirmed sends only the first segment here; onAnswer sends each later one after its
    // acknowledgement.
    if (confirmed) {
        out.push_back(segmentTelegram());
        return true;
    }
    // Unconfirmed: every segment leaves without waiting.
    while (phase_ == Phase::Sending)
        out.push_back(segmentTelegram());
    finish(0);
    return true;
}

Telegram SendingSide::segmentTelegram()
{
    TransferHeader h;
    h.commandClass = confirmed_ ? CommandClass::TransferConfirmed : CommandClass::TransferUnconfirmed;
    h.service = service_;
    h.transferNumber = confirmed_ ? transferNumber_ : 0;
    h.segment = segment_;
    const std::size_t total = transferred_.size();
    // Segments count from 1. With 2 * kSegmentMax + 5 bytes there are three segments, and the last
    // carries 5 bytes.
    const std::size_t lastSegment = total / kSegmentMax + 1;
    const std::size_t start = (std::size_t(segment_) - 1) * kSegmentMax;
    const bool last = segment_ == lastSegment;
    const std::size_t n = last ? total % kSegmentMax : kSegmentMax;
    h.payload.assign(transferred_.begin() + static_cast<long>(start),
                     transferred_.begin() + static_cast<long>(start + n));
    if (!confirmed_)
        h.flags |= TransferFlag::Unconfirmed;
    if (last) {
        h.flags |= TransferFlag::Last;
        // The last confirmed segment also asks for the answer. segment_ restarts at 1 to count
        // answer segments, and lastRequestSegment_ keeps the old number so the first reply can
        // match it.
        if (confirmed_) {
            h.flags |= TransferFlag::Answer;
            phase_ = Phase::FetchingAnswer;
            lastRequestSegment_ = segment_;
            segment_ = 1;
        } else {
            phase_ = Phase::Idle;
        }
    } else if (!confirmed_) {
        ++segment_;
    }
    return buildTransfer(destination_, own_, h);
}

Telegram SendingSide::pollTelegram(uint8_t flags)
{
    TransferHeader h;
    // A poll carrying End goes out unconfirmed; the sender finishes right after sending it.
    h.commandClass = (flags & TransferFlag::End) ? CommandClass::TransferUnconfirmed
                                                 : CommandClass::TransferConfirmed;
    h.flags = flags;
    h.service = service_;
    h.transferNumber = transferNumber_;
    h.segment = segment_;
    return buildTransfer(destination_, own_, h);
}

bool SendingSide::onAnswer(const Telegram& t, uint32_t now, std::vector<Telegram>& out)
{
    // Anything is ignored while no confirmed exchange runs, or when it is not from the destination
    // to this node.
    if (phase_ == Phase::Idle || !confirmed_ || t.source != destination_ || t.destination != own_)
        return false;
    const auto h = parseTransfer(t);
    if (!h || h->service != service_)
        return false;
    // The answer to the last request segment may repeat that segment's
    // number or already count answer segments from 1.
    const bool segmentMatches = h->segment == segment_
        || (phase_ == Phase::FetchingAnswer && busyPolls_ == 0 && h->segment == lastRequestSegment_);
    // The transfer number is only checked past segment 1, because transferNumber_ is taken from
    // the reply at segment 1.
    if (!segmentMatches || (segment_ != 1 && h->transferNumber != transferNumber_))
        return false;
    lastSent_ = now;
    if (h->has(TransferFlag::Error)) {
        ByteReader in(h->payload.data(), h->payload.size());
        uint16_t code = 0;
        // An error reply ends the exchange with its two-byte code, or with kNoAnswer when the
        // payload is shorter than two bytes.
        finish(in.u16be(code) ? static_cast<int16_t>(code) : kNoAnswer);
        return true;
    }
    transferNumber_ = h->transferNumber;
    if (phase_ == Phase::Sending) { // acknowledgement of a request segment
        ++segment_;
        out.push_back(segmentTelegram());
        return true;
    }
    if (!h->has(TransferFlag::Answer)) { // busy: ask again
        // After more than kMaxBusyPolls busy replies, the sender gives up with an End poll and
        // kTooBusy.
        if (++busyPolls_ > kMaxBusyPolls) {
            out.push_back(pollTelegram(TransferFlag::End));
            finish(kTooBusy);
            return true;
        }
        // A busy reply restarts answer counting at segment 1.
        segment_ = 1;
        out.push_back(pollTelegram(TransferFlag::Answer));
        return true;
    }
    // The report carries no answer data worth keeping; fetch to the end.
    if (h->has(TransferFlag::Last)) {
        // End is sent only when the node has not already closed the exchange.
        if (!h->has(TransferFlag::End))
            out.push_back(pollTelegram(TransferFlag::End));
        finish(0);
        return true;
    }
    ++segment_;
    out.push_back(pollTelegram(TransferFlag::Answer));
    return true;
}

void SendingSide::expire(uint32_t now)
{
    // The interval is wrap-safe. lastSent_ is set by start and by every accepted answer, so the
    // timeout counts from the latest activity.
    if (phase_ != Phase::Idle && now - lastSent_ >= kAnswerTimeoutMs)
        finish(kNoAnswer);
}

} // namespace orb::sim
