// The seam between the logger protocol and the transport: one request out,
// one message in, and a wait for the next message instead of polling.
// Called on the thread that runs the exchanges (which, with a transport in
// direct mode, also reads the replies); the tool owns the one port.
#pragma once
#include <cstdint>
#include "link/tcp_message_transport.h"

namespace orb {

// Largest message a caller's receive buffer must hold; longer ones are cut.
constexpr uint32_t kMaxPortMessage = 5000;

class MessagePort {
public:
    virtual ~MessagePort() = default;
    virtual bool send(const uint8_t* bytes, uint16_t length) = 0;
    // False when no message waits; else copies it (cut to kMaxPortMessage)
    // into buffer, stores its length and frees the slot for the next one.
    virtual bool receive(uint8_t* buffer, uint32_t& length) = 0;
    // Returns true as soon as a message waits or the connection has failed,
    // false when timeoutMs ran out first.
    virtual bool waitForMessage(uint32_t timeoutMs) = 0;
    virtual bool hasFailed() const = 0;
};

// Longest wait in send for the previous message to leave.
constexpr uint32_t kSendSlotWaitMs = 5000;

class TcpMessagePort final : public MessagePort {
public:
    explicit TcpMessagePort(TcpMessageTransport& transport) : transport_(transport) {}
    bool send(const uint8_t* bytes, uint16_t length) override;
    bool receive(uint8_t* buffer, uint32_t& length) override;
    bool waitForMessage(uint32_t timeoutMs) override;
    bool hasFailed() const override;

private:
    TcpMessageTransport& transport_;
};

} // namespace orb
