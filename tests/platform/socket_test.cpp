/*
 * Exercises the TCP helpers over loopback. It covers listening on a free port, connecting by IPv4
 * address, IPv6 address and host name, and how tcpConnect reports each kind of failure through
 * ConnectFailure. A listener with a zero backlog that never accepts makes repeated connects end up
 * unanswered. On it the tests check that the time-out, counted on a virtual clock, or a
 * ConnectCancel set from another thread ends the attempt. HangingNameService installs a resolver
 * through setResolverForTests that blocks name lookups, to show that neither a cancel nor the
 * time-out waits for the lookup.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netdb.h>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace {

using platform::kNoSocket;
using platform::SocketHandle;

TEST(Socket, ConnectsToAListenerAndFailsAtOnceOnAClosedPort)
{
    uint16_t port = 0;
    // Port 0 lets the system choose a free port, and tcpListen writes the chosen one into port.
    const SocketHandle listener = platform::tcpListen(0, &port);
    ASSERT_NE(listener, kNoSocket);
    // The connect comes before the accept; the completed handshake waits in the listen queue, so
    // the accept below does not block.
    const SocketHandle client = platform::tcpConnect("127.0.0.1", port);
    ASSERT_NE(client, kNoSocket);
    const SocketHandle served = platform::tcpAccept(listener);
    ASSERT_NE(served, kNoSocket);
    // The connected socket blocks again: a send of one byte arrives whole.
    EXPECT_EQ(platform::socketSend(client, "x", 1), 1);
    char byte = 0;
    EXPECT_EQ(platform::socketRecv(served, &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
    platform::socketClose(served);
    platform::socketClose(client);
    platform::socketClose(listener);

    platform::ConnectFailure why = platform::ConnectFailure::None;
    // With the listener closed nothing is bound to the port, so loopback refuses the connect at
    // once and the 1000 ms time-out does not come into play.
    EXPECT_EQ(platform::tcpConnect("127.0.0.1", port, 1000, &why), kNoSocket);
    EXPECT_EQ(why, platform::ConnectFailure::Refused);
    // The .invalid top-level domain is reserved and never resolves.
    EXPECT_EQ(platform::tcpConnect("no-such-host.invalid", port, 1000, &why), kNoSocket);
    EXPECT_EQ(why, platform::ConnectFailure::NameNotFound);
}

TEST(Socket, ConnectsOverIPv6AndByName)
{
    const int listener = ::socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_addr = in6addr_loopback;
    // sa is zeroed, so the bind asks for port 0 and the system chooses a free one.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0) << "no IPv6 loopback here";
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof sa;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &length);
    // getsockname reads back the port the system chose.
    const uint16_t port = ntohs(sa.sin6_port);

    const SocketHandle client = platform::tcpConnect("::1", port);
    EXPECT_NE(client, kNoSocket);
    platform::socketClose(client);
    ::close(listener);

    uint16_t port4 = 0;
    const SocketHandle listener4 = platform::tcpListen(0, &port4);
    const SocketHandle byName = platform::tcpConnect("localhost", port4);
    EXPECT_NE(byName, kNoSocket) << "localhost: one of its addresses is the IPv4 listener";
    platform::socketClose(byName);
    platform::socketClose(listener4);
}

// A listener that never accepts and has no room left drops further
// handshakes, as an address with nobody behind it does.
int fullListener(uint16_t& port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A backlog of 0 leaves room for very few pending handshakes, and this socket never accepts
    // any of them.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listener, 0) != 0)
        return -1;
    socklen_t length = sizeof sa;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &length);
    port = ntohs(sa.sin_port);
    return listener;
}

TEST(Socket, AConnectionThatIsNeverAnsweredEndsAfterTheTimeOut)
{
    uint16_t port = 0;
    const int listener = fullListener(port);
    ASSERT_GE(listener, 0);

    platform::ScopedVirtualClock clock(platform::VirtualClock::Mode::Auto, 1000, 50);
    std::vector<SocketHandle> held;
    bool timedOut = false;
    // The first connects may still fit in the backlog and succeed; they are kept open so the queue
    // stays full, and the loop stops at the first failure or after 16 attempts.
    for (int i = 0; i < 16 && !timedOut; ++i) {
        const uint32_t before = platform::tickCount();
        platform::ConnectFailure why = platform::ConnectFailure::None;
        const SocketHandle s = platform::tcpConnect("127.0.0.1", port, 7000, &why);
        if (s != kNoSocket) {
            held.push_back(s);
            continue;
        }
        // The failed attempt must have used at least its 7000 ms time-out on the virtual clock
        // before giving up.
        EXPECT_GE(platform::tickCount() - before, 7000u);
        EXPECT_EQ(why, platform::ConnectFailure::NoAnswer);
        timedOut = true;
    }
    EXPECT_TRUE(timedOut);
    for (SocketHandle s : held)
        platform::socketClose(s);
    ::close(listener);
}

// Given an attempt that would wait its whole time-out, a cancel from
// another thread ends it at once and says so; reset lets the next one run.
TEST(Socket, CancelEndsAConnectionAttemptFromAnotherThread)
{
    uint16_t port = 0;
    const int listener = fullListener(port);
    ASSERT_GE(listener, 0);
    platform::ConnectCancel cancel;
    std::vector<SocketHandle> held;
    platform::ConnectFailure why = platform::ConnectFailure::None;
    std::thread canceller([&] {
        // No virtual clock is installed here, so this is a real 200 ms pause, far shorter than
        // kConnectTimeoutMs, during which the loop reaches an attempt that hangs.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel.cancel();
    });
    for (int i = 0; i < 16; ++i) {
        const SocketHandle s = platform::tcpConnect("127.0.0.1", port, platform::kConnectTimeoutMs, &why, &cancel);
        if (s == kNoSocket)
            break;
        held.push_back(s);
    }
    canceller.join();
    // why holds the result of the attempt that failed and ended the loop.
    EXPECT_EQ(why, platform::ConnectFailure::Cancelled);
    EXPECT_TRUE(cancel.cancelled());
    // The cancel stays set until reset, so every later attempt with it would end at once.
    cancel.reset();
    EXPECT_FALSE(cancel.cancelled());
    for (SocketHandle s : held)
        platform::socketClose(s);
    ::close(listener);
}

// A name service that does not answer until the test lets it: numeric
// addresses still resolve at once, a name hangs in the lookup.
struct HangingNameService {
    // The state is static because resolve is installed as a plain function and cannot reach an
    // instance.
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline bool released = false;
    static inline int waiting = 0;

    static int resolve(const char* host, const char* service, const addrinfo* hints, addrinfo** result)
    {
        // Numeric lookups go straight to the real getaddrinfo, which is why numeric addresses
        // never hang.
        if (hints && (hints->ai_flags & AI_NUMERICHOST))
            return ::getaddrinfo(host, service, hints, result);
        std::unique_lock<std::mutex> lock(mutex);
        // waiting counts lookups blocked here, and the notify wakes awaitLookup.
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [] { return released; });
        --waiting;
        changed.notify_all();
        // Once released, the lookup completes with a loopback result instead of a failure.
        return ::getaddrinfo("127.0.0.1", service, hints, result);
    }
    HangingNameService()
    {
        // released is reset because the statics keep the true value a previous instance left
        // behind.
        released = false;
        platform::setResolverForTests(resolve);
    }
    // Lets every lookup end and waits for it, so none outlives the test.
    ~HangingNameService()
    {
        std::unique_lock<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
        // A lookup that tcpConnect gave up on may still be blocked in resolve, so the resolver is
        // removed only after every such lookup has left it.
        changed.wait(lock, [] { return waiting == 0; });
        platform::setResolverForTests(nullptr);
    }
    void awaitLookup()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // This returns once at least one lookup is blocked in resolve.
        changed.wait(lock, [] { return waiting > 0; });
    }
};

// A name service that never answers holds neither Cancel nor the time-out
// up; numeric addresses do not ask it.
TEST(Socket, AHangingNameLookupEndsOnCancelAndOnTheTimeOut)
{
    HangingNameService names;
    uint16_t port = 0;
    const SocketHandle listener = platform::tcpListen(0, &port);
    ASSERT_NE(listener, kNoSocket);

    platform::ConnectCancel cancel;
    platform::ConnectFailure why = platform::ConnectFailure::None;
    std::thread canceller([&] {
        // The cancel is sent only after tcpConnect is stuck in the lookup, so it ends the hanging
        // lookup rather than arriving before it starts.
        names.awaitLookup();
        cancel.cancel();
    });
    EXPECT_EQ(platform::tcpConnect("orb.invalid", port, platform::kConnectTimeoutMs, &why, &cancel), kNoSocket);
    canceller.join();
    EXPECT_EQ(why, platform::ConnectFailure::Cancelled);

    // Without a cancel, the 100 ms time-out ends the hanging lookup, and the failure is reported
    // as NameNotFound, not NoAnswer.
    EXPECT_EQ(platform::tcpConnect("orb.invalid", port, 100, &why), kNoSocket);
    EXPECT_EQ(why, platform::ConnectFailure::NameNotFound);

    // A numeric address skips the hanging resolver and connects normally.
    const SocketHandle s = platform::tcpConnect("127.0.0.1", port, 100, &why);
    EXPECT_NE(s, kNoSocket);
    platform::socketClose(s);
    ::close(listener);
}

} // namespace
