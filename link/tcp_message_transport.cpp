#include "link/tcp_message_transport.h"

#include <algorithm>
#include <cstring>
#include "platform/byte_reader.h"

namespace orb {

namespace {
constexpr uint32_t kShortPrefixMax = 255;
}

TcpMessageTransport::TcpMessageTransport(bool longPrefix) : longPrefix_(longPrefix) {}

TcpMessageTransport::~TcpMessageTransport()
{
    // Threads blocked on a live socket would never be joined otherwise.
    if (socket_ != platform::kNoSocket)
        disconnect();
}

uint32_t TcpMessageTransport::maxPayload() const
{
    return longPrefix_ ? static_cast<uint32_t>(kBufferSize) - 4u : kShortPrefixMax;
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
    carryLength_ = 0;
    heldLength_ = 0;
    deliveredEnd_ = 0;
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
    // A longer payload would not fit the prefix or the buffer; the peer
    // would read a wrong length and lose the stream's framing.
    if (length > maxPayload() || (length > 0 && !bytes))
        return false;
    uint32_t h = headerSize();
    if (longPrefix_) {
        txBuffer_[0] = static_cast<uint8_t>(length >> 24);
        txBuffer_[1] = static_cast<uint8_t>(length >> 16);
        txBuffer_[2] = static_cast<uint8_t>(length >> 8);
        txBuffer_[3] = static_cast<uint8_t>(length);
    } else {
        txBuffer_[0] = static_cast<uint8_t>(length);
    }
    if (length > 0)
        std::memcpy(txBuffer_ + h, bytes, length);
    // A short message usually fits the socket's buffer at once: writing it
    // here spares the hand-off to the send thread and back. Whatever does
    // not fit now, the send thread writes as before.
    const uint32_t total = h + length;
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
    ByteReader in(rxBuffer_, kBufferSize);
    uint32_t length = 0;
    if (longPrefix_) {
        in.u32be(length);
    } else {
        uint8_t b = 0;
        in.u8(b);
        length = b;
    }
    if (length == 0 || length > maxPayload()) {
        releaseReceived();
        return 0;
    }
    if (payload)
        *payload = rxBuffer_ + headerSize();
    return length;
}

void TcpMessageTransport::releaseReceived()
{
    rxReady_.reset();
    if (mode_ == ReceiveMode::Threaded) {
        rxFree_.set();
        return;
    }
    // What came behind the message starts the next one.
    if (deliveredEnd_ > 0) {
        heldLength_ -= deliveredEnd_;
        if (heldLength_ > 0)
            std::memmove(rxBuffer_, rxBuffer_ + deliveredEnd_, heldLength_);
        deliveredEnd_ = 0;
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
        const bool partial = heldLength_ > 0;
        if (partial && gapWaitedMs_ >= kSegmentGapMs) {
            heldLength_ = 0;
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

int32_t TcpMessageTransport::announcedLength(uint32_t available) const
{
    ByteReader in(rxBuffer_, available);
    if (longPrefix_) {
        uint32_t raw = 0;
        in.u32be(raw);
        return static_cast<int32_t>(raw);
    }
    uint8_t raw = 0;
    in.u8(raw);
    return raw;
}

bool TcpMessageTransport::takeWholeMessage()
{
    if (mode_ != ReceiveMode::Direct || rxReady_.isSet())
        return rxReady_.isSet();
    const uint32_t h = headerSize();
    while (heldLength_ >= h) {
        const int32_t announced = announcedLength(heldLength_);
        if (announced <= 0) {
            // An empty or negative length is complete with its prefix and
            // dropped; what follows is the next message.
            heldLength_ -= h;
            if (heldLength_ > 0)
                std::memmove(rxBuffer_, rxBuffer_ + h, heldLength_);
            gapWaitedMs_ = 0;
            continue;
        }
        // A length that does not fit the buffer never completes.
        if (static_cast<uint64_t>(heldLength_) < h + static_cast<uint64_t>(announced))
            return false;
        deliveredEnd_ = h + static_cast<uint32_t>(announced);
        rxReady_.set();
        return true;
    }
    return false;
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
    if (heldLength_ >= static_cast<uint32_t>(kBufferSize))
        return Read::Failed;
    const long n = platform::socketRecv(socket_, rxBuffer_ + heldLength_, kBufferSize - heldLength_);
    if (n <= 0)
        return Read::Failed;
    heldLength_ += static_cast<uint32_t>(n);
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

TcpMessageTransport::Fill TcpMessageTransport::fillMessage(uint32_t& total, int32_t& announced)
{
    const uint32_t h = headerSize();
    for (;;) {
        if (total >= h) {
            announced = announcedLength(total);
            // An empty or negative length is complete with its prefix; a
            // length that does not fit the buffer never completes.
            if (announced <= 0 || static_cast<uint64_t>(total) >= h + static_cast<uint64_t>(announced))
                return Fill::Complete;
        }
        long n;
        if (total == 0) {
            n = platform::socketRecv(socket_, rxBuffer_, kBufferSize);
        } else {
            int ready = platform::waitReadable(socket_, kSegmentGapMs);
            if (ready < 0)
                return Fill::Failed;
            if (ready == 0)
                return Fill::Partial;
            // The announced length cannot fit and the peer keeps sending:
            // the stream cannot be framed again, so the connection ends.
            if (total >= static_cast<uint32_t>(kBufferSize))
                return Fill::Failed;
            n = platform::socketRecv(socket_, rxBuffer_ + total, kBufferSize - total);
        }
        if (n <= 0)
            return Fill::Failed;
        total += static_cast<uint32_t>(n);
    }
}

void TcpMessageTransport::receiveThread()
{
    const uint32_t h = headerSize();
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
        uint32_t total = carryLength_;
        if (total > 0)
            std::memcpy(rxBuffer_, carry_, total);
        carryLength_ = 0;
        int32_t announced = 0;
        Fill fill = fillMessage(total, announced);
        if (fill == Fill::Failed) {
            stop_.set();
            return;
        }
        if (fill == Fill::Partial)
            continue; // dropped after the gap; read the next message afresh
        const uint32_t end = h + (announced > 0 ? static_cast<uint32_t>(announced) : 0u);
        // Bytes behind the message already belong to the next one.
        carryLength_ = total - end;
        if (carryLength_ > 0)
            std::memcpy(carry_, rxBuffer_ + end, carryLength_);
        if (announced > 0) {
            rxFree_.reset();
            rxReady_.set();
            // While the caller holds this message, wait in the socket for the
            // start of the next one rather than on the mailbox: the caller's
            // release then wakes nobody, which halves the hand-offs per reply.
            // Not behind carried bytes: those may be all the peer sends.
            if (carryLength_ == 0) {
                const long n = platform::socketRecv(socket_, carry_, kBufferSize);
                if (n > 0)
                    carryLength_ = static_cast<uint32_t>(n);
                else
                    aheadFailed = true;
            }
        }
    }
}

void TcpMessageTransport::sendThread()
{
    const uint32_t h = headerSize();
    for (;;) {
        if (platform::waitAny(stop_, txPending_, platform::kInfinite) != 1)
            return;
        ByteReader in(txBuffer_, kBufferSize);
        uint32_t length = 0;
        if (longPrefix_) {
            in.u32be(length);
        } else {
            uint8_t b = 0;
            in.u8(b);
            length = b;
        }
        const uint32_t total = h + (length > maxPayload() ? maxPayload() : length);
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
