// TCP client that carries whole length-prefixed messages (one-byte or
// four-byte big-endian prefix), with a receive and a send thread and a
// one-message mailbox in each direction. One caller thread at a time; the
// payload returned by receive stays valid until releaseReceived.
#pragma once
#include <cstdint>
#include <string>
#include "platform/event.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace orb {

class TcpMessageTransport {
public:
    static constexpr int kBufferSize = 2052;
    static constexpr uint32_t kSegmentGapMs = 5000;

    explicit TcpMessageTransport(bool longPrefix);
    ~TcpMessageTransport();
    TcpMessageTransport(const TcpMessageTransport&) = delete;
    TcpMessageTransport& operator=(const TcpMessageTransport&) = delete;

    bool connect(const std::string& host, uint16_t port);
    // Why the last connect failed (None after a success).
    platform::ConnectFailure lastConnectFailure() const { return connectFailure_; }
    void disconnect();
    bool isConnected() const { return connected_; }
    bool canSend() const;
    // Refuses (false, nothing queued) while the previous message is being
    // written or when the payload exceeds what the prefix can carry.
    bool send(const uint8_t* bytes, uint32_t length);
    // Payload length of the waiting message (0 when none); the pointer stays
    // valid until releaseReceived.
    uint32_t receive(const uint8_t** payload);
    void releaseReceived();

    // Largest payload: 255 with the short prefix, 2048 with the long one.
    uint32_t maxPayload() const;
    // Signalled while a received message waits, and when the connection has
    // failed; callers that wait for a reply block on these instead of polling.
    platform::ManualResetEvent& rxReadyEvent() { return rxReady_; }
    platform::ManualResetEvent& txFreeEvent() { return txFree_; }
    platform::ManualResetEvent& stopEvent() { return stop_; }
    bool hasFailed() const { return stop_.isSet(); }

private:
    enum class Fill { Complete, Partial, Failed };
    void receiveThread();
    void sendThread();
    uint32_t headerSize() const { return longPrefix_ ? 4u : 1u; }
    // Reads until the message in rxBuffer_ is complete (or given up); keeps
    // bytes behind it in carry_ for the next message.
    Fill fillMessage(uint32_t& total, int32_t& announced);

    const bool longPrefix_;
    platform::SocketHandle socket_ = platform::kNoSocket;
    bool connected_ = false;
    platform::ConnectFailure connectFailure_ = platform::ConnectFailure::None;
    platform::ManualResetEvent stop_{false};
    platform::ManualResetEvent rxFree_{true};
    platform::ManualResetEvent rxReady_{false};
    platform::ManualResetEvent txFree_{true};
    platform::ManualResetEvent txPending_{false};
    platform::Thread rxThread_;
    platform::Thread txThread_;
    uint8_t rxBuffer_[kBufferSize];
    uint8_t txBuffer_[kBufferSize];
    // Bytes of txBuffer_ already written by send; the send thread goes on from there.
    uint32_t txWritten_ = 0;
    // Bytes of the next message: those that came in the same read behind the
    // one delivered, or read ahead while it was held; owned by the receive
    // thread.
    uint8_t carry_[kBufferSize];
    uint32_t carryLength_ = 0;
};

} // namespace orb
