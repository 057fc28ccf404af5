#include "link/tcp_bus_device.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>
#include "link/link_channel.h"
#include "platform/clock.h"
#include "tests/support/loopback_peer.h"

using orb::LinkChannel;
using orb::TcpBusDevice;
using orb::test::eventually;
using orb::test::LoopbackPeer;
using Bytes = std::vector<uint8_t>;

TEST(TcpBusDevice, RequestIdsRunToTheLargestAndWrapToOne)
{
    const std::pair<int32_t, int32_t> cases[] = {
        {0, 1}, {1, 2}, {2147483646, 2147483647}, {2147483647, 1}};
    for (auto [current, next] : cases)
        EXPECT_EQ(TcpBusDevice::nextRequestId(current), next) << current;
}

// Given the transport still holds the previous message (here: never
// connected, so it is never written), the next send is refused.
TEST(TcpBusDevice, SendIsRefusedWhileThePreviousMessageIsPending)
{
    TcpBusDevice device;
    EXPECT_EQ(device.reset(), 0); // not connected
    const uint8_t frame[3] = {2, 1, 0};
    EXPECT_EQ(device.send(nullptr, 3), -1);
    EXPECT_EQ(device.send(frame, 0), -1);
    Bytes tooLong(256, 1);
    EXPECT_EQ(device.send(tooLong.data(), 256), -1);
    EXPECT_EQ(device.requestCounter(), 0);

    EXPECT_EQ(device.send(frame, 3), 1);
    EXPECT_EQ(device.sendStatus(1), 2);
    EXPECT_EQ(device.send(frame, 3), -1);
    EXPECT_EQ(device.sendStatus(-1), -1);
    EXPECT_EQ(device.sendStatus(2), -1);
    uint8_t buffer[4];
    EXPECT_EQ(device.receive(buffer, sizeof buffer), 0u);
    EXPECT_EQ(device.finish(), 1);
}

namespace {

// The system's side of the link: answers every frame with its command and
// sequence and one data byte (1 for open, else the command itself).
struct EchoSystem {
    LoopbackPeer peer;
    std::thread thread;
    std::atomic<bool> answering{true};
    std::vector<Bytes> frames; // read after stop()
    std::atomic<size_t> received{0};
    size_t frameCount() const { return received.load(); }

    void start()
    {
        thread = std::thread([this] {
            if (!peer.accept())
                return;
            Bytes f;
            while (peer.readMessage(f, false, 10000)) {
                frames.push_back(f);
                ++received;
                if (f.size() < 3 || !answering)
                    continue;
                const uint8_t result = f[0] == 0 ? 1 : f[0];
                peer.sendMessage(Bytes{f[0], f[1], 1, result}, false);
            }
        });
    }
    void stop()
    {
        if (thread.joinable()) {
            peer.shutdownConnection();
            thread.join();
        }
        peer.closeConnection();
    }
    ~EchoSystem() { stop(); }
};

// Ends a thread that waits on the manual clock even when a test step fails
// early, so the test reports the failure instead of aborting.
struct ClockDriver {
    std::thread& thread;
    ~ClockDriver()
    {
        for (int i = 0; i < 100 && thread.joinable(); ++i) {
            platform::VirtualClock::advance(LinkChannel::kAttemptMs);
            if (eventually([&] { return platform::VirtualClock::timedWaiters() == 0; }, 10)) {
                thread.join();
            }
        }
    }
};

} // namespace

