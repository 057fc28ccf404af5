#include "platform/socket.h"
#include "platform/clock.h"
#include "platform/sync_internal.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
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

ConnectCancel::ConnectCancel()
{
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        pipe_[0] = pipe_[1] = -1;
}

ConnectCancel::~ConnectCancel()
{
    for (int fd : pipe_)
        if (fd >= 0)
            ::close(fd);
}

void ConnectCancel::cancel()
{
    // One byte keeps the read end readable until reset.
    if (pipe_[1] >= 0 && !cancelled()) {
        const char one = 1;
        [[maybe_unused]] ssize_t n = ::write(pipe_[1], &one, 1);
    }
}

void ConnectCancel::reset()
{
    char drain[16];
    while (pipe_[0] >= 0 && ::read(pipe_[0], drain, sizeof drain) > 0) {
    }
}

bool ConnectCancel::cancelled() const
{
    if (pipe_[0] < 0)
        return false;
    pollfd p{pipe_[0], POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// 1 when s is ready, 0 on time-out, -1 on error, 2 when `cancelFd` became
// readable first.
static int pollOnce(SocketHandle s, short events, int ms, int cancelFd = -1)
{
    pollfd p[2] = {{s, events, 0}, {cancelFd, POLLIN, 0}};
    int rc;
    do {
        rc = ::poll(p, cancelFd >= 0 ? 2 : 1, ms);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0)
        return -1;
    if (rc > 0 && cancelFd >= 0 && (p[1].revents & POLLIN))
        return 2;
    return rc > 0 ? 1 : 0;
}

static int waitFor(SocketHandle s, short events, uint32_t timeoutMs, int cancelFd = -1)
{
    if (!detail::isVirtual() || timeoutMs == kInfinite)
        return pollOnce(s, events, timeoutMs == kInfinite ? -1 : static_cast<int>(timeoutMs), cancelFd);
    // Virtual time: look at the socket in short real slices and give up once
    // the virtual deadline has passed (in auto mode: once a slice was idle).
    const uint32_t start = tickCount();
    detail::timedWaiterEnter();
    int rc = 0;
    for (;;) {
        rc = pollOnce(s, events, detail::isAutoMode() ? static_cast<int>(detail::autoGraceMs()) : 2, cancelFd);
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
static SocketHandle connectTo(const addrinfo& address, uint32_t timeoutMs, ConnectFailure& why, int cancelFd)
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
    if (rc < 0 && (error == EINPROGRESS || error == EINTR)) {
        socklen_t length = sizeof error;
        const int ready = waitFor(s, POLLOUT, timeoutMs, cancelFd);
        if (ready == 2)
            error = ECANCELED;
        else if (ready != 1)
            error = ETIMEDOUT;
        else if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        rc = error == 0 ? 0 : -1;
    }
    if (rc < 0) {
        ::close(s);
        switch (error) {
        case ECONNREFUSED:
            why = ConnectFailure::Refused;
            break;
        case ETIMEDOUT:
            why = ConnectFailure::NoAnswer;
            break;
        case ECANCELED:
            why = ConnectFailure::Cancelled;
            break;
        default:
            why = ConnectFailure::Unreachable;
            break;
        }
        return kNoSocket;
    }
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) & ~O_NONBLOCK);
    int one = 1; // request/reply traffic: do not hold small messages back
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

namespace {

std::atomic<Resolver> g_resolver{::getaddrinfo};

// One name lookup on a thread of its own. Whoever finishes last, the waiting
// caller or the lookup, frees what the other left behind, so a caller that
// gives up (Cancel, Quit, the time-out) never waits for the resolver.
struct Lookup {
    std::mutex mutex;
    addrinfo* result = nullptr;
    int rc = EAI_SYSTEM;
    int done[2] = {-1, -1}; // readable once the lookup has ended
    ~Lookup()
    {
        if (result)
            freeaddrinfo(result);
        for (int fd : done)
            if (fd >= 0)
                ::close(fd);
    }
};

// The addresses of `host`, or nullptr with `failure` set. Numeric addresses
// are read at once; a name is looked up on a helper thread, waited for in
// real time (the name service is out there, not in the program's clock) up
// to timeoutMs and until `cancelFd` becomes readable.
addrinfo* resolve(const std::string& host, uint16_t port, uint32_t timeoutMs, int cancelFd, ConnectFailure& failure)
{
    failure = ConnectFailure::NameNotFound;
    if (host.empty())
        return nullptr;
    const std::string service = std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    const Resolver resolver = g_resolver.load();
    addrinfo* result = nullptr;
    if (resolver(host.c_str(), service.c_str(), &hints, &result) == 0)
        return result;

    auto lookup = std::make_shared<Lookup>();
    if (::pipe2(lookup->done, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    hints.ai_flags = AI_NUMERICSERV;
    try {
        std::thread([lookup, host, service, hints, resolver] {
            addrinfo* found = nullptr;
            const int rc = resolver(host.c_str(), service.c_str(), &hints, &found);
            std::lock_guard<std::mutex> lock(lookup->mutex);
            lookup->rc = rc;
            lookup->result = found;
            const char one = 1;
            [[maybe_unused]] ssize_t n = ::write(lookup->done[1], &one, 1);
        }).detach();
    } catch (const std::system_error&) {
        return nullptr; // no thread to spare: as if the name were unknown
    }
    const int ready = pollOnce(lookup->done[0], POLLIN, timeoutMs == kInfinite ? -1 : static_cast<int>(timeoutMs),
                               cancelFd);
    if (ready == 2) {
        failure = ConnectFailure::Cancelled;
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(lookup->mutex);
    if (ready != 1 || lookup->rc != 0)
        return nullptr;
    result = lookup->result;
    lookup->result = nullptr;
    return result;
}

} // namespace

Resolver setResolverForTests(Resolver resolver)
{
    return g_resolver.exchange(resolver ? resolver : ::getaddrinfo);
}

SocketHandle tcpConnect(const std::string& host, uint16_t port, uint32_t timeoutMs, ConnectFailure* why,
                        ConnectCancel* cancel)
{
    ConnectFailure failure = ConnectFailure::NameNotFound;
    const auto done = [&](SocketHandle s) {
        if (why)
            *why = s == kNoSocket ? failure : ConnectFailure::None;
        return s;
    };
    const int cancelFd = cancel ? cancel->pollHandle() : -1;
    // The name's lookup and every address it stands for, in the resolver's
    // order, within one time-out for all of them.
    const uint32_t start = tickCount();
    addrinfo* result = resolve(host, port, timeoutMs, cancelFd, failure);
    if (!result)
        return done(kNoSocket);
    SocketHandle s = kNoSocket;
    failure = ConnectFailure::NoAnswer;
    for (const addrinfo* a = result; a && s == kNoSocket; a = a->ai_next) {
        if (cancel && cancel->cancelled()) {
            failure = ConnectFailure::Cancelled;
            break;
        }
        const uint32_t spent = tickCount() - start;
        if (spent >= timeoutMs)
            break;
        s = connectTo(*a, timeoutMs - spent, failure, cancelFd);
        if (failure == ConnectFailure::Cancelled)
            break;
    }
    freeaddrinfo(result);
    return done(s);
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
