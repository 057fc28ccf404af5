/*
 * Runs link requests over a BusDevice. Each public operation fills request_ through buildRequest,
 * and exchange then sends it up to kAttempts times. An attempt first waits in waitWritten until
 * the device reports the frame written, then waits in awaitReply for a reply with the same command
 * and sequence. Both waits are bounded by waitLeft. Most operations take the reply's first data
 * byte as their result. Write, read, writeStatus and control need the isOpen_ state that open and
 * close keep.
 */
#include "link/link_channel.h"

#include <algorithm>
#include <cstring>
#include "platform/byte_reader.h"
#include "platform/byte_writer.h"
#include "platform/clock.h"

namespace orb {

void LinkChannel::setDevice(BusDevice* device)
{
    // Hands over the stop and abort already set, so setDevice and setStopEvents may be called in
    // either order.
    device_ = device;
    if (device_)
        device_->setStopEvents(stop_, abort_);
}

void LinkChannel::setStopEvents(platform::ManualResetEvent* stop, platform::ManualResetEvent* abort)
{
    stop_ = stop;
    abort_ = abort;
    if (device_)
        device_->setStopEvents(stop, abort);
}

uint32_t LinkChannel::waitLeft(uint32_t t0)
{
    const uint32_t now = platform::tickCount();
    // Unsigned subtraction stays right across a tick-counter wrap; for example t0=1000 and
    // now=4000 give 3000 elapsed and 2000 left.
    const uint32_t elapsed = now - t0;
    uint32_t left = elapsed >= kAttemptMs ? 0 : kAttemptMs - elapsed;
    if (stopping()) {
        // The first sighting in an exchange fixes the grace start, and exchange clears stopSeen_,
        // so each exchange gets its own grace.
        if (!stopSeen_) {
            stopSeen_ = true;
            stopSeenAt_ = now;
        }
        const uint32_t sinceStop = now - stopSeenAt_;
        // For example, with 2000 ms left and the stop seen 50 ms ago, the wait is cut to min(2000,
        // 150) = 150.
        left = std::min(left, sinceStop >= kStopGraceMs ? 0 : kStopGraceMs - sinceStop);
    }
    return left;
}

bool LinkChannel::connectionLost() const { return device_ && device_->connectionLost(); }

bool LinkChannel::givenUp() const { return (abort_ && abort_->isSet()) || device_->connectionLost(); }

void LinkChannel::buildRequest(uint8_t command, const uint8_t* data, int length)
{
    ++sequence_; // wraps 255 -> 0; the first request carries 1
    lastCommand_ = command;
    request_[0] = command;
    request_[1] = sequence_;
    // The length fits one byte because write caps data at kMaxRequestData (160), read sends 1 byte
    // and control sends 4.
    request_[2] = static_cast<uint8_t>(length);
    if (length > 0)
        std::memcpy(request_ + kHeaderSize, data, static_cast<size_t>(length));
    requestLength_ = kHeaderSize + length;
}

// Waits until the device has written the request. Returns true once written;
// `failed` is set when the device does not know the request.
bool LinkChannel::waitWritten(int32_t requestId, uint32_t t0, bool& failed)
{
    for (;;) {
        const uint32_t left = waitLeft(t0);
        if (left == 0)
            return false;
        const int status = device_->sendStatus(requestId);
        if (status == send_status::kUnknownId || status == send_status::kUnknownIdToo) {
            failed = true;
            return false;
        }
        if (status == send_status::kWritten)
            return true;
        // This is checked only after the status, so a request already written is still waited on.
        if (givenUp()) {
            failed = true;
            return false;
        }
        device_->waitActivity(left);
    }
}

bool LinkChannel::awaitReply(uint32_t t0)
{
    for (;;) {
        const uint32_t left = waitLeft(t0);
        if (left == 0)
            return false;
        replyLength_ = device_->receive(reply_, kReplySize);
        // A non-empty reply that does not match loops straight back to receive without waiting,
        // which drains stale replies.
        if (replyLength_ > 0 && replyMatches())
            return true;
        // Anything else (a stale reply, another command) is dropped. A reply
        // that came in before the connection went is still taken above.
        if (replyLength_ == 0) {
            if (givenUp())
                return false;
            device_->waitActivity(left);
        }
    }
}

bool LinkChannel::exchange()
{
    bool written = false; // kept across attempts: a resend only waits for the reply
    // Clears the stop sighting, so the stop grace is measured afresh for every exchange.
    stopSeen_ = false;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Once stopping, a system that let the first attempt pass unanswered
        // is not asked again.
        if (givenUp() || (attempt > 0 && stopping()))
            return false;
        const int32_t id = device_->send(request_, static_cast<uint32_t>(requestLength_));
        // t0 is taken after each send, so each attempt gets its own full kAttemptMs for the write
        // and the reply together.
        const uint32_t t0 = platform::tickCount();
        if (!written) {
            bool failed = false;
            written = waitWritten(id, t0, failed);
            if (failed)
                return false;
        }
        if (awaitReply(t0))
            return true;
    }
    return false;
}

