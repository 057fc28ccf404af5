#include "link/tcp_message_transport.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <string>
#include <thread>
#include <vector>
#include "platform/clock.h"
#include "tests/support/loopback_peer.h"

using orb::ReceiveMode;
using orb::TcpMessageTransport;
using orb::test::eventually;
using orb::test::LoopbackPeer;
using platform::VirtualClock;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Connected {
    explicit Connected(bool longPrefix, ReceiveMode mode = ReceiveMode::Threaded) : transport(longPrefix)
    {
        ok = peer.listening() && transport.connect("127.0.0.1", peer.port(), mode) && peer.accept();
    }
    ~Connected() { transport.disconnect(); }

    // Takes the next delivered message and releases the buffer.
    bool next(std::string& out)
    {
        if (!transport.waitForMessage(5000) || !transport.rxReadyEvent().isSet())
            return false;
        const uint8_t* p = nullptr;
        uint32_t n = transport.receive(&p);
        out.assign(reinterpret_cast<const char*>(p), n);
        transport.releaseReceived();
        return n > 0;
    }

    TcpMessageTransport transport;
    LoopbackPeer peer;
    bool ok = false;
};

struct StreamCase {
    const char* name;
    bool longPrefix;
    std::vector<Bytes> chunks; // each sent in one piece
    std::vector<std::string> expected;
};

} // namespace

// Given a byte stream from the peer, the transport delivers exactly the
// expected messages in order.
TEST(TcpMessageTransport, DeliversMessagesFramedInTheStream)
{
    Bytes full2048 = {0x00, 0x00, 0x08, 0x00};
    full2048.resize(4 + 2048, 'L');
    Bytes full255 = {0xFF};
    full255.resize(1 + 255, 'S');
    const std::vector<StreamCase> cases = {
        {"short prefix, two messages in one segment", false, {{2, 'a', 'b', 3, 'c', 'd', 'e'}}, {"ab", "cde"}},
        {"empty message is dropped, the next delivered", false, {{0, 2, 'x', 'y'}}, {"xy"}},
        {"next message's start kept and completed later", false, {{2, 'a', 'b', 3, 'c'}, {'d', 'e'}}, {"ab", "cde"}},
        {"long prefix split inside the prefix", true, {{0, 0}, {0, 3, 'x', 'y', 'z'}}, {"xyz"}},
        {"long prefix, two messages", true, {{0, 0, 0, 3, 'a', 'b', 'c', 0, 0, 0, 1, 'z'}}, {"abc", "z"}},
        {"negative length dropped like an empty one", true, {{0x80, 0, 0, 0, 0, 0, 0, 2, 'h', 'i'}}, {"hi"}},
        {"largest long message", true, {full2048}, {std::string(2048, 'L')}},
        {"largest short message", false, {full255}, {std::string(255, 'S')}},
    };
    for (const ReceiveMode mode : {ReceiveMode::Threaded, ReceiveMode::Direct}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (mode == ReceiveMode::Direct ? ", direct" : ", threaded"));
            Connected link(c.longPrefix, mode);
            ASSERT_TRUE(link.ok);
            for (const auto& chunk : c.chunks)
                ASSERT_TRUE(link.peer.sendBytes(chunk));
            for (const auto& want : c.expected) {
                std::string got;
                ASSERT_TRUE(link.next(got));
                EXPECT_EQ(got, want);
            }
            EXPECT_FALSE(link.transport.stopEvent().isSet());
        }
    }
}

// In direct mode the caller reads: the rest of a split message may come
// after waits that add up to just under 5 s, even over separate calls; once
// they reach 5 s the part is dropped and the next bytes start a new message.
TEST(TcpMessageTransport, DirectReceiveCountsTheSegmentGapOverTheCallersWaits)
{
    platform::ScopedVirtualClock clock(VirtualClock::Mode::Auto);
    for (const bool overTheLimit : {false, true}) {
        SCOPED_TRACE(overTheLimit ? "gap of 5 s" : "gap just under 5 s");
        Connected link(false, ReceiveMode::Direct);
        ASSERT_TRUE(link.ok);
        ASSERT_TRUE(link.peer.sendBytes(Bytes{5, 'a', 'b'}));
        const uint32_t first = TcpMessageTransport::kSegmentGapMs / 2;
        EXPECT_FALSE(link.transport.waitForMessage(first));
        EXPECT_FALSE(link.transport.waitForMessage(TcpMessageTransport::kSegmentGapMs - first - (overTheLimit ? 0 : 1)));
        ASSERT_TRUE(link.peer.sendBytes(overTheLimit ? Bytes{2, 'x', 'y'} : Bytes{'c', 'd', 'e'}));
        std::string got;
        ASSERT_TRUE(link.next(got));
        EXPECT_EQ(got, overTheLimit ? "xy" : "abcde");
        EXPECT_FALSE(link.transport.hasFailed());
    }
}

