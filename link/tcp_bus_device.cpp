/*
 * Presents a TcpMessageTransport as a BusDevice. send frames a request and returns a new request
 * id. sendStatus reports that id written once the transport can send again. receive copies one
 * message out and releases it. waitActivity blocks on whichever events are still unreported, and
 * the reported flags keep a standing event from being returned again. connect, reset and receive
 * clear those flags.
 */
#include "link/tcp_bus_device.h"

#include <algorithm>
#include <cstring>
#include "platform/clock.h"

namespace orb {

int32_t TcpBusDevice::nextRequestId(int32_t current)
{
    // 0 stays free: it is the counter's value before the first request.
    return (current >= kLastRequestId || current < 0) ? 1 : current + 1;
}

void TcpBusDevice::setAddress(const std::string& host, uint16_t port)
{
    host_ = host;
    port_ = port;
}

bool TcpBusDevice::connect()
{
    // A new connection's arrivals and failure have to be waited for again.
    arrivalReported_ = false;
    failureReported_ = false;
    return transport_.connect(host_, port_);
}

int TcpBusDevice::disconnect()
{
    transport_.disconnect();
    return 1;
}

int TcpBusDevice::reset()
{
    if (!transport_.isConnected())
        return 0;
    // Drops any message still held and restarts the ids, so the next send gets id 1.
    transport_.releaseReceived();
    arrivalReported_ = false;
    requestCounter_ = 0;
    return 1;
}

int TcpBusDevice::finish() { return 1; }

int32_t TcpBusDevice::send(const uint8_t* bytes, uint32_t length)
{
    // -1 is returned while the previous frame is still being written.
    if (!bytes || length == 0 || length > transport_.maxPayload() || !transport_.canSend())
        return -1;
    requestCounter_ = nextRequestId(requestCounter_);
    sendState_ = send_status::kPending;
    transport_.send(bytes, length);
    return requestCounter_;
}

uint32_t TcpBusDevice::receive(uint8_t* buffer, uint32_t capacity)
{
    if (!buffer || capacity == 0)
        return 0;
    const uint8_t* payload = nullptr;
    const uint32_t length = transport_.receive(&payload);
    if (length == 0)
        return 0;
    // A longer message is cut to capacity, and the rest is lost when the message is released.
    const uint32_t copied = std::min(length, capacity);
    std::memcpy(buffer, payload, copied);
    transport_.releaseReceived();
    arrivalReported_ = false;
    return copied;
}

int TcpBusDevice::sendStatus(int32_t requestId)
{
    // Only the newest id is known; an earlier id gets kUnknownId.
    if (requestId != requestCounter_)
        return send_status::kUnknownId;
    if (transport_.canSend())
        sendState_ = send_status::kWritten;
    return sendState_;
}

bool TcpBusDevice::waitActivity(uint32_t timeoutMs)
{
    // Five slots are enough: at most one for each event checked below.
    platform::ManualResetEvent* events[5];
    int count = 0;
    // A standing abort returns at once; the caller checks it before waiting
    // again, so this does not spin.
    if (abort_)
        events[count++] = abort_;
    // Once stop has woken a wait, it is left out of later waits.
    if (stop_ && !stopReported_)
        events[count++] = stop_;
    if (!arrivalReported_)
        events[count++] = &transport_.rxReadyEvent();
    if (sendState_ == send_status::kPending)
        events[count++] = &transport_.txFreeEvent();
    if (!failureReported_)
        events[count++] = &transport_.stopEvent();
    // With nothing left to wait on, this sleeps out the timeout, so a caller's loop still advances
    // in time.
    if (count == 0) {
        platform::sleepMs(timeoutMs);
        return false;
    }
    const int index = platform::waitAny(events, count, timeoutMs);
    // A timeout returns false; any event returns true.
    if (index < 0)
        return false;
    platform::ManualResetEvent* woke = events[index];
    if (woke == abort_)
        return true;
    if (woke == stop_) {
        stopReported_ = true;
        return true;
    }
    if (woke == &transport_.rxReadyEvent())
        arrivalReported_ = true;
    else if (woke == &transport_.txFreeEvent())
        sendState_ = send_status::kWritten;
    else
        failureReported_ = true;
    return true;
}

} // namespace orb