// Given a system that answers, the channel over the TCP device carries every
// command as one short-prefixed message and gets its replies.
TEST(TcpBusDevice, ChannelRoundTripOverLoopback)
{
    EchoSystem system;
    ASSERT_TRUE(system.peer.listening());
    TcpBusDevice device;
    EXPECT_EQ(device.host(), "localhost");
    EXPECT_EQ(device.port(), 21372);
    device.setAddress("127.0.0.1", system.peer.port());
    system.start();
    ASSERT_TRUE(device.connect());
    LinkChannel channel;
    channel.setDevice(&device);

    EXPECT_EQ(channel.open(), 1);
    EXPECT_EQ(device.requestCounter(), 1);
    const uint8_t telegram[4] = {0x00, 0x10, 0x20, 0x30};
    EXPECT_EQ(channel.write(telegram, 4), 2);
    EXPECT_EQ(channel.writeStatus(2), 2);
    uint8_t buffer[8];
    EXPECT_EQ(channel.read(buffer, 8), 1);
    EXPECT_EQ(buffer[0], 3);
    EXPECT_EQ(channel.control(0x0102, 0x0304), 4);
    EXPECT_EQ(channel.close(), 1);
    EXPECT_EQ(device.disconnect(), 1);
    system.stop();

    ASSERT_EQ(system.frames.size(), 5u);
    EXPECT_EQ(system.frames[1], (Bytes{2, 2, 4, 0x00, 0x10, 0x20, 0x30}));
    EXPECT_EQ(system.frames[3], (Bytes{4, 4, 4, 1, 2, 3, 4}));
}

TEST(TcpBusDevice, ReceiveCutsToTheCapacityAndTakesTheMessage)
{
    LoopbackPeer peer;
    TcpBusDevice device;
    device.setAddress("127.0.0.1", peer.port());
    ASSERT_TRUE(device.connect());
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(peer.sendMessage(Bytes{1, 2, 3, 4, 5, 6}, false));
    ASSERT_TRUE(device.waitActivity(5000));
    uint8_t buffer[4] = {};
    EXPECT_EQ(device.receive(buffer, 4), 4u);
    EXPECT_EQ(buffer[3], 4);
    EXPECT_EQ(device.receive(buffer, 4), 0u);
    device.disconnect();
}

// Given the system stops answering, an exchange fails after its two attempts
// of 5000 ms on the program clock; the second attempt resends the frame.
TEST(TcpBusDevice, UnansweredExchangeFailsAfterTwoAttempts)
{
    using platform::VirtualClock;
    platform::ScopedVirtualClock clock(VirtualClock::Mode::Manual);
    EchoSystem system;
    TcpBusDevice device;
    device.setAddress("127.0.0.1", system.peer.port());
    system.start();
    ASSERT_TRUE(device.connect());
    LinkChannel channel;
    channel.setDevice(&device);

    int16_t opened = 0;
    std::thread opener([&] { opened = channel.open(); });
    // The pause before the open request is the only wait the clock must end.
    ClockDriver openerEnds(opener);
    ASSERT_TRUE(VirtualClock::awaitTimedWaiters(1));
    VirtualClock::advance(LinkChannel::kOpenDelayMs);
    opener.join();
    ASSERT_EQ(opened, 1);

    system.answering = false;
    int16_t result = 0;
    const uint32_t start = platform::tickCount();
    std::thread writer([&] {
        const uint8_t telegram[1] = {7};
        result = channel.write(telegram, 1);
    });
    ClockDriver writerEnds(writer);
    // Each attempt's frame is out and written before its 5000 ms pass, so
    // the resend is accepted whichever wait the clock ends.
    ASSERT_TRUE(eventually([&] { return system.frameCount() == 2 && device.transport().canSend(); }));
    ASSERT_TRUE(VirtualClock::awaitTimedWaiters(1));
    VirtualClock::advance(LinkChannel::kAttemptMs);
    ASSERT_TRUE(eventually([&] { return system.frameCount() == 3 && device.transport().canSend(); }));
    ASSERT_TRUE(VirtualClock::awaitTimedWaiters(1));
    VirtualClock::advance(LinkChannel::kAttemptMs);
    writer.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(platform::tickCount() - start, 2 * LinkChannel::kAttemptMs);
    device.disconnect();
    system.stop();
    ASSERT_EQ(system.frames.size(), 3u);
    EXPECT_EQ(system.frames[1], system.frames[2]);
}