bool LinkChannel::replyMatches() const
{
    // Command and sequence must both be present; a one-byte message has no
    // sequence to compare.
    ByteReader in(reply_, replyLength_);
    uint8_t command = 0;
    uint8_t sequence = 0;
    // Short-circuit order means a reply shorter than two bytes fails before anything is compared.
    return in.u8(command) && in.u8(sequence) && command == lastCommand_ && sequence == sequence_;
}

int LinkChannel::replyDataLength() const
{
    ByteReader in(reply_, replyLength_);
    uint8_t command = 0, sequence = 0, length = 0;
    const uint8_t* data = nullptr;
    // The reply must hold every byte it announces; for example, 5 received bytes announcing 4 fail
    // because 3 + 4 > 5.
    if (!in.u8(command) || !in.u8(sequence) || !in.u8(length) || !in.bytes(length, data))
        return 0;
    return length;
}

int16_t LinkChannel::open()
{
    if (!device_ || device_->reset() == 0)
        return 0;
    // The far side needs a moment after a reset before it takes requests.
    platform::sleepMs(kOpenDelayMs);
    buildRequest(link_command::kOpen, nullptr, 0);
    // A first data byte of 0 counts as the far side refusing, so isOpen_ stays false.
    if (!exchange() || replyDataLength() == 0 || replyData()[0] == 0)
        return 0;
    isOpen_ = true;
    // Read as signed, so a byte above 127 comes back negative; for example 0xFF gives -1.
    return static_cast<int8_t>(replyData()[0]);
}

int16_t LinkChannel::close()
{
    if (!device_)
        return 0;
    buildRequest(link_command::kClose, nullptr, 0);
    exchange(); // the line is given up whatever the far side answers
    // When finish fails, 0 is returned and isOpen_ stays true.
    if (device_->finish() == 0)
        return 0;
    isOpen_ = false;
    return 1;
}

int16_t LinkChannel::write(const uint8_t* bytes, uint16_t length)
{
    if (!bytes || length < 1 || length > kMaxRequestData || !device_ || !isOpen_)
        return -1;
    buildRequest(link_command::kWrite, bytes, length);
    if (!exchange() || replyDataLength() == 0)
        return -1;
    // Kept so that writeStatus can tell whether a handle is the one this write returned.
    lastWriteResult_ = static_cast<int8_t>(replyData()[0]);
    return lastWriteResult_;
}

int16_t LinkChannel::read(uint8_t* buffer, uint16_t capacity)
{
    if (!buffer || capacity < 1 || capacity > kMaxRequestData || !device_ || !isOpen_)
        return 0;
    // Capacity is at most 160 here, so the cast loses nothing.
    const uint8_t wanted = static_cast<uint8_t>(capacity);
    buildRequest(link_command::kRead, &wanted, 1);
    if (!exchange())
        return 0;
    const int length = replyDataLength();
    // A reply longer than the caller asked for is refused as a whole, so the buffer is never
    // overrun.
    if (length == 0 || length > capacity)
        return 0;
    std::memcpy(buffer, replyData(), static_cast<size_t>(length));
    return static_cast<int16_t>(length);
}

int16_t LinkChannel::writeStatus(int16_t handle)
{
    if (!device_ || !isOpen_ || handle == -1)
        return TransmitStatus::Failed;
    // Only the handle of the most recent write reports Sent; any earlier handle reports Failed.
    return handle == lastWriteResult_ ? TransmitStatus::Sent : TransmitStatus::Failed;
}

int16_t LinkChannel::control(uint16_t ownAddress, uint16_t groupAddress)
{
    if (!device_ || !isOpen_)
        return 0;
    uint8_t data[4];
    ByteWriter out(data, sizeof data);
    out.u16be(ownAddress);
    // Both addresses go big-endian, own address first; for example 0x1203 becomes 0x12 0x03.
    out.u16be(groupAddress);
    buildRequest(link_command::kControl, data, 4);
    // A failed exchange gives -1, while a reply without data gives 0, the same as not being open.
    if (!exchange())
        return -1;
    if (replyDataLength() == 0)
        return 0;
    return static_cast<int8_t>(replyData()[0]);
}

int16_t LinkChannel::queryInfo(uint32_t*)
{
    return 0;
}

} // namespace orb
