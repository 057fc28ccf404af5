// Fuzz target: the transport's receive path over a real loopback connection.
// The first byte picks the length prefix (bit 0) and the cut points of the
// stream; the rest is what the peer sends before it closes. Every message
// handed out must fit the prefix's limit and lie within the buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>

#include "link/tcp_message_transport.h"
#include "platform/event.h"
#include "platform/socket.h"

namespace {

struct Listener {
    uint16_t port = 0;
    platform::SocketHandle socket = platform::tcpListen(0, &port);
};

Listener& listener()
{
    static Listener l;
    return l;
}

void drain(orb::TcpMessageTransport& t)
{
    for (;;) {
        if (platform::waitAny(t.rxReadyEvent(), t.stopEvent(), platform::kInfinite) < 0)
            return;
        const uint8_t* payload = nullptr;
        const uint32_t n = t.receive(&payload);
        if (n > 0) {
            if (!payload || n > t.maxPayload())
                std::abort();
            volatile uint8_t sum = 0;
            for (uint32_t i = 0; i < n; ++i)
                sum = static_cast<uint8_t>(sum + payload[i]); // ASan checks the whole payload
            t.releaseReceived();
            continue;
        }
        if (t.hasFailed())
            return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 16384 || listener().socket == platform::kNoSocket)
        return 0;
    const uint8_t control = data[0];
    ++data;
    --size;
    orb::TcpMessageTransport transport((control & 1) != 0);
    if (!transport.connect("127.0.0.1", listener().port))
        return 0;
    platform::SocketHandle peer = platform::tcpAccept(listener().socket);
    if (peer == platform::kNoSocket) {
        transport.disconnect();
        return 0;
    }
    // Pieces of 1 to 64 bytes (from the control byte) so that messages and
    // prefixes arrive cut.
    const size_t piece = ((control >> 1) & 63) + 1;
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = size - at < piece ? size - at : piece;
        if (platform::socketSend(peer, data + at, n) <= 0)
            break;
    }
    ::shutdown(peer, SHUT_WR);
    drain(transport);
    platform::socketClose(peer);
    transport.disconnect();
    return 0;
}
