#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/event.h"
#include "setkeep/config_transfer.h"

using namespace orb;

namespace {

// Owns its lists like a record the stack delivers.
ParameterRecord ownedRecord(std::vector<int32_t> ints, std::vector<std::string> strings = {})
{
    ParameterRecord r;
    r.integerCount = static_cast<int32_t>(ints.size());
    r.stringCount = static_cast<int32_t>(strings.size());
    int32_t chars = 0;
    for (auto& s : strings)
        chars += static_cast<int32_t>(s.size()) + 1;
    EXPECT_EQ(allocateLists(r, chars), 1);
    for (size_t i = 0; i < ints.size(); ++i)
        r.integers[i] = ints[i];
    char* p = r.stringCount ? reinterpret_cast<char*>(r.strings + r.stringCount) : nullptr;
    for (size_t i = 0; i < strings.size(); ++i) {
        r.strings[i] = p;
        std::memcpy(p, strings[i].c_str(), strings[i].size() + 1);
        p += strings[i].size() + 1;
    }
    return r;
}

std::vector<uint8_t> encoded(const ParameterRecord& r)
{
    uint8_t* bytes = nullptr;
    int n = encode(r, &bytes);
    std::vector<uint8_t> out(bytes, bytes + (n > 0 ? n : 0));
    std::free(bytes);
    return out;
}

struct Sent {
    int16_t service;
    std::vector<int32_t> integers;
    bool withReply;
};

// Answers read requests from a script of records and write requests with a
// status per entry; records every request.
class ScriptedClient : public ServiceClient {
public:
    std::deque<ParameterRecord> readReplies; // ownership passes on delivery
    std::deque<int16_t> writeStatus;         // default 0
    bool failCall = false;
    std::vector<Sent> sent;

    ~ScriptedClient() override
    {
        for (auto& r : readReplies)
            freeLists(r);
    }
    int requestWithReply(const ParameterRecord& request, ParameterRecord& reply, uint32_t) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        sent.push_back({request.service, {request.integers, request.integers + request.integerCount}, true});
        if (failCall)
            return 0;
        reply.object = request.object;
        reply.service = request.service;
        if (request.service == ConfigTransfer::kReadService) {
            if (readReplies.empty())
                return 0;
            ParameterRecord next = readReplies.front();
            readReplies.pop_front();
            reply.status = next.status;
            reply.integers = next.integers;
            reply.integerCount = next.integerCount;
            reply.strings = next.strings;
            reply.stringCount = next.stringCount;
            reply.reals = next.reals;
            reply.realCount = next.realCount;
            return 1;
        }
        reply.status = writeStatus.empty() ? 0 : writeStatus.front();
        if (!writeStatus.empty())
            writeStatus.pop_front();
        return 1;
    }
    int requestWithoutReply(const ParameterRecord& request, uint32_t) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        sent.push_back({request.service, {request.integers, request.integers + request.integerCount}, false});
        return 1;
    }
    void releaseReply(ParameterRecord& reply) override { freeLists(reply); }
    std::mutex mutex;
};

class RecordingCallback : public TransferCallback, public RecordSink {
public:
    platform::ManualResetEvent done;
    std::string outcome;
    std::vector<uint8_t> image;
    std::vector<int32_t> sinkKinds;

    void onWriteFailed() override { finish("write failed"); }
    void onWriteDone() override { finish("write done"); }
    void onReadFailed() override { finish("read failed"); }
    void onImageRead(const uint8_t* bytes, size_t length) override
    {
        image.assign(bytes, bytes + length);
        finish("image read");
    }
    void addSensorRecord(const ParameterRecord& r) override { sinkKinds.push_back(r.integers[0]); }
    void addOutputRecord(const ParameterRecord& r) override { sinkKinds.push_back(r.integers[0]); }
    void finish(const char* what)
    {
        outcome = what;
        done.set();
    }
};

struct ConfigTransferTest : ::testing::Test {
    platform::ScopedVirtualClock clock{platform::VirtualClock::Mode::Auto};
    ScriptedClient client;
    RecordingCallback cb;
    bool ready = true;
    ConfigTransfer transfer{client, [this] { return ready; }};

