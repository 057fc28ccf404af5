// Fuzz target: the configuration tool's bus device over a real loopback
// connection. The peer sends the whole input at once and closes; the device
// sends a request, then takes every message into a buffer whose size the
// first byte picks, waiting on its events in between, until the connection
// ends. Every message handed on must fit that buffer. The stream arrives in
// one piece before the device reads, so the framing sees the same reads on
// every run.
#include <cstdint>
#include <cstdlib>
#include <sys/socket.h>

#include "link/bus_device.h"
#include "link/tcp_bus_device.h"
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Each message costs two thread switches: short streams keep it fast
    // (the framing of long ones has a target of its own).
    if (size < 1 || size > 256 || listener().socket == platform::kNoSocket)
        return 0;
    const uint32_t capacity = data[0] + 1u;
    orb::TcpBusDevice device;
    if (device.reset() != 0)
        std::abort(); // no reset without a connection
    device.setAddress("127.0.0.1", listener().port);
    if (!device.connect())
        return 0;
    platform::SocketHandle peer = platform::tcpAccept(listener().socket);
    if (peer == platform::kNoSocket) {
        device.disconnect();
        return 0;
    }
    // The request goes out before anything arrives, so the waits below see
    // their events in one order on every run.
    const uint8_t request[] = {3, 1, 0, 255};
    const int32_t id = device.send(request, sizeof request);
    if (device.send(nullptr, 4) != -1 || device.receive(nullptr, 0) != 0 ||
        device.sendStatus(id + 1) != orb::send_status::kUnknownId)
        std::abort();
    // Until the send thread has written the request: nothing else can
    // happen before the peer sends, so this wakes on that alone, and the
    // loop below never sees the write finish late.
    device.waitActivity(platform::kInfinite);
    device.waitActivity(0); // nothing more yet
    device.sendStatus(id);

    if (size > 1)
        platform::socketSend(peer, data + 1, size - 1);
    ::shutdown(peer, SHUT_WR);
    uint8_t buffer[256];
    for (;;) {
        // One message at a time, as the receive thread hands them out, up
        // to the close: the device sees the same events in the same order
        // on every run, and the receive thread ends by itself.
        platform::waitAny(device.transport().rxReadyEvent(), device.transport().stopEvent(), platform::kInfinite);
        const uint32_t n = device.receive(buffer, capacity);
        if (n > capacity)
            std::abort();
        if (n == 0 && device.connectionLost())
            break;
        device.waitActivity(platform::kInfinite);
    }
    device.reset();
    device.disconnect();
    platform::socketClose(peer);
    return 0;
}
