#include "link/link_channel.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <vector>
#include "platform/clock.h"

using orb::LinkChannel;
using platform::VirtualClock;
using Bytes = std::vector<uint8_t>;

namespace {

// A device on the program clock: replies arrive at given times after their
// request, a request counts as written after writeDelayMs, and waitActivity
// sleeps (the auto clock jumps) to the next of these moments.
class FakeDevice : public orb::BusDevice {
public:
    struct Reply {
        uint32_t delayMs;
        Bytes frame;
    };
    // Replies to the n-th frame sent (0-based); default: an echo of command
    // and sequence carrying replyData[command].
    std::function<std::vector<Reply>(const Bytes& frame, size_t n)> responder;
    Bytes replyData[5] = {{1}, {}, {0}, {0x42}, {0}};

    int resetResult = 1;
    int finishResult = 1;
    bool refuseSend = false;
    uint32_t writeDelayMs = 0;
    int forcedStatus = 0; // nonzero: sendStatus always answers this

    std::vector<Bytes> sent;
    std::vector<uint32_t> sentAt;
    int statusCalls = 0;
    int waitCalls = 0;

    FakeDevice()
    {
        responder = [this](const Bytes& f, size_t) {
            Bytes r = {f[0], f[1], static_cast<uint8_t>(replyData[f[0]].size())};
            r.insert(r.end(), replyData[f[0]].begin(), replyData[f[0]].end());
            return std::vector<Reply>{{0, r}};
        };
    }

    int reset() override { return resetResult; }
    int finish() override { return finishResult; }

    int32_t send(const uint8_t* bytes, uint32_t length) override
    {
        if (refuseSend)
            return -1;
        Bytes frame(bytes, bytes + length);
        sent.push_back(frame);
        sentAt.push_back(platform::tickCount());
        writtenAt_ = platform::tickCount() + writeDelayMs;
        for (auto& r : responder(frame, sent.size() - 1))
            inbox_.push_back({platform::tickCount() + writeDelayMs + r.delayMs, r.frame});
        std::stable_sort(inbox_.begin(), inbox_.end(), [](auto& a, auto& b) { return a.due < b.due; });
        return ++id_;
    }

    uint32_t receive(uint8_t* buffer, uint32_t capacity) override
    {
        if (inbox_.empty() || inbox_.front().due > platform::tickCount())
            return 0;
        Bytes f = inbox_.front().frame;
        inbox_.erase(inbox_.begin());
        arrivalReported_ = false;
        const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(f.size()), capacity);
        std::copy(f.begin(), f.begin() + n, buffer);
        return n;
    }

    int sendStatus(int32_t id) override
    {
        ++statusCalls;
        if (forcedStatus != 0)
            return forcedStatus;
        if (id != id_)
            return -1;
        return platform::tickCount() >= writtenAt_ ? 0 : 2;
    }

    // Wakes for a reply that has arrived and was not reported yet, for a
    // reply or the end of writing still to come, else at the time-out.
    bool waitActivity(uint32_t timeoutMs) override
    {
        ++waitCalls;
        const uint32_t now = platform::tickCount();
        if (!inbox_.empty() && inbox_.front().due <= now && !arrivalReported_) {
            arrivalReported_ = true;
            return true;
        }
        uint32_t next = now + timeoutMs;
        if (writtenAt_ > now)
            next = std::min(next, writtenAt_);
        for (const auto& t : inbox_)
            if (t.due > now)
                next = std::min(next, t.due);
        platform::sleepMs(next - now);
        arrivalReported_ = false;
        return next < now + timeoutMs;
    }

private:
    struct Timed {
        uint32_t due;
        Bytes frame;
    };
    std::vector<Timed> inbox_;
    int32_t id_ = 0;
    uint32_t writtenAt_ = 0;
    bool arrivalReported_ = false;
};

struct ChannelTest : testing::Test {
    platform::ScopedVirtualClock clock{VirtualClock::Mode::Auto};
    FakeDevice device;
    LinkChannel channel;

    void SetUp() override { channel.setDevice(&device); }
    void openChannel()
    {
        ASSERT_EQ(channel.open(), 1);
        device.sent.clear();
        device.sentAt.clear();
    }
    uint32_t now() const { return platform::tickCount(); }
};

