#include "tracepull/message_port.h"

#include <algorithm>
#include <cstring>
#include "platform/event.h"

namespace orb {

bool TcpMessagePort::send(const uint8_t* bytes, uint16_t length)
{
    // The send thread frees its slot only after its write has returned, and a
    // fast system can answer before that: wait for the slot instead of
    // dropping the next request and waiting out its reply time.
    if (!transport_.canSend())
        platform::waitAny(transport_.txFreeEvent(), transport_.stopEvent(), kSendSlotWaitMs);
    return transport_.send(bytes, length);
}

bool TcpMessagePort::receive(uint8_t* buffer, uint32_t& length)
{
    const uint8_t* payload = nullptr;
    const uint32_t n = transport_.receive(&payload);
    if (n == 0 || !payload)
        return false;
    length = std::min(n, kMaxPortMessage);
    std::memcpy(buffer, payload, length);
    transport_.releaseReceived();
    return true;
}

bool TcpMessagePort::waitForMessage(uint32_t timeoutMs)
{
    return transport_.waitForMessage(timeoutMs);
}

bool TcpMessagePort::hasFailed() const
{
    return transport_.checkFailed();
}

} // namespace orb
