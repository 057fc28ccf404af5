#include "link/tcp_message_transport.h"

#include <algorithm>
#include <cstring>

namespace orb {

TcpMessageTransport::TcpMessageTransport(bool longPrefix) : rx_(longPrefix) {}

TcpMessageTransport::~TcpMessageTransport()
{
    // Threads blocked on a live socket would never be joined otherwise.
    if (socket_ != platform::kNoSocket)
        disconnect();
}

uint32_t TcpMessageTransport::maxPayload() const
{
    return rx_.maxPayload();
}

bool TcpMessageTransport::connect(const std::string& host, uint16_t port, ReceiveMode mode)
{
    platform::SocketHandle s =
        platform::tcpConnect(host, port, platform::kConnectTimeoutMs, &connectFailure_, &connectCancel_);
    if (s == platform::kNoSocket)
        return false;
    {
        std::lock_guard<std::mutex> lock(socketMutex_);
        socket_ = s;
    }
    stop_.reset();
    rxReady_.reset();
    rxFree_.set();
    txPending_.reset();
    txFree_.set();
    rx_.reset();
    gapWaitedMs_ = 0;
    mode_ = mode;
    connected_ = true;
    if (mode_ == ReceiveMode::Direct)
        rxThread_.start([this] { stopWatchThread(); });
    else
        rxThread_.start([this] { receiveThread(); });
    txThread_.start([this] { sendThread(); });
    return true;
}

void TcpMessageTransport::disconnect()
{
    stop_.set();
    if (socket_ == platform::kNoSocket)
        return;
    // Shutting down wakes a thread blocked in a read or write.
    platform::socketShutdown(socket_);
    txThread_.join();
    rxThread_.join();
    std::lock_guard<std::mutex> lock(socketMutex_);
    platform::socketClose(socket_);
    socket_ = platform::kNoSocket;
    connected_ = false;
}

void TcpMessageTransport::abort()
{
    connectCancel_.cancel();
    std::lock_guard<std::mutex> lock(socketMutex_);
    if (socket_ == platform::kNoSocket)
        return;
    stop_.set();
    // Wakes the threads blocked in a read or write; they see the failure.
    platform::socketShutdown(socket_);
}

bool TcpMessageTransport::canSend() const { return txFree_.isSet(); }

bool TcpMessageTransport::send(const uint8_t* bytes, uint32_t length)
{
    if (!txFree_.isSet())
        return false;
    const uint32_t total = rx_.frame(bytes, length, txBuffer_);
    if (total == 0)
        return false;
    // A short message usually fits the socket's buffer at once: writing it
    // here spares the hand-off to the send thread and back. Whatever does
    // not fit now, the send thread writes as before.
    const long n = socket_ == platform::kNoSocket ? 0 : platform::socketSendNow(socket_, txBuffer_, total);
    if (n == static_cast<long>(total))
        return true;
    txFree_.reset();
    if (n < 0) {
        stop_.set();
        return true;
    }
    txWritten_ = static_cast<uint32_t>(n);
    txPending_.set();
    return true;
}

uint32_t TcpMessageTransport::receive(const uint8_t** payload)
{
    if (!rxReady_.isSet())
        return 0;
    const uint32_t length = rx_.message(payload);
    if (length == 0 || length > maxPayload()) {
        releaseReceived();
        return 0;
    }
    return length;
}

void TcpMessageTransport::releaseReceived()
{
    rxReady_.reset();
    if (mode_ == ReceiveMode::Threaded) {
        // The receive thread drops the message before it reads on.
        rxFree_.set();
        return;
    }
    // What came behind the message starts the next one.
    if (rx_.hasDelivered()) {
        rx_.release();
        gapWaitedMs_ = 0;
    }
    takeWholeMessage();
}

bool TcpMessageTransport::waitForMessage(uint32_t timeoutMs)
{
    if (mode_ == ReceiveMode::Threaded)
        return platform::waitAny(rxReady_, stop_, timeoutMs) >= 0;
    const uint32_t start = platform::tickCount();
    for (;;) {
        if (rxReady_.isSet() || takeWholeMessage() || stop_.isSet())
            return true;
        uint32_t remaining = platform::kInfinite;
        if (timeoutMs != platform::kInfinite) {
            const uint32_t elapsed = platform::tickCount() - start;
            remaining = elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
        }
        // The rest of a partial message may keep the peer waiting no longer
        // than the segment gap, counted over the time spent waiting for it.
        const bool partial = rx_.held() > 0;
        if (partial && gapWaitedMs_ >= kSegmentGapMs) {
            rx_.dropHeld();
            gapWaitedMs_ = 0;
            continue;
        }
        const uint32_t wait = partial ? std::min(remaining, kSegmentGapMs - gapWaitedMs_) : remaining;
        switch (readMore(wait)) {
        case Read::Data:
            gapWaitedMs_ = 0;
            break;
        case Read::Quiet:
            if (partial)
                gapWaitedMs_ += wait;
            if (wait == remaining)
                return false;
            break;
        case Read::Failed:
            stop_.set();
            return true;
        }
    }
}

bool TcpMessageTransport::takeWholeMessage()
{
    if (mode_ != ReceiveMode::Direct || rxReady_.isSet())
        return rxReady_.isSet();
    const uint32_t before = rx_.held();
    const bool whole = rx_.takeWholeMessage();
    // Empty messages dropped: the gap counts afresh for the next one.
    if (rx_.held() < before && !whole)
        gapWaitedMs_ = 0;
    if (whole)
        rxReady_.set();
    return whole;
}

TcpMessageTransport::Read TcpMessageTransport::readMore(uint32_t waitMs)
{
    const int ready = platform::waitReadable(socket_, waitMs);
    if (ready < 0)
        return Read::Failed;
    if (ready == 0)
        return Read::Quiet;
    // The announced length cannot fit and the peer keeps sending: the
    // stream cannot be framed again, so the connection ends.
    if (rx_.room() == 0)
        return Read::Failed;
    const long n = platform::socketRecv(socket_, rx_.space(), rx_.room());
    if (n <= 0)
        return Read::Failed;
    rx_.added(static_cast<uint32_t>(n));
    return Read::Data;
}

bool TcpMessageTransport::checkFailed()
{
    // In direct mode nobody reads while the caller does not wait: a look
    // without waiting finds a close that already arrived.
    if (mode_ == ReceiveMode::Direct && !stop_.isSet() && !rxReady_.isSet())
        waitForMessage(0);
    return stop_.isSet();
}

void TcpMessageTransport::stopWatchThread()
{
    stop_.wait(platform::kInfinite);
    // Wakes the caller waiting in the socket; it sees the connection fail.
    std::lock_guard<std::mutex> lock(socketMutex_);
    if (socket_ != platform::kNoSocket)
        platform::socketShutdown(socket_);
}

TcpMessageTransport::Fill TcpMessageTransport::fillMessage()
{
    while (!rx_.takeWholeMessage()) {
        long n;
        if (rx_.held() == 0) {
            n = platform::socketRecv(socket_, rx_.space(), rx_.room());
        } else {
            int ready = platform::waitReadable(socket_, kSegmentGapMs);
            if (ready < 0)
                return Fill::Failed;
            if (ready == 0)
                return Fill::Partial;
            // The announced length cannot fit and the peer keeps sending:
            // the stream cannot be framed again, so the connection ends.
            if (rx_.room() == 0)
                return Fill::Failed;
            n = platform::socketRecv(socket_, rx_.space(), rx_.room());
        }
        if (n <= 0)
            return Fill::Failed;
        rx_.added(static_cast<uint32_t>(n));
    }
    return Fill::Complete;
}

void TcpMessageTransport::receiveThread()
{
    bool aheadFailed = false;
    for (;;) {
        if (platform::waitAny(stop_, rxFree_, platform::kInfinite) != 1)
            return;
        // A closed or broken connection seen while reading ahead counts only
        // now, behind the message the caller already had.
        if (aheadFailed) {
            stop_.set();
            return;
        }
        rx_.release();
        const Fill fill = fillMessage();
        if (fill == Fill::Failed) {
            stop_.set();
            return;
        }
        if (fill == Fill::Partial) {
            rx_.dropHeld(); // dropped after the gap; read the next message afresh
            continue;
        }
        rxFree_.reset();
        rxReady_.set();
        // While the caller holds this message, wait in the socket for the
        // start of the next one rather than on the mailbox: the caller's
        // release then wakes nobody, which halves the hand-offs per reply.
        // Not behind bytes already held: those may be all the peer sends.
        if (rx_.wantsReadAhead()) {
            const long n = platform::socketRecv(socket_, rx_.aheadSpace(), kBufferSize);
            if (n > 0)
                rx_.aheadAdded(static_cast<uint32_t>(n));
            else
                aheadFailed = true;
        }
    }
}

void TcpMessageTransport::sendThread()
{
    for (;;) {
        if (platform::waitAny(stop_, txPending_, platform::kInfinite) != 1)
            return;
        const uint32_t total = rx_.frameLength(txBuffer_);
        uint32_t written = txWritten_;
        while (written < total) {
            long n = platform::socketSend(socket_, txBuffer_ + written, total - written);
            if (n <= 0) {
                stop_.set();
                return;
            }
            written += static_cast<uint32_t>(n);
        }
        txPending_.reset();
        txFree_.set();
    }
}

} // namespace orb
