#include "tracepull/message_port.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include "fake_logger.h"
#include "platform/clock.h"
#include "support/loopback_peer.h"
#include "tracepull/logger_client.h"

using namespace orb;
using namespace orb::test;
using platform::ScopedVirtualClock;
using platform::VirtualClock;

namespace {

class TcpPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.listening());
        ASSERT_TRUE(transport.connect("127.0.0.1", peer.port(), ReceiveMode::Direct)); // as the tool connects
        ASSERT_TRUE(peer.accept());
        session.port = &port;
        session.sink = &sink;
    }
    void TearDown() override { transport.disconnect(); }

    LoopbackPeer peer;
    TcpMessageTransport transport{true};
    TcpMessagePort port{transport};
    RecordingSink sink;
    LoggerSession session;
};

} // namespace

TEST_F(TcpPort, CarriesOneRequestAndOneReply)
{
    ScopedVirtualClock clock(VirtualClock::Mode::Manual);
    const uint8_t request[] = {0x00, 0x03};
    ASSERT_TRUE(port.send(request, sizeof request));
    Bytes got;
    ASSERT_TRUE(peer.readMessage(got, true));
    EXPECT_EQ(got, (Bytes{0x00, 0x03}));

    ASSERT_TRUE(peer.sendMessage(listReply({{0, 5, "M", "S", "N"}}), true));
    ASSERT_TRUE(port.waitForMessage(platform::kInfinite));
    uint8_t buffer[kMaxPortMessage];
    uint32_t length = 0;
    ASSERT_TRUE(port.receive(buffer, length));
    EXPECT_EQ(Bytes(buffer, buffer + length), listReply({{0, 5, "M", "S", "N"}}));
    EXPECT_FALSE(port.receive(buffer, length)); // the slot was released
    EXPECT_FALSE(port.hasFailed());
}

TEST_F(TcpPort, ARequestRightBehindAnotherIsNotLost)
{
    // The second send comes while the send thread may still be finishing the
    // first write.
    for (uint8_t i = 0; i < 20; ++i) {
        const uint8_t first[] = {0x00, 0x02, i};
        const uint8_t second[] = {0x00, 0x03, i};
        ASSERT_TRUE(port.send(first, sizeof first));
        ASSERT_TRUE(port.send(second, sizeof second));
        Bytes got;
        ASSERT_TRUE(peer.readMessage(got, true));
        EXPECT_EQ(got, (Bytes{0x00, 0x02, i}));
        ASSERT_TRUE(peer.readMessage(got, true));
        EXPECT_EQ(got, (Bytes{0x00, 0x03, i}));
    }
}

TEST_F(TcpPort, APeerClosingDuringTheWaitEndsTheBlockRequestAtOnce)
{
    // Manual clock: a 1,000,000 ms wait can only end by the connection failing.
    ScopedVirtualClock clock(VirtualClock::Mode::Manual);
    const uint32_t start = platform::tickCount();
    std::thread closer([&] {
        if (VirtualClock::awaitTimedWaiters(1))
            peer.closeConnection();
    });
    TransferState state;
    EXPECT_FALSE(readBlock(session, state));
    closer.join();
    EXPECT_TRUE(port.hasFailed());
    EXPECT_EQ(platform::tickCount(), start);
    // No retries into a dead connection; the run reports it once.
    EXPECT_EQ(session.lastEnd, ExchangeEnd::ConnectionLost);
    EXPECT_EQ(state.retryCount, 0);
    EXPECT_TRUE(sink.messages.empty());
}

// Given a peer that stays silent, Quit on another thread (cancel, then the
// stop event, as the dialog does) ends the 500,000 ms list wait and the
// 1,000,000 ms block wait at once, with no message and the clock unmoved.
TEST_F(TcpPort, QuitFromAnotherThreadEndsASilentWaitAtOnce)
{
    for (const bool list : {true, false}) {
        SCOPED_TRACE(list);
        TcpMessageTransport fresh{true};
        ASSERT_TRUE(fresh.connect("127.0.0.1", peer.port(), ReceiveMode::Direct));
        ASSERT_TRUE(peer.accept());
        TcpMessagePort freshPort{fresh};
        session.port = &freshPort;
        ScopedVirtualClock clock(VirtualClock::Mode::Manual);
        const uint32_t start = platform::tickCount();
        std::atomic<bool> cancel{false};
        session.cancelled = &cancel;
        std::thread quitter([&] {
            if (VirtualClock::awaitTimedWaiters(1)) {
                cancel = true;
                fresh.stopEvent().set();
            }
        });
        SensorList sensors;
        TransferState state;
        EXPECT_FALSE(list ? listSensors(session, sensors) : readBlock(session, state));
        quitter.join();
        EXPECT_EQ(session.lastEnd, ExchangeEnd::Cancelled);
        EXPECT_EQ(platform::tickCount(), start);
        EXPECT_TRUE(sink.messages.empty());
        session.port = nullptr;
        fresh.disconnect();
    }
}