    void SetUp() override
    {
        transfer.setCallback(&cb);
        transfer.setReportSink(&cb);
    }
    void finish()
    {
        ASSERT_TRUE(cb.done.wait(platform::kInfinite));
        transfer.waitForWorker();
        EXPECT_EQ(transfer.state(), ConfigTransfer::State::Idle);
    }
};

} // namespace

// Given a system with a sensor, an output and another kind, the image holds
// the three replies whole, in order, and the end reply is not stored.
TEST_F(ConfigTransferTest, ReadStoresEveryReplyUntilTheEndAndFeedsTheReport)
{
    ParameterRecord a = ownedRecord({1, 7, 3, 4}, {"Sensor"});
    ParameterRecord b = ownedRecord({2, 9});
    ParameterRecord c = ownedRecord({5, 11, 42});
    std::vector<uint8_t> expected;
    for (auto* r : {&a, &b, &c}) {
        auto e = encoded(*r);
        expected.push_back(static_cast<uint8_t>(e.size() >> 8));
        expected.push_back(static_cast<uint8_t>(e.size()));
        expected.insert(expected.end(), e.begin(), e.end());
    }
    client.readReplies = {a, b, c, ownedRecord({0, 0})};
    {
        std::lock_guard<std::mutex> hold(client.mutex); // keeps the worker in its first request
        ASSERT_TRUE(transfer.startRead());
        EXPECT_FALSE(transfer.startRead()); // one transfer at a time
        EXPECT_FALSE(transfer.startWrite(nullptr, 0));
    }
    finish();
    EXPECT_EQ(cb.outcome, "image read");
    EXPECT_EQ(cb.image, expected);
    EXPECT_EQ(cb.sinkKinds, (std::vector<int32_t>{1, 2}));
    // The cursor of each reply goes back with the next request.
    ASSERT_EQ(client.sent.size(), 4u);
    EXPECT_EQ(client.sent[0].integers, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(client.sent[1].integers, (std::vector<int32_t>{1, 7}));
    EXPECT_EQ(client.sent[3].integers, (std::vector<int32_t>{5, 11}));
}

TEST_F(ConfigTransferTest, FirstReplyEndingTheReadGivesAnEmptyImage)
{
    client.readReplies = {ownedRecord({0, 0})};
    transfer.startRead();
    finish();
    EXPECT_EQ(cb.outcome, "image read");
    EXPECT_TRUE(cb.image.empty());
}

TEST_F(ConfigTransferTest, ReadFailsOnStatusShortReplyOrNoAnswer)
{
    struct Case {
        const char* name;
        ParameterRecord reply;
        bool failCall;
    } cases[] = {
        {"status", ownedRecord({1, 1}), false},
        {"one integer", ownedRecord({1}), false},
        {"no answer", ownedRecord({1, 1}), true},
    };
    cases[0].reply.status = -7;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        cb.done.reset();
        client.failCall = c.failCall;
        client.readReplies = {ownedRecord({1, 2}), c.reply};
        transfer.startRead();
        finish();
        EXPECT_EQ(cb.outcome, "read failed");
        for (auto& r : client.readReplies)
            freeLists(r);
        client.readReplies.clear();
    }
}

// Given a system that never gets ready, the read gives up after 120 x 500 ms
// and the write after 90 x 500 ms, and a following transfer can start.
TEST_F(ConfigTransferTest, GivesUpWhenTheSystemNeverGetsReady)
{
    ready = false;
    uint32_t start = platform::tickCount();
    transfer.startRead();
    finish();
    EXPECT_EQ(cb.outcome, "read failed");
    EXPECT_EQ(platform::tickCount() - start, 60000u);
    EXPECT_TRUE(client.sent.empty());

    cb.done.reset();
    start = platform::tickCount();
    uint8_t image[] = {0, 1, 0};
    transfer.startWrite(image, sizeof image);
    finish();
    EXPECT_EQ(cb.outcome, "write failed");
    EXPECT_EQ(platform::tickCount() - start, 45000u);
    EXPECT_TRUE(client.sent.empty());
}