// In direct mode, given a caller waiting for a silent peer, the stop event
// or abort from another thread ends the wait at once (the clock does not
// move), and so does the peer's close; a close that has already arrived
// counts for checkFailed without any wait, behind the message before it.
TEST(TcpMessageTransport, DirectReceiveEndsAtOnceOnStopAbortOrClose)
{
    enum class End { StopEvent, Abort, PeerClose };
    for (const End end : {End::StopEvent, End::Abort, End::PeerClose}) {
        SCOPED_TRACE(static_cast<int>(end));
        platform::ScopedVirtualClock clock(VirtualClock::Mode::Manual);
        Connected link(true, ReceiveMode::Direct);
        ASSERT_TRUE(link.ok);
        const uint32_t start = platform::tickCount();
        std::thread other([&] {
            if (!VirtualClock::awaitTimedWaiters(1))
                return;
            if (end == End::StopEvent)
                link.transport.stopEvent().set();
            else if (end == End::Abort)
                link.transport.abort();
            else
                link.peer.closeConnection();
        });
        EXPECT_TRUE(link.transport.waitForMessage(1000000));
        other.join();
        EXPECT_TRUE(link.transport.hasFailed());
        EXPECT_FALSE(link.transport.rxReadyEvent().isSet());
        EXPECT_EQ(platform::tickCount(), start);
    }

    Connected link(true, ReceiveMode::Direct);
    ASSERT_TRUE(link.ok);
    ASSERT_TRUE(link.peer.sendMessage(bytesOf("last"), true));
    link.peer.closeConnection();
    EXPECT_FALSE(link.transport.checkFailed());
    std::string got;
    ASSERT_TRUE(link.next(got));
    EXPECT_EQ(got, "last");
    EXPECT_TRUE(eventually([&] { return link.transport.checkFailed(); }));
    EXPECT_FALSE(link.transport.rxReadyEvent().isSet());
}

// In direct mode, given an announced length that cannot fit and more bytes
// behind it, the stream cannot be framed again and the connection ends.
TEST(TcpMessageTransport, DirectReceiveOfAnOversizeLengthEndsTheConnection)
{
    Connected link(true, ReceiveMode::Direct);
    ASSERT_TRUE(link.ok);
    Bytes stream = {0x00, 0x00, 0x0B, 0xB8}; // 3000
    stream.resize(4 + 2100, 'p');
    ASSERT_TRUE(link.peer.sendBytes(stream));
    EXPECT_TRUE(link.transport.waitForMessage(5000));
    EXPECT_TRUE(link.transport.hasFailed());
    EXPECT_FALSE(link.transport.rxReadyEvent().isSet());
    EXPECT_TRUE(link.transport.isConnected());
}

TEST(TcpMessageTransport, ReceiveReturnsTheSameMessageUntilReleased)
{
    Connected link(false);
    ASSERT_TRUE(link.ok);
    EXPECT_EQ(link.transport.receive(nullptr), 0u);
    ASSERT_TRUE(link.peer.sendBytes(Bytes{3, 'a', 'b', 'c', 2, 'd', 'e'}));
    ASSERT_TRUE(eventually([&] { return link.transport.rxReadyEvent().isSet(); }));
    const uint8_t* first = nullptr;
    const uint8_t* second = nullptr;
    ASSERT_EQ(link.transport.receive(&first), 3u);
    ASSERT_EQ(link.transport.receive(&second), 3u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first), 3), "abc");
    link.transport.releaseReceived();
    std::string got;
    ASSERT_TRUE(link.next(got));
    EXPECT_EQ(got, "de");
}