Bytes frame(std::initializer_list<int> b)
{
    Bytes out;
    for (int v : b)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

} // namespace

// Given a device that echoes each request, every command builds its frame
// and takes its result from the reply's first data byte.
TEST_F(ChannelTest, FramesAndResultsOfEachCommand)
{
    const uint32_t start = now();
    ASSERT_EQ(channel.open(), 1);
    EXPECT_TRUE(channel.isOpen());
    EXPECT_EQ(device.sent.back(), frame({0, 1, 0}));
    EXPECT_GE(device.sentAt.back() - start, LinkChannel::kOpenDelayMs);

    Bytes telegram(160);
    for (size_t i = 0; i < telegram.size(); ++i)
        telegram[i] = static_cast<uint8_t>(i);
    device.replyData[2] = {0xFB};
    EXPECT_EQ(channel.write(telegram.data(), 160), -5);
    ASSERT_EQ(device.sent.back().size(), 163u);
    EXPECT_EQ(Bytes(device.sent.back().begin(), device.sent.back().begin() + 3), frame({2, 2, 160}));
    EXPECT_EQ(Bytes(device.sent.back().begin() + 3, device.sent.back().end()), telegram);

    device.replyData[3] = {0xAA, 0xBB};
    uint8_t buffer[10] = {};
    EXPECT_EQ(channel.read(buffer, 10), 2);
    EXPECT_EQ(device.sent.back(), frame({3, 3, 1, 10}));
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(buffer[1], 0xBB);

    device.replyData[4] = {0xFF};
    EXPECT_EQ(channel.control(0x1234, 0xFF01), -1);
    EXPECT_EQ(device.sent.back(), frame({4, 4, 4, 0x12, 0x34, 0xFF, 0x01}));

    uint32_t record[4] = {1, 0, 1, 0};
    EXPECT_EQ(channel.queryInfo(record), 0);
    EXPECT_EQ(record[0], 1u);

    EXPECT_EQ(channel.close(), 1);
    EXPECT_EQ(device.sent.back(), frame({1, 5, 0}));
    EXPECT_FALSE(channel.isOpen());
}