TEST(ImageEntryLength, HighByteFirstOnlyUpTo0x4000ElseLowByteFirst)
{
    std::vector<uint8_t> big(0x4200, 0);
    struct Case {
        uint8_t b0, b1;
        size_t expected;
    } cases[] = {
        {0x00, 0x05, 5},
        {0x40, 0x01, 0x0140}, // 0x4001 too large
        {0x81, 0x00, 0x0081}, // top bit: always low byte first
        {0x40, 0x00, 0x4000},
    };
    for (auto& c : cases) {
        big[0] = c.b0;
        big[1] = c.b1;
        EXPECT_EQ(imageEntryLength(big.data(), big.size(), 0), c.expected) << int(c.b0) << " " << int(c.b1);
    }
    uint8_t shortImage[] = {0x00, 0x09, 1, 2}; // 9 does not fit: taken as 0x0900
    EXPECT_EQ(imageEntryLength(shortImage, sizeof shortImage, 0), 0x0900u);
}

// Given an image of three entries of which the system refuses the second,
// the write stops there, still sends the end mark and reports failure.
TEST_F(ConfigTransferTest, WriteStopsAtARefusedEntryAndStillSendsTheEndMark)
{
    std::vector<uint8_t> image;
    for (int32_t k : {1, 2, 1}) {
        ParameterRecord r = ownedRecord({k, 100 + k});
        auto e = encoded(r);
        freeLists(r);
        image.push_back(0);
        image.push_back(static_cast<uint8_t>(e.size()));
        image.insert(image.end(), e.begin(), e.end());
    }
    client.writeStatus = {0, -8};
    transfer.startWrite(image.data(), image.size());
    finish();
    EXPECT_EQ(cb.outcome, "write failed");
    ASSERT_EQ(client.sent.size(), 3u);
    EXPECT_EQ(client.sent[0].integers, (std::vector<int32_t>{1, 101}));
    EXPECT_EQ(client.sent[1].integers, (std::vector<int32_t>{2, 102}));
    EXPECT_FALSE(client.sent[2].withReply);
    EXPECT_EQ(client.sent[2].service, ConfigTransfer::kWriteService);
    EXPECT_EQ(client.sent[2].integers, (std::vector<int32_t>{0, 0}));

    // All accepted: every entry in order, then the end mark, success.
    cb.done.reset();
    client.sent.clear();
    transfer.startWrite(image.data(), image.size());
    finish();
    EXPECT_EQ(cb.outcome, "write done");
    EXPECT_EQ(client.sent.size(), 4u);
}

TEST_F(ConfigTransferTest, TinyImagesSendNoEntry)
{
    uint8_t one = 0x05;
    transfer.startWrite(&one, 1);
    finish();
    EXPECT_EQ(cb.outcome, "write done");
    ASSERT_EQ(client.sent.size(), 1u); // the end mark only
    EXPECT_FALSE(client.sent[0].withReply);

    cb.done.reset();
    client.sent.clear();
    transfer.startWrite(nullptr, 0);
    finish();
    EXPECT_EQ(cb.outcome, "write done");
    EXPECT_TRUE(client.sent.empty());
}

TEST_F(ConfigTransferTest, UnusableLengthFailsTheWriteWithoutMoving)
{
    uint8_t image[] = {0x00, 0x00, 0x02, 0x00}; // N = 0
    transfer.startWrite(image, sizeof image);
    finish();
    EXPECT_EQ(cb.outcome, "write failed");
    ASSERT_EQ(client.sent.size(), 1u);
    EXPECT_FALSE(client.sent[0].withReply);
}

// Given the synchronous entry points, the read and the write run on the
// caller's thread: the callback has been called when they return, and the
// image read goes back out entry by entry, then the end mark.
TEST_F(ConfigTransferTest, RunReadAndRunWriteEndBeforeTheyReturn)
{
    client.readReplies = {ownedRecord({1, 7, 3, 4}), ownedRecord({2, 9}), ownedRecord({0, 0})};
    ASSERT_TRUE(transfer.runRead());
    EXPECT_EQ(cb.outcome, "image read");
    EXPECT_EQ(transfer.state(), ConfigTransfer::State::Idle);

    const std::vector<uint8_t> image = cb.image;
    client.sent.clear();
    ASSERT_TRUE(transfer.runWrite(image.data(), image.size()));
    EXPECT_EQ(cb.outcome, "write done");
    ASSERT_EQ(client.sent.size(), 3u);
    EXPECT_EQ(client.sent[0].integers, (std::vector<int32_t>{1, 7, 3, 4}));
    EXPECT_EQ(client.sent[1].integers, (std::vector<int32_t>{2, 9}));
    EXPECT_FALSE(client.sent[2].withReply); // the end mark
}