// Given a message split over segments, the receive thread keeps it whole
// over a gap just under 5 s; after 5 s without data the part is dropped and
// the following bytes start a new message.
TEST(TcpMessageTransport, SplitMessageSurvivesAGapShorterThanTheLimitAndIsDroppedAtIt)
{
    struct Case {
        uint32_t gapMs;
        Bytes rest;
        const char* expected;
    };
    const Case cases[] = {{TcpMessageTransport::kSegmentGapMs - 1, {'c', 'd', 'e'}, "abcde"},
                          {TcpMessageTransport::kSegmentGapMs, {2, 'x', 'y'}, "xy"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "gap of " << c.gapMs << " ms");
        platform::ScopedVirtualClock clock(VirtualClock::Mode::Manual);
        Connected link(false);
        ASSERT_TRUE(link.ok);
        ASSERT_TRUE(link.peer.sendBytes(Bytes{5, 'a', 'b'}));
        ASSERT_TRUE(VirtualClock::awaitTimedWaiters(1)); // receive thread waits for the rest
        VirtualClock::advance(c.gapMs);
        if (c.gapMs >= TcpMessageTransport::kSegmentGapMs) {
            ASSERT_TRUE(eventually([] { return VirtualClock::timedWaiters() == 0; }));
        }
        ASSERT_TRUE(link.peer.sendBytes(c.rest));
        std::string got;
        ASSERT_TRUE(link.next(got));
        EXPECT_EQ(got, c.expected);
    }
}

// Given an announced length that cannot fit, the message is never delivered:
// more bytes waiting behind a full buffer end the connection.
TEST(TcpMessageTransport, OversizeLengthWithMoreBytesWaitingEndsTheConnection)
{
    Connected link(true);
    ASSERT_TRUE(link.ok);
    Bytes stream = {0x00, 0x00, 0x0B, 0xB8}; // 3000
    stream.resize(4 + 2100, 'p');
    ASSERT_TRUE(link.peer.sendBytes(stream));
    ASSERT_TRUE(link.transport.stopEvent().wait(5000));
    EXPECT_FALSE(link.transport.rxReadyEvent().isSet());
    EXPECT_TRUE(link.transport.isConnected());
}

// Given an announced length that cannot fit and nothing more arriving, the
// full buffer is dropped after the gap limit and the link carries on.
TEST(TcpMessageTransport, OversizeLengthFillingTheBufferIsDroppedAfterTheGapLimit)
{
    platform::ScopedVirtualClock clock(VirtualClock::Mode::Manual);
    Connected link(true);
    ASSERT_TRUE(link.ok);
    Bytes stream = {0x00, 0x00, 0x08, 0x01}; // 2049
    stream.resize(TcpMessageTransport::kBufferSize, 'p');
    ASSERT_TRUE(link.peer.sendBytes(stream));
    ASSERT_TRUE(VirtualClock::awaitTimedWaiters(1));
    // Only once the whole buffer is held does the wait mean "full".
    ASSERT_TRUE(eventually([&] {
        int avail = 0;
        return ::recv(link.peer.connection(), &avail, 1, MSG_PEEK | MSG_DONTWAIT) < 0;
    }));
    VirtualClock::advance(TcpMessageTransport::kSegmentGapMs);
    ASSERT_TRUE(eventually([] { return VirtualClock::timedWaiters() == 0; }));
    ASSERT_TRUE(link.peer.sendMessage(bytesOf("k"), true));
    std::string got;
    ASSERT_TRUE(link.next(got));
    EXPECT_EQ(got, "k");
    EXPECT_FALSE(link.transport.stopEvent().isSet());
}

// Given the peer closes, the failure shows only as stopEvent; the transport
// stays "connected" until disconnect and can then connect again.
TEST(TcpMessageTransport, PeerClosingSignalsStopUntilDisconnect)
{
    Connected link(false);
    ASSERT_TRUE(link.ok);
    link.peer.closeConnection();
    ASSERT_TRUE(link.transport.stopEvent().wait(5000));
    EXPECT_TRUE(link.transport.isConnected());
    link.transport.disconnect();
    EXPECT_FALSE(link.transport.isConnected());

    ASSERT_TRUE(link.transport.connect("127.0.0.1", link.peer.port()));
    ASSERT_TRUE(link.peer.accept());
    EXPECT_FALSE(link.transport.stopEvent().isSet());
    ASSERT_TRUE(link.transport.send(reinterpret_cast<const uint8_t*>("hi"), 2));
    Bytes got;
    ASSERT_TRUE(link.peer.readMessage(got, false));
    EXPECT_EQ(got, bytesOf("hi"));
}