// Bad arguments, a closed channel or no device: the result says so and
// nothing goes to the device.
TEST_F(ChannelTest, RefusedCallsSendNothing)
{
    uint8_t data[161] = {1};
    uint8_t buffer[161];
    LinkChannel noDevice;
    EXPECT_EQ(noDevice.open(), 0);
    EXPECT_EQ(noDevice.close(), 0);
    EXPECT_EQ(noDevice.writeStatus(0), 5);

    // closed
    EXPECT_EQ(channel.write(data, 1), -1);
    EXPECT_EQ(channel.read(buffer, 1), 0);
    EXPECT_EQ(channel.control(1, 2), 0);
    EXPECT_EQ(channel.writeStatus(0), 5);
    EXPECT_TRUE(device.sent.empty());

    openChannel();
    struct Case {
        const char* name;
        std::function<int16_t()> call;
        int16_t result;
    };
    const Case cases[] = {
        {"write without bytes", [&] { return channel.write(nullptr, 1); }, -1},
        {"write of 0 bytes", [&] { return channel.write(data, 0); }, -1},
        {"write of 161 bytes", [&] { return channel.write(data, 161); }, -1},
        {"read without buffer", [&] { return channel.read(nullptr, 1); }, 0},
        {"read of 0 bytes", [&] { return channel.read(buffer, 0); }, 0},
        {"read of 161 bytes", [&] { return channel.read(buffer, 161); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.result);
    }
    EXPECT_TRUE(device.sent.empty());
}

TEST_F(ChannelTest, OpenFailsOnResetFailureOrAZeroResult)
{
    device.resetResult = 0;
    EXPECT_EQ(channel.open(), 0);
    EXPECT_TRUE(device.sent.empty());

    device.resetResult = 1;
    device.replyData[0] = {0};
    EXPECT_EQ(channel.open(), 0);
    EXPECT_FALSE(channel.isOpen());
    EXPECT_EQ(device.sent.size(), 1u);

    device.replyData[0] = {};
    EXPECT_EQ(channel.open(), 0);
    EXPECT_FALSE(channel.isOpen());

    device.replyData[0] = {0x85};
    EXPECT_EQ(channel.open(), -123);
    EXPECT_TRUE(channel.isOpen());
}

// Given replies that do not belong to the request, they are dropped and the
// right one is still taken within the same attempt.
TEST_F(ChannelTest, MismatchingRepliesAreDroppedWithinTheAttempt)
{
    openChannel();
    device.responder = [](const Bytes& f, size_t) {
        return std::vector<FakeDevice::Reply>{
            {100, frame({f[0] + 1, f[1], 1, 9})},
            {200, frame({f[0], f[1] - 1, 1, 9})},
            {300, frame({f[0]})}, // too short to carry a sequence
            {400, frame({f[0], f[1], 1, 7})},
        };
    };
    const uint32_t start = now();
    EXPECT_EQ(channel.write(frame({1}).data(), 1), 7);
    EXPECT_EQ(device.sent.size(), 1u);
    EXPECT_EQ(now() - start, 400u);
}

// Given the first reply is lost, the second attempt resends the same frame
// after 5000 ms and its reply completes the exchange; it does not ask for the
// write status again.
TEST_F(ChannelTest, SecondAttemptRecoversALostReply)
{
    openChannel();
    device.responder = [](const Bytes& f, size_t n) {
        if (n == 0)
            return std::vector<FakeDevice::Reply>{};
        return std::vector<FakeDevice::Reply>{{10, frame({f[0], f[1], 1, 3})}};
    };
    const int statusBefore = device.statusCalls;
    const uint32_t start = now();
    EXPECT_EQ(channel.write(frame({1}).data(), 1), 3);
    ASSERT_EQ(device.sent.size(), 2u);
    EXPECT_EQ(device.sent[0], device.sent[1]);
    EXPECT_EQ(device.sentAt[1] - start, LinkChannel::kAttemptMs);
    EXPECT_EQ(device.statusCalls - statusBefore, 1);
}

TEST_F(ChannelTest, LateReplyToTheFirstAttemptIsAcceptedDuringTheSecond)
{
    openChannel();
    device.responder = [](const Bytes& f, size_t n) {
        if (n == 0)
            return std::vector<FakeDevice::Reply>{{6000, frame({f[0], f[1], 1, 4})}};
        return std::vector<FakeDevice::Reply>{};
    };
    const uint32_t start = now();
    EXPECT_EQ(channel.write(frame({1}).data(), 1), 4);
    EXPECT_EQ(device.sent.size(), 2u);
    EXPECT_EQ(now() - start, 6000u);
}

// Given no reply at all, the exchange fails after two attempts of 5000 ms,
// waiting on the device rather than polling it.
TEST_F(ChannelTest, NoReplyFailsAfterTwoAttempts)
{
    openChannel();
    device.responder = [](const Bytes&, size_t) { return std::vector<FakeDevice::Reply>{}; };
    const uint32_t start = now();
    EXPECT_EQ(channel.write(frame({1}).data(), 1), -1);
    EXPECT_EQ(device.sent.size(), 2u);
    EXPECT_EQ(now() - start, 2 * LinkChannel::kAttemptMs);
    EXPECT_LE(device.waitCalls, 4);

    uint8_t buffer[4];
    EXPECT_EQ(channel.read(buffer, 4), 0);
    EXPECT_EQ(channel.control(1, 2), -1);
}

// The write status decides: -1/-2 ends the exchange at once, below -2 and
// above 0 count as pending, 0 lets the channel wait for the reply.
TEST_F(ChannelTest, SendStatusRules)
{
    openChannel();
    struct Case {
        const char* name;
        int forcedStatus;
        bool refuseSend;
        uint32_t writeDelayMs;
        int16_t result;
        size_t sends;
        uint32_t elapsed;
    };
    const Case cases[] = {
        {"unknown id -1 fails at once", -1, false, 0, -1, 1, 0},
        {"unknown id -2 fails at once", -2, false, 0, -1, 1, 0},
        {"device refuses the message", 0, true, 0, -1, 0, 0},
        {"below -2 stays pending", -3, false, 0, -1, 2, 10000},
        {"written after 1200 ms", 0, false, 1200, 0, 1, 1200},
        {"never written in time", 0, false, 7000, -1, 2, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device.sent.clear();
        device.forcedStatus = c.forcedStatus;
        device.refuseSend = c.refuseSend;
        device.writeDelayMs = c.writeDelayMs;
        const uint32_t start = now();
        EXPECT_EQ(channel.write(frame({1}).data(), 1), c.result);
        EXPECT_EQ(device.sent.size(), c.sends);
        EXPECT_EQ(now() - start, c.elapsed);
    }
}

// Read takes only a reply whose length lies within both the wanted count and
// the bytes received; other commands treat such a reply as carrying no data.
TEST_F(ChannelTest, ReplyLengthsAreChecked)
{
    openChannel();
    uint8_t buffer[160];
    struct Case {
        const char* name;
        Bytes data; // reply data behind command and sequence, length byte first
        int16_t readResult;
        int16_t writeResult;
    };
    const Case cases[] = {
        {"fits", frame({2, 5, 6}), 2, 5},
        {"empty", frame({0}), 0, -1},
        {"no length byte", frame({}), 0, -1},
        {"11 bytes for 10 wanted", Bytes{11, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0, 1},
        {"length beyond the bytes received", frame({5, 1, 2}), 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device.responder = [&](const Bytes& f, size_t) {
            Bytes r = {f[0], f[1]};
            r.insert(r.end(), c.data.begin(), c.data.end());
            return std::vector<FakeDevice::Reply>{{0, r}};
        };
        EXPECT_EQ(channel.read(buffer, 10), c.readResult);
        EXPECT_EQ(channel.write(buffer, 1), c.writeResult);
    }
}

TEST_F(ChannelTest, SequenceWrapsToZeroAndZeroIsValid)
{
    for (int i = 0; i < 254; ++i)
        ASSERT_EQ(channel.close(), 1);
    EXPECT_EQ(channel.sequence(), 254);
    ASSERT_EQ(channel.open(), 1);
    EXPECT_EQ(device.sent.back()[1], 255);
    device.replyData[2] = {9};
    EXPECT_EQ(channel.write(frame({1}).data(), 1), 9);
    EXPECT_EQ(device.sent.back()[1], 0);
    EXPECT_EQ(device.sent.size(), 256u);
}

// Close always asks the far side, and gives the line up even unanswered,
// unless the device cannot finish.
TEST_F(ChannelTest, CloseAlwaysSendsAndDependsOnlyOnFinish)
{
    device.responder = [](const Bytes&, size_t) { return std::vector<FakeDevice::Reply>{}; };
    EXPECT_EQ(channel.close(), 1);
    EXPECT_EQ(device.sent.size(), 2u);

    device.responder = [](const Bytes& f, size_t) {
        return std::vector<FakeDevice::Reply>{{0, frame({f[0], f[1], 1, 1})}};
    };
    ASSERT_EQ(channel.open(), 1);
    device.responder = [](const Bytes&, size_t) { return std::vector<FakeDevice::Reply>{}; };
    device.finishResult = 0;
    EXPECT_EQ(channel.close(), 0);
    EXPECT_TRUE(channel.isOpen());
    device.finishResult = 1;
    EXPECT_EQ(channel.close(), 1);
    EXPECT_FALSE(channel.isOpen());
}

TEST_F(ChannelTest, WriteStatusComparesWithTheLastWriteResult)
{
    openChannel();
    device.replyData[2] = {0xFF}; // -1
    ASSERT_EQ(channel.write(frame({1}).data(), 1), -1);
    EXPECT_EQ(channel.writeStatus(-1), 5);
    device.replyData[2] = {3};
    ASSERT_EQ(channel.write(frame({1}).data(), 1), 3);
    EXPECT_EQ(channel.writeStatus(3), 2);
    EXPECT_EQ(channel.writeStatus(4), 5);
    // A failed write keeps the previous result.
    device.replyData[2] = {};
    ASSERT_EQ(channel.write(frame({1}).data(), 1), -1);
    EXPECT_EQ(channel.writeStatus(3), 2);
}
