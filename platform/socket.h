// TCP sockets for the tools and for orbsim: connect to an IPv4 or IPv6
// address or a name with a time-out, listen on loopback (IPv4), and reads,
// writes and readiness waits that never raise signals.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct addrinfo;

namespace platform {

using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;

// How long a connection attempt may take; about what a desktop system
// allows before it gives up on an address that does not answer.
constexpr uint32_t kConnectTimeoutMs = 20000;

// Why a connection attempt gave up, for the message that names it.
enum class ConnectFailure : uint8_t {
    None = 0,
    NameNotFound = 1, // the name stands for no address
    Refused = 2,      // nobody listens at the port
    NoAnswer = 3,     // the time-out ran out first
    Unreachable = 4,  // no route to the host or its network
    Cancelled = 5,    // ended by ConnectCancel
};

// Lets another thread end a connection attempt at once (the user's Cancel
// or Quit). Cancelled until reset; one attempt at a time may watch it.
class ConnectCancel {
public:
    ConnectCancel();
    ~ConnectCancel();
    ConnectCancel(const ConnectCancel&) = delete;
    ConnectCancel& operator=(const ConnectCancel&) = delete;
    void cancel();
    void reset();
    bool cancelled() const;
    int pollHandle() const { return pipe_[0]; }

private:
    int pipe_[2] = {-1, -1};
};

// Connected stream socket to an IPv4 or IPv6 address or a name (each of its
// addresses in turn), or kNoSocket when resolution fails or no address
// connects within timeoutMs in all (program clock, virtual in tests). `why`
// tells the reason of a failure (of the last address tried); `cancel`, when
// given, ends the attempt as soon as it is cancelled, also while a name is
// being looked up (a lookup that outlasts timeoutMs counts as not found).
SocketHandle tcpConnect(const std::string& host, uint16_t port, uint32_t timeoutMs = kConnectTimeoutMs,
                        ConnectFailure* why = nullptr, ConnectCancel* cancel = nullptr);

// The name lookup tcpConnect uses (getaddrinfo's shape); tests put in a slow
// one. Returns the one it replaces; nullptr restores the system's.
using Resolver = int (*)(const char* host, const char* service, const ::addrinfo* hints, ::addrinfo** result);
Resolver setResolverForTests(Resolver resolver);

// Bytes read (>0), 0 when the peer closed, -1 on error. Interrupted calls
// are repeated.
long socketRecv(SocketHandle s, void* buffer, std::size_t capacity);
// Bytes written (>0), or -1 on error; never raises SIGPIPE.
long socketSend(SocketHandle s, const void* data, std::size_t length);
// Like socketSend without blocking: bytes written, 0 when the socket cannot
// take any now, -1 on error.
long socketSendNow(SocketHandle s, const void* data, std::size_t length);
// 1 readable (or closed/error pending), 0 time-out, -1 error. The time-out
// runs on the program clock (virtual in tests).
int waitReadable(SocketHandle s, uint32_t timeoutMs);
void socketShutdown(SocketHandle s);
void socketClose(SocketHandle s);

// Listening socket on 127.0.0.1 (or any address when loopbackOnly is false);
// port 0 picks a free port, reported through boundPort.
SocketHandle tcpListen(uint16_t port, uint16_t* boundPort, bool loopbackOnly = true);
SocketHandle tcpAccept(SocketHandle listener);

} // namespace platform
