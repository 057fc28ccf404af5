/*
 * Serves segmented transfers for up to three concurrent requests, each held in one slot of a fixed
 * table. onTelegram opens or finds a slot, store collects the request segments, and complete
 * decodes the request and calls the handler once. answerFor then hands out busy replies, answer
 * segments or an error, and an answer carrying End frees its slot. Confirmed requesters get a
 * telegram for every segment; unconfirmed ones never get one back.
 */
#include "sim/bus_serving.h"

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace orb::sim {

namespace {
// Segment numbers are one byte; longer answers cannot be carried.
constexpr std::size_t kMaxSegments = 255;

// Two's complement, high byte first: -3 becomes 0xFF 0xFD.
std::vector<uint8_t> codeBytes(int16_t code)
{
    const auto v = static_cast<uint16_t>(code);
    return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}
} // namespace

int ServingSide::slotsInUse() const
{
    int n = 0;
    for (const Slot& s : slots_)
        n += s.inUse ? 1 : 0;
    return n;
}

// A slot matches only while it expects exactly this segment number, so a repeated or skipped
// segment finds none. Unconfirmed transfers match without the transfer number, since their
// requester never receives the acknowledgement that carries it.
ServingSide::Slot* ServingSide::findSlot(const TransferHeader& h, uint16_t source, uint16_t destination)
{
    const bool unconfirmed = h.has(TransferFlag::Unconfirmed);
    for (Slot& s : slots_) {
        if (s.inUse && s.unconfirmed == unconfirmed && (unconfirmed || s.transferNumber == h.transferNumber)
            && s.source == source && s.destination == destination && s.service == h.service
            && s.segment == h.segment)
            return &s;
    }
    return nullptr;
}

std::optional<Telegram> ServingSide::onTelegram(const Telegram& t, uint32_t now)
{
    const auto h = parseTransfer(t);
    if (!h)
        return std::nullopt; // not a transfer telegram we can read: no answer
    const bool confirmed = !h->has(TransferFlag::Unconfirmed);

    TransferHeader a;
    a.commandClass = CommandClass::TransferAnswer;
    a.service = h->service;
    a.transferNumber = h->transferNumber;
    a.segment = h->segment;
    auto reply = [&](const TransferHeader& answer) -> std::optional<Telegram> {
        if (!confirmed)
            return std::nullopt;
        return buildTransfer(t.source, t.destination, answer);
    };
    auto errorReply = [&](int16_t code, uint8_t extraFlags) {
        a.flags = TransferFlag::Error | TransferFlag::End | extraFlags;
        a.payload = codeBytes(code);
        return reply(a);
    };

    Slot* s = nullptr;
    // Transfer number 0 with segment 1 opens a new transfer; everything else must continue one
    // already in a slot.
    if (h->transferNumber == 0 && h->segment == 1 && !h->has(TransferFlag::End)) {
        for (Slot& free : slots_) {
            if (!free.inUse) {
                s = &free;
                break;
            }
        }
        if (!s)
            return errorReply(TransferError::NoFreeSlot, 0);
        *s = Slot{};
        s->inUse = true;
        s->source = t.source;
        s->destination = t.destination;
        s->service = h->service;
        s->unconfirmed = !confirmed;
        // The counter wraps from 0xFFFF to 1, so an assigned number is never 0, the value that
        // opens a transfer.
        counter_ = counter_ == 0xFFFF ? 1 : static_cast<uint16_t>(counter_ + 1);
        s->transferNumber = counter_;
    } else {
        s = findSlot(*h, t.source, t.destination);
        // An End telegram from the requester aborts the transfer: its slot, if found, is freed and
        // nothing is sent back.
        if (h->has(TransferFlag::End)) {
            if (s)
                release(*s);
            return std::nullopt;
        }
        if (!s)
            return errorReply(TransferError::NoSlot, 0);
    }
    s->lastActivity = now;

    switch (s->phase) {
    case Phase::Receiving:
        if (!store(*s, *h)) {
            release(*s);
            return errorReply(TransferError::BadRequest, TransferFlag::Last);
        }
        if (!h->has(TransferFlag::Last)) {
            ++s->segment;
            // The first acknowledgement is where the requester learns the number assigned to its
            // transfer.
            a.transferNumber = s->transferNumber; // acknowledgement
            break;
        }
        complete(*s);
        if (close_)
            return std::nullopt;
        if (s->unconfirmed) {
            release(*s);
            return std::nullopt;
        }
        if (s->phase == Phase::Silent)
            return std::nullopt;
        // Without the Answer flag the last segment is only acknowledged; the requester fetches the
        // answer with later telegrams, served by the Handling and AnswerReady case.
        if (!h->has(TransferFlag::Answer)) {
            a.transferNumber = s->transferNumber;
            break;
        }
        {
            // The last segment asks for the answer's first segment at once.
            TransferHeader first = *h;
            first.segment = 1;
            a = answerFor(*s, first);
        }
        break;
    case Phase::Handling:
    case Phase::AnswerReady:
        a = answerFor(*s, *h);
        break;
    case Phase::Silent:
        return std::nullopt;
    }
    if (!confirmed)
        return std::nullopt;
    // An answer with End, the last segment or an error, finishes the transfer and frees the slot.
    if (a.has(TransferFlag::End))
        release(*s);
    return reply(a);
}

bool ServingSide::store(Slot& s, const TransferHeader& h)
{
    const std::vector<uint8_t>& p = h.payload;
    std::size_t from = 0;
    // Segment 1 opens with the request's length, two bytes high first; a one-byte payload cannot
    // hold it, and an empty one means an empty request.
    if (h.segment == 1) {
        if (p.size() == 1)
            return false;
        if (p.size() >= 2) {
            ByteReader in(p.data(), p.size());
            in.u16be(s.requestLength);
            from = 2;
        } else {
            s.requestLength = 0;
        }
        s.haveLength = true;
        s.request.clear();
        s.request.reserve(s.requestLength);
    } else if (!s.haveLength) {
        return false;
    }
    // Every segment but the last is full, so segments join end to end.
    if (!h.has(TransferFlag::Last) && p.size() != kSegmentMax)
        return false;
    // No data past the announced length, and a last segment must reach it exactly: a 300-byte
    // request arrives as 2+126, then 128, then a last 46.
    if (p.size() - from > s.requestLength - s.request.size())
        return false;
    s.request.insert(s.request.end(), p.begin() + static_cast<long>(from), p.end());
    return !h.has(TransferFlag::Last) || s.request.size() == s.requestLength;
}

void ServingSide::complete(Slot& s)
{
    s.segment = 1;
    s.phase = Phase::AnswerReady;
    ServiceRequest request;
    request.object = s.destination;
    request.source = s.source;
    request.service = s.service;
    request.confirmed = !s.unconfirmed;
    // An undecodable request never reaches the handler; the error goes out when the answer is
    // asked for.
    if (!decodeRecord(s.request.data(), s.request.size(), request.record)) {
        s.error = TransferError::BadRequest;
        return;
    }
    request.encoded = std::move(s.request);
    s.request.clear();
    ServiceAnswer answer = handler_.handle(request);
    if (answer.disposition == ServiceAnswer::Disposition::CloseConnection) {
        close_ = true;
        s.phase = Phase::Silent;
        return;
    }
    if (answer.disposition == ServiceAnswer::Disposition::Silent) {
        s.phase = Phase::Silent;
        return;
    }
    std::vector<uint8_t> encoded;
    // The answer plus its 2-byte prefix must fit 255 segments: 32638 encoded bytes give
    // 32640/128+1 = 256 and are refused as too large. An empty record leaves transferred empty.
    if (answer.status != 0) {
        s.error = answer.status;
    } else if (!encodeRecord(answer.record, encoded)
               || (encoded.size() + 2) / kSegmentMax + 1 > kMaxSegments) {
        s.error = TransferError::TooLarge;
    } else if (!encoded.empty()) {
        s.transferred.clear();
        ByteWriter w(s.transferred);
        w.u16be(static_cast<uint16_t>(encoded.size()));
        w.bytes(encoded.data(), encoded.size());
    }
    // A positive busyPolls makes that many following answer requests get busy replies.
    s.busyLeft = answer.busyPolls;
    if (s.busyLeft > 0)
        s.phase = Phase::Handling;
}

TransferHeader ServingSide::answerFor(Slot& s, const TransferHeader& asked)
{
    TransferHeader a;
    a.commandClass = CommandClass::TransferAnswer;
    a.service = asked.service;
    a.transferNumber = s.transferNumber;
    a.segment = asked.segment;
    if (s.phase == Phase::Handling) {
        // Each busy reply uses up one poll and carries neither flags nor data, so the requester
        // asks again.
        if (s.busyLeft > 0) {
            --s.busyLeft;
            return a; // busy: no flags, no data
        }
        s.phase = Phase::AnswerReady;
    }
    if (s.error != 0) {
        a.flags = TransferFlag::Last | TransferFlag::Answer | TransferFlag::Error | TransferFlag::End;
        a.payload = codeBytes(s.error);
        return a;
    }
    const std::size_t total = s.transferred.size();
    // Only the last segment is short: total 300 gives segment 3 with 44 bytes from offset 256, and
    // total 256 ends with an empty third segment.
    const std::size_t lastSegment = total / kSegmentMax + 1;
    const std::size_t start = (std::size_t(asked.segment) - 1) * kSegmentMax;
    const bool last = asked.segment == lastSegment;
    const std::size_t n = last ? total % kSegmentMax : kSegmentMax;
    if (asked.segment == 0 || asked.segment > lastSegment || start + n > total) {
        a.flags = TransferFlag::Last | TransferFlag::Answer | TransferFlag::Error | TransferFlag::End;
        a.payload = codeBytes(TransferError::NoSlot);
        return a;
    }
    a.payload.assign(s.transferred.begin() + static_cast<long>(start),
                     s.transferred.begin() + static_cast<long>(start + n));
    // Advancing the slot's segment on a non-last answer lets findSlot match the requester's next
    // fetch.
    a.flags = TransferFlag::Answer;
    if (last)
        a.flags |= TransferFlag::Last | TransferFlag::End;
    else
        ++s.segment;
    return a;
}

void ServingSide::expire(uint32_t now)
{
    // Unsigned subtraction keeps the age right across a wrap of the tick count.
    for (Slot& s : slots_)
        if (s.inUse && now - s.lastActivity >= kSlotTimeoutMs)
            release(s);
}

} // namespace orb::sim
