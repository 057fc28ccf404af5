#include "platform/socket.h"
#include "platform/clock.h"
#include "platform/sync_internal.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

long socketRecv(SocketHandle s, void* buffer, std::size_t capacity)
{
    ssize_t n;
    do {
        n = ::recv(s, buffer, capacity, 0);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<long>(n);
}

long socketSend(SocketHandle s, const void* data, std::size_t length)
{
    ssize_t n;
    do {
        n = ::send(s, data, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<long>(n);
}

long socketSendNow(SocketHandle s, const void* data, std::size_t length)
{
    ssize_t n;
    do {
        n = ::send(s, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    return static_cast<long>(n);
}

static int pollOnce(SocketHandle s, short events, int ms)
{
    pollfd p{s, events, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, ms);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0)
        return -1;
    return rc > 0 ? 1 : 0;
}

static int waitFor(SocketHandle s, short events, uint32_t timeoutMs)
{
    if (!detail::isVirtual() || timeoutMs == kInfinite)
        return pollOnce(s, events, timeoutMs == kInfinite ? -1 : static_cast<int>(timeoutMs));
    // Virtual time: look at the socket in short real slices and give up once
    // the virtual deadline has passed (in auto mode: once a slice was idle).
    const uint32_t start = tickCount();
    detail::timedWaiterEnter();
    int rc = 0;
    for (;;) {
        rc = pollOnce(s, events, detail::isAutoMode() ? static_cast<int>(detail::autoGraceMs()) : 2);
        if (rc != 0)
            break;
        if (detail::isAutoMode()) {
            std::lock_guard<std::mutex> lock(detail::syncMutex());
            detail::advanceLocked(static_cast<uint64_t>(start) + timeoutMs);
            detail::notifyAll();
            break;
        }
        if (tickCount() - start >= timeoutMs)
            break;
    }
    detail::timedWaiterLeave();
    return rc;
}

int waitReadable(SocketHandle s, uint32_t timeoutMs) { return waitFor(s, POLLIN, timeoutMs); }

// One attempt at one resolved address; the socket blocks again once connected.
static ConnectFailure failureOf(int error)
{
    return error == ECONNREFUSED ? ConnectFailure::Refused
           : error == ETIMEDOUT  ? ConnectFailure::TimedOut
                                 : ConnectFailure::Unreachable;
}

static SocketHandle connectTo(const addrinfo& address, uint32_t timeoutMs, ConnectFailure& why)
{
    int s = ::socket(address.ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) {
        why = ConnectFailure::Unreachable;
        return kNoSocket;
    }
    // Non-blocking, so that an address that never answers costs the
    // time-out instead of the system's minutes of SYN retries.
    int rc = ::connect(s, address.ai_addr, address.ai_addrlen);
    int error = rc < 0 ? errno : 0;
    if (rc < 0 && (errno == EINPROGRESS || errno == EINTR)) {
        socklen_t length = sizeof error;
        error = ETIMEDOUT;
        if (waitFor(s, POLLOUT, timeoutMs) == 1 && ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
            error == 0)
            rc = 0;
    }
    if (rc < 0) {
        why = failureOf(error);
        ::close(s);
        return kNoSocket;
    }
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) & ~O_NONBLOCK);
    int one = 1; // request/reply traffic: do not hold small messages back
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

SocketHandle tcpConnect(const std::string& host, uint16_t port, uint32_t timeoutMs, ConnectFailure* why)
{
    ConnectFailure failure = ConnectFailure::NameNotFound;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* result = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &result) != 0) {
        if (why)
            *why = failure;
        return kNoSocket;
    }
    // Every address the name stands for, in the resolver's order, within
    // one time-out for all of them.
    const uint32_t start = tickCount();
    SocketHandle s = kNoSocket;
    for (const addrinfo* a = result; a && s == kNoSocket; a = a->ai_next) {
        const uint32_t spent = tickCount() - start;
        if (spent >= timeoutMs) {
            failure = ConnectFailure::TimedOut;
            break;
        }
        s = connectTo(*a, timeoutMs - spent, failure);
    }
    freeaddrinfo(result);
    if (why)
        *why = s == kNoSocket ? failure : ConnectFailure::None;
    return s;
}

void socketShutdown(SocketHandle s)
{
    if (s >= 0)
        ::shutdown(s, SHUT_RDWR);
}

void socketClose(SocketHandle s)
{
    if (s >= 0)
        ::close(s);
}

SocketHandle tcpListen(uint16_t port, uint16_t* boundPort, bool loopbackOnly)
{
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return kNoSocket;
    int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
    if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 || ::listen(s, 8) < 0) {
        ::close(s);
        return kNoSocket;
    }
    if (boundPort) {
        socklen_t len = sizeof sa;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
        *boundPort = ntohs(sa.sin_port);
    }
    return s;
}

SocketHandle tcpAccept(SocketHandle listener)
{
    int c;
    do {
        c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    } while (c < 0 && errno == EINTR);
    if (c >= 0) {
        int one = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return c < 0 ? kNoSocket : c;
}

} // namespace platform
