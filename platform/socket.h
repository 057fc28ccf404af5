// TCP sockets for the tools and for orbsim: connect to an IPv4 or IPv6
// address or a name with a time-out, listen on loopback (IPv4), and reads,
// writes and readiness waits that never raise signals.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;

// How long a connection attempt may take; about what a desktop system
// allows before it gives up on an address that does not answer.
constexpr uint32_t kConnectTimeoutMs = 20000;

// Why a connection attempt gave up, so that the user can be told.
enum class ConnectFailure : uint8_t { None = 0, NameNotFound = 1, Refused = 2, TimedOut = 3, Unreachable = 4 };

// Connected stream socket to an IPv4 or IPv6 address or a name (each of its
// addresses in turn), or kNoSocket when resolution fails or no address
// connects within timeoutMs in all (program clock, virtual in tests); `why`,
// when given, says what failed last.
SocketHandle tcpConnect(const std::string& host, uint16_t port, uint32_t timeoutMs = kConnectTimeoutMs,
                        ConnectFailure* why = nullptr);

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