// Given the system closes the connection, the exchange fails at once.
TEST(TcpBusDevice, ClosedConnectionFailsTheExchange)
{
    platform::ScopedVirtualClock clock(platform::VirtualClock::Mode::Auto);
    LoopbackPeer peer;
    TcpBusDevice device;
    device.setAddress("127.0.0.1", peer.port());
    ASSERT_TRUE(device.connect());
    ASSERT_TRUE(peer.accept());
    LinkChannel channel;
    channel.setDevice(&device);
    peer.closeConnection();
    ASSERT_TRUE(eventually([&] { return device.transport().hasFailed(); }));
    EXPECT_TRUE(device.waitActivity(1000));   // the failure, reported once
    EXPECT_TRUE(channel.connectionLost());
    const uint32_t before = platform::tickCount();
    EXPECT_EQ(channel.open(), 0);
    EXPECT_EQ(platform::tickCount() - before, LinkChannel::kOpenDelayMs); // no reply wait
    EXPECT_EQ(device.reset(), 1); // still "connected" until disconnect
    device.disconnect();
    EXPECT_EQ(device.reset(), 0);
}

// Given a system that takes the connection and never answers, an abort from
// another thread, or the connection closing, ends the exchange in progress
// at once; a stop lets it wait only a short grace more. Either way no second
// attempt is sent, and after an abort or a loss later exchanges fail without
// waiting. The clock moves only when the test says so.
TEST(TcpBusDevice, StopAbortOrLostConnectionEndsTheExchangeInProgress)
{
    enum class End { Abort, Closed, Stop };
    for (const End end : {End::Abort, End::Closed, End::Stop}) {
        SCOPED_TRACE(end == End::Abort ? "abort" : end == End::Closed ? "connection closed" : "stop");
        platform::ScopedVirtualClock clock(platform::VirtualClock::Mode::Manual);
        LoopbackPeer peer;
        TcpBusDevice device;
        device.setAddress("127.0.0.1", peer.port());
        ASSERT_TRUE(device.connect());
        ASSERT_TRUE(peer.accept());
        platform::ManualResetEvent stop;
        platform::ManualResetEvent abort;
        LinkChannel channel;
        channel.setDevice(&device);
        channel.setStopEvents(&stop, &abort);

        std::atomic<int> opened{-1};
        std::thread caller([&] { opened = channel.open(); });
        ASSERT_TRUE(platform::VirtualClock::awaitTimedWaiters(1)); // the delay after the reset
        platform::VirtualClock::advance(LinkChannel::kOpenDelayMs);
        Bytes request;
        ASSERT_TRUE(peer.readMessage(request, false));
        ASSERT_TRUE(platform::VirtualClock::awaitTimedWaiters(1)); // waiting for the reply
        const uint32_t waitingSince = platform::tickCount();
        if (end == End::Abort) {
            abort.set();
        } else if (end == End::Closed) {
            peer.closeConnection();
        } else {
            stop.set();
            // Woken by the stop, it waits again, for the grace only: move the
            // clock on in small steps until it gives up.
            for (int step = 0; opened.load() == -1 && step < 1000; ++step) {
                platform::VirtualClock::advance(10);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        caller.join();
        EXPECT_EQ(opened.load(), 0);
        const uint32_t waited = platform::tickCount() - waitingSince;
        if (end == End::Stop) {
            EXPECT_GE(waited, LinkChannel::kStopGraceMs);
            // The steps run ahead of a thread slowed by a loaded machine;
            // what matters is that it ends far short of the reply's 5 s.
            EXPECT_LT(waited, LinkChannel::kStopGraceMs + 2000);
        } else {
            EXPECT_EQ(waited, 0u);
        }
        EXPECT_EQ(channel.connectionLost(), end == End::Closed);
        if (end != End::Closed) {
            Bytes resent;
            EXPECT_FALSE(peer.readMessage(resent, false, 100)) << "the request went out again";
        }
        if (end != End::Stop) {
            // The close request is not even sent now; the line is given up.
            EXPECT_EQ(channel.close(), 1);
            EXPECT_EQ(platform::tickCount(), waitingSince);
        }
        device.disconnect();
    }
}
