/*
 * Serves one TCP connection: each message is a length byte followed by a link frame, and serve
 * answers each parsed frame with the same command and sequence. Open creates the BusLine that
 * Write, Read and Control use, Close discards it, and requests on an unopened bus get the refused
 * byte or an empty read. A request repeated byte for byte gets the stored reply again without
 * being served twice. The shared frame counter numbers replies for the fault plan, which can drop
 * one reply or precede it with two wrong ones.
 */
#include "sim/link_session.h"

#include <algorithm>

#include "platform/clock.h"

namespace orb::sim {

namespace {
constexpr uint8_t kOpened = 1;
constexpr uint8_t kRefused = 0xFF; // -1 as a signed result byte
constexpr uint8_t kControlDone = 0;
// Pause between the wrong replies of the wrong-reply fault and the right
// one, so each arrives as a message of its own.
constexpr uint32_t kWrongReplyGapMs = 100;
constexpr std::size_t kReceiveChunk = 512;
} // namespace

LinkSession::LinkSession(platform::SocketHandle socket, BusConfig bus, ServiceHandler& services,
                         const FaultPlan& faults, std::atomic<int>& frameCounter)
    : socket_(socket), busConfig_(std::move(bus)), services_(services), faults_(faults),
      frameCounter_(frameCounter)
{
}

LinkSession::~LinkSession()
{
    platform::socketClose(socket_);
}

void LinkSession::stop()
{
    platform::socketShutdown(socket_);
}

bool LinkSession::sendFrame(const LinkFrame& frame)
{
    std::vector<uint8_t> message = frame.bytes();
    // The length byte counts command, sequence, length and data: at most 3 + 157 bytes for a read
    // reply.
    message.insert(message.begin(), static_cast<uint8_t>(message.size()));
    std::size_t done = 0;
    while (done < message.size()) {
        // Partial sends are resumed; zero or a failure ends the send.
        const long n = platform::socketSend(socket_, message.data() + done, message.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<LinkFrame> LinkSession::serve(const LinkFrame& request)
{
    const uint32_t now = platform::tickCount();
    LinkFrame reply;
    reply.command = request.command;
    reply.sequence = request.sequence;
    const std::vector<uint8_t>& d = request.data;
    switch (request.command) {
    case LinkCommand::Open:
        if (!d.empty())
            return std::nullopt;
        // A second Open keeps the existing bus.
        if (!bus_)
            bus_ = std::make_unique<BusLine>(busConfig_, services_);
        reply.data = {kOpened};
        break;
    case LinkCommand::Close:
        if (!d.empty())
            return std::nullopt;
        bus_.reset();
        break;
    case LinkCommand::Write:
        if (d.empty() || d.size() > kMaxRequestData)
            return std::nullopt;
        // The reply byte is the bus's write result, or 0xFF when no Open came first.
        reply.data = {bus_ ? static_cast<uint8_t>(bus_->write(d.data(), d.size(), now)) : kRefused};
        break;
    case LinkCommand::Read:
        if (d.size() != 1 || d[0] == 0 || d[0] > kMaxRequestData)
            return std::nullopt;
        if (bus_) {
            // A read is capped at 157 bytes so the reply fits the client's buffer; no telegram, or
            // no bus, gives a reply with empty data.
            if (auto telegram = bus_->read(std::min<std::size_t>(d[0], kMaxReplyData), now))
                reply.data = std::move(*telegram);
        }
        break;
    case LinkCommand::Control: {
        if (d.size() != 4)
            return std::nullopt;
        ByteReader in(d.data(), d.size());
        uint16_t own = 0, group = 0;
        in.u16be(own);
        in.u16be(group);
        if (bus_)
            bus_->setFilter(own, group);
        reply.data = {bus_ ? kControlDone : kRefused};
        break;
    }
    default:
        return std::nullopt;
    }
    return reply;
}

void LinkSession::run()
{
    serveFrames();
    // The peer learns at once that this end is gone.
    platform::socketShutdown(socket_);
}

void LinkSession::serveFrames()
{
    std::vector<uint8_t> pending;
    uint8_t chunk[kReceiveChunk];
    for (;;) {
        const long n = platform::socketRecv(socket_, chunk, sizeof chunk);
        if (n <= 0)
            return;
        pending.insert(pending.end(), chunk, chunk + n);
        // Every complete message in what has arrived, one-byte length first.
        while (!pending.empty() && pending.size() >= 1u + pending[0]) {
            const std::vector<uint8_t> message(pending.begin() + 1, pending.begin() + 1 + pending[0]);
            pending.erase(pending.begin(), pending.begin() + 1 + pending[0]);
            const auto request = parseLinkFrame(message.data(), message.size());
            if (!request)
                continue; // garbage gets no reply
            // The client's second attempt repeats the frame unchanged: answer
            // it again without acting twice.
            if (lastReply_ && message == lastRequest_) {
                if (!sendFrame(*lastReply_))
                    return;
                continue;
            }
            const auto reply = serve(*request);
            // When the bus reports a close request the session ends without replying; run then
            // shuts the socket down.
            if (bus_ && bus_->closeRequested())
                return;
            if (!reply)
                continue;
            // Stored before the drop fault is applied, so a client that repeats the dropped frame
            // gets the reply then.
            lastRequest_ = message;
            lastReply_ = reply;
            const int frameNumber = ++frameCounter_;
            if (frameNumber == faults_.dropReplyFrame)
                continue;
            if (frameNumber == faults_.wrongReplyFrame) {
                LinkFrame wrong = *reply;
                wrong.sequence = static_cast<uint8_t>(reply->sequence + 1);
                if (!sendFrame(wrong))
                    return;
                platform::sleepMs(kWrongReplyGapMs);
                wrong = *reply;
                // The second wrong reply names the next command, wrapping Control round to Open.
                wrong.command = static_cast<uint8_t>((reply->command + 1) % LinkCommand::Count);
                if (!sendFrame(wrong))
                    return;
                platform::sleepMs(kWrongReplyGapMs);
            }
            if (!sendFrame(*reply))
                return;
        }
    }
}

} // namespace orb::sim
