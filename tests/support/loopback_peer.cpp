/*
 * Implements the test peer on the platform socket helpers: one listener on a loopback port and at
 * most one accepted connection, which all send and read methods use. Every wait goes through
 * pollIn, so limits count real milliseconds. refusedPort and FullBacklog make ports whose
 * connections fail in two different ways.
 */
#include "tests/support/loopback_peer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>

namespace orb::test {

namespace {
// Real-time readiness, independent of the (possibly virtual) program clock.
bool pollIn(platform::SocketHandle s, int ms)
{
    pollfd p{s, POLLIN, 0};
    int rc;
    // A signal that interrupts poll restarts it with the full limit again.
    do {
        rc = ::poll(&p, 1, ms);
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}
} // namespace

LoopbackPeer::LoopbackPeer() { listener_ = platform::tcpListen(0, &port_); }

LoopbackPeer::~LoopbackPeer()
{
    closeConnection();
    platform::socketClose(listener_);
}

bool LoopbackPeer::accept(int realLimitMs)
{
    // The earlier client is dropped first, so after a false return connection() is kNoSocket.
    closeConnection();
    if (!listening() || !pollIn(listener_, realLimitMs))
        return false;
    conn_ = platform::tcpAccept(listener_);
    return conn_ != platform::kNoSocket;
}

bool LoopbackPeer::sendBytes(const std::vector<uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Partial sends resume at `done`. A zero or negative count returns false even when some of
        // the bytes already went out.
        long n = platform::socketSend(conn_, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool LoopbackPeer::sendBytes(const std::string& bytes)
{
    return sendBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::vector<uint8_t> LoopbackPeer::framed(const std::vector<uint8_t>& payload, bool longPrefix)
{
    std::vector<uint8_t> out;
    // The size is cut to 32 bits, and for the short prefix to its low byte. A 300-byte payload
    // gets 00 00 01 2C as a long prefix but only 2C as a short one, so the short prefix matches
    // only payloads below 256 bytes.
    const auto n = static_cast<uint32_t>(payload.size());
    if (longPrefix) {
        out = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
               static_cast<uint8_t>(n)};
    } else {
        out = {static_cast<uint8_t>(n)};
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

bool LoopbackPeer::sendMessage(const std::vector<uint8_t>& payload, bool longPrefix)
{
    return sendBytes(framed(payload, longPrefix));
}

bool LoopbackPeer::readBytes(std::vector<uint8_t>& out, std::size_t count, int realLimitMs)
{
    out.assign(count, 0);
    std::size_t done = 0;
    while (done < count) {
        // Each wait gets the whole limit anew, so a peer sending in small pieces can take longer
        // than realLimitMs in total.
        if (!pollIn(conn_, realLimitMs))
            return false;
        long n = platform::socketRecv(conn_, out.data() + done, count - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool LoopbackPeer::readMessage(std::vector<uint8_t>& payload, bool longPrefix, int realLimitMs)
{
    std::vector<uint8_t> prefix;
    if (!readBytes(prefix, longPrefix ? 4 : 1, realLimitMs))
        return false;
    uint32_t n = prefix[0];
    if (longPrefix)
        n = (uint32_t{prefix[0]} << 24) | (uint32_t{prefix[1]} << 16) | (uint32_t{prefix[2]} << 8) | prefix[3];
    // Lengths above 16 MiB are refused before readBytes sizes the buffer for them.
    if (n > (1u << 24))
        return false;
    return readBytes(payload, n, realLimitMs);
}

bool LoopbackPeer::waitClosed(int realLimitMs)
{
    uint8_t sink[4096];
    for (;;) {
        if (!pollIn(conn_, realLimitMs))
            return false;
        long n = platform::socketRecv(conn_, sink, sizeof sink);
        if (n <= 0)
            return true;
    }
}

void LoopbackPeer::closeConnection()
{
    if (conn_ != platform::kNoSocket) {
        platform::socketClose(conn_);
        conn_ = platform::kNoSocket;
    }
}

void LoopbackPeer::shutdownConnection()
{
    if (conn_ != platform::kNoSocket)
        platform::socketShutdown(conn_);
}

bool eventually(const std::function<bool()>& condition, int realLimitMs)
{
    // Checks realLimitMs + 1 times with 1 ms sleeps between and once more after the loop. The real
    // time spent can therefore exceed the limit by the checks' own cost and by sleep overruns.
    for (int waited = 0; waited <= realLimitMs; ++waited) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

uint16_t refusedPort()
{
    uint16_t port = 0;
    const platform::SocketHandle s = platform::tcpListen(0, &port);
    if (s != platform::kNoSocket)
        platform::socketClose(s);
    return port;
}

FullBacklog::FullBacklog()
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(listener_, 0) != 0)
        return;
    socklen_t length = sizeof sa;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&sa), &length);
    port_ = ntohs(sa.sin_port);
    // Connect until one attempt is no longer completed: the backlog is full.
    for (int i = 0; i < 16 && !full_; ++i) {
        // Each attempt gets 300 ms, and the first one that does not complete marks the backlog
        // full. If all 16 attempts complete, full_ stays false.
        const platform::SocketHandle s = platform::tcpConnect("127.0.0.1", port_, 300);
        if (s == platform::kNoSocket)
            full_ = true;
        else
            held_.push_back(s);
    }
}

FullBacklog::~FullBacklog()
{
    for (platform::SocketHandle s : held_)
        platform::socketClose(s);
    if (listener_ >= 0)
        ::close(listener_);
}

} // namespace orb::test