// Given the next message (or none) and the peer's close arriving while the
// caller still holds a message, both come after it, in the order they were
// sent.
TEST(TcpMessageTransport, WhatArrivesWhileAMessageIsHeldComesAfterIt)
{
    for (const bool nextMessage : {false, true}) {
        SCOPED_TRACE(nextMessage ? "next message, then close" : "close only");
        Connected link(false);
        ASSERT_TRUE(link.ok);
        ASSERT_TRUE(link.peer.sendBytes(Bytes{2, 'a', 'b'}));
        ASSERT_TRUE(eventually([&] { return link.transport.rxReadyEvent().isSet(); }));
        if (nextMessage) {
            ASSERT_TRUE(link.peer.sendBytes(Bytes{3, 'c'}));
            ASSERT_TRUE(link.peer.sendBytes(Bytes{'d', 'e'}));
        }
        link.peer.closeConnection();
        EXPECT_FALSE(link.transport.stopEvent().wait(50)) << "the close counts only behind the held message";
        const uint8_t* p = nullptr;
        ASSERT_EQ(link.transport.receive(&p), 2u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 2), "ab");
        link.transport.releaseReceived();
        if (nextMessage) {
            std::string got;
            ASSERT_TRUE(link.next(got));
            EXPECT_EQ(got, "cde");
        }
        EXPECT_TRUE(link.transport.stopEvent().wait(5000));
    }
}

TEST(TcpMessageTransport, ConnectToAClosedPortFails)
{
    uint16_t port = 0;
    {
        LoopbackPeer gone;
        port = gone.port();
    }
    TcpMessageTransport transport(false);
    EXPECT_FALSE(transport.connect("127.0.0.1", port));
    EXPECT_FALSE(transport.isConnected());
}

// The send side writes the prefix and payload; a payload its prefix cannot
// carry is refused and nothing is queued.
TEST(TcpMessageTransport, SendFramesPayloadsAndRefusesOversizeOnes)
{
    struct Case {
        bool longPrefix;
        uint32_t length;
        bool accepted;
    };
    const Case cases[] = {{false, 255, true}, {false, 256, false}, {true, 2048, true}, {true, 2049, false},
                          {false, 1, true},   {true, 0, true}};
    const Bytes payload(2049, 0x5A);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.longPrefix ? "long " : "short ") << c.length);
        Connected link(c.longPrefix);
        ASSERT_TRUE(link.ok);
        ASSERT_EQ(link.transport.send(payload.data(), c.length), c.accepted);
        if (!c.accepted) {
            EXPECT_TRUE(link.transport.canSend());
            ASSERT_TRUE(link.transport.send(payload.data(), 1));
        }
        Bytes got;
        ASSERT_TRUE(link.peer.readMessage(got, c.longPrefix));
        EXPECT_EQ(got.size(), c.accepted ? c.length : 1u);
    }
}

// Given the send thread is blocked writing (the peer does not read), send
// refuses the next message and the pending one goes out unchanged.
TEST(TcpMessageTransport, SendWhileThePreviousIsBeingWrittenIsRefused)
{
    Connected link(true);
    ASSERT_TRUE(link.ok);
    int small = 65536;
    ::setsockopt(link.peer.connection(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    Bytes message(2048);
    uint32_t sent = 0;
    for (;;) {
        if (!link.transport.txFreeEvent().wait(500)) {
            Bytes other(2048, 0xEE);
            if (!link.transport.send(other.data(), 100))
                break;
            ++sent; // the writer was only slow; keep filling
            continue;
        }
        message[0] = static_cast<uint8_t>(sent);
        message[1] = static_cast<uint8_t>(sent >> 8);
        ASSERT_TRUE(link.transport.send(message.data(), 2048));
        ++sent;
        ASSERT_LT(sent, 100000u);
    }
    EXPECT_FALSE(link.transport.canSend());
    // Everything queued arrives in order; the refused message never does.
    Bytes got;
    for (uint32_t i = 0; i < sent; ++i) {
        ASSERT_TRUE(link.peer.readMessage(got, true));
        if (got.size() == 2048) {
            EXPECT_EQ(got[0] | (got[1] << 8), static_cast<int>(i & 0xFFFF));
        }
    }
    EXPECT_TRUE(link.transport.txFreeEvent().wait(5000));
}
