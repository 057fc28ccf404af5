// Blocking service requests: callers on their own threads, the test thread
// plays the stack's thread (it runs the passes) on a manual virtual clock,
// and the serving node at address 1 is scripted on a fake bus driver.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fieldbus/parameter_record.h"
#include "fieldbus/bus_master.h"
#include "fieldbus/driver_adapter.h"
#include "fieldbus/scheduler.h"
#include "fieldbus/service_requests.h"
#include "fieldbus/soft_timers.h"
#include "fieldbus/stack.h"
#include "fieldbus/transfer_telegram.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/thread.h"
#include "support/fake_bus_driver.h"

namespace orb::fieldbus {
namespace {

using platform::VirtualClock;
using test::Bytes;

// Must match the serial inside SetUp's addressing telegram, which is what gives this node the
// address kOwn.
constexpr uint32_t kSerial = 99000777;
constexpr uint16_t kOwn = 5;
constexpr uint16_t kServer = 1;
constexpr uint16_t kService = 302;
// A transfer answer flagged last, answer and end, the shape of the serving node's final reply in
// these tests.
constexpr uint8_t kFinalAnswer = CommandClass::TransferAnswer | TransferFlag::Last | TransferFlag::Answer
    | TransferFlag::End;

// Places the addresses at indices 1 and 3, then the command, then the service high byte before
// low, then three fixed bytes, the data length at index 10 and the data from index 11. Two error
// bytes therefore make a 13-byte telegram.
Bytes answerTelegram(uint8_t command, const Bytes& data)
{
    Bytes t = {0x00, kOwn, 0x00, kServer, command, kService >> 8, kService & 0xFF, 0x00, 0x03, 0x01,
               static_cast<uint8_t>(data.size())};
    t.resize(11 + data.size());
    if (!data.empty())
        std::memcpy(t.data() + 11, data.data(), data.size());
    return t;
}

// Transferred bytes of a record holding the single integer `value`.
Bytes integerAnswer(int32_t value)
{
    ParameterRecord record;
    record.integers = &value;
    record.integerCount = 1;
    uint8_t* encoded = nullptr;
    int length = encode(record, &encoded);
    // Prefixes the encoded record with its length as two big-endian bytes, and the encode buffer
    // is released with std::free once copied.
    Bytes out(static_cast<size_t>(length) + 2);
    out[0] = static_cast<uint8_t>(length >> 8);
    out[1] = static_cast<uint8_t>(length);
    std::memcpy(out.data() + 2, encoded, static_cast<size_t>(length));
    std::free(encoded);
    return out;
}

// One application thread blocked in a request.
struct Caller {
    platform::Thread thread;
    platform::ManualResetEvent done;
    ParameterRecord reply;
    int result = -1;
    std::string text; // request payload, kept alive for the call
    char* table[1] = {nullptr};

    void start(Stack& stack, uint32_t timeoutMs, bool withReply = true, size_t textLength = 3)
    {
        // With status and object preset, a test can tell from the reply whether the stack wrote it
        // at all. The no-slot and timeout cases expect them unchanged.
        reply.status = 555; // a sentinel no stack code uses
        reply.object = 55;
        text.assign(textLength, 'q');
        // The request's only string points into text, which lives in the Caller, so the Caller
        // must outlive its thread; finish joins it.
        table[0] = text.data();
        thread.start([this, &stack, timeoutMs, withReply] {
            ParameterRecord request;
            request.object = kServer;
            request.service = kService;
            request.strings = table;
            request.stringCount = 1;
            result = withReply ? requestWithReply(stack, request, reply, timeoutMs)
                               : requestWithoutReply(stack, request, timeoutMs);
            done.set();
        });
    }
    void finish()
    {
        done.wait(platform::kInfinite);
        thread.join();
    }
};

class ServiceRequests : public ::testing::Test {
protected:
    Stack stack;
    void SetUp() override
    {
        ASSERT_EQ(registerDriver(stack, &driver), 0);
        clearPublishedBusMaster(stack);
        setPublishHook(stack, publishBusMaster);
        initBusMaster(stack, 65537, kSerial, 1);
        startNodeLayer(stack);
        startTimers(stack);
        initRequestSlots(stack); // this thread is the stack's thread from here on
        EXPECT_FALSE(isStackReady(stack));
        // Carries kSerial big-endian at indices 9 to 12 and kOwn last. Three passes take it in and
        // make the stack ready.
        driver.queueTelegram({0x00, BusAddress::Unaddressed, 0x00, 0x01, 0x81, 0x00, 0x01, 0x00, 0x01,
                              static_cast<uint8_t>(kSerial >> 24), static_cast<uint8_t>(kSerial >> 16),
                              static_cast<uint8_t>(kSerial >> 8), static_cast<uint8_t>(kSerial), 0x00, kOwn});
        passes(3);
        EXPECT_TRUE(isStackReady(stack));
        driver.clearRecords();
    }

    void TearDown() override
    {
        // Wakes any caller still blocked before the node layer stops, so no caller thread is left
        // waiting.
        failPendingRequests(stack);
        stopNodeLayer(stack);
        EXPECT_FALSE(isStackReady(stack));
        stopTimers(stack);
        unregisterDriver(stack);
        setPublishHook(stack, nullptr);
        clearPublishedBusMaster(stack);
    }

    void passes(int n)
    {
        for (int i = 0; i < n; ++i)
            runPass(stack);
    }

    // Lets n callers reach their wait for the reply, then sends their requests.
    void sendRequests(int n)
    {
        // Passes run only once n callers sit in a timed wait on the virtual clock; run any
        // earlier, they could find no request to move.
        ASSERT_TRUE(VirtualClock::awaitTimedWaiters(n));
        passes(2); // the slot mover queues, the manager starts the transfer
    }

    test::FakeBusDriver driver;
    // In manual mode, time moves only through VirtualClock::advance, so no request times out while
    // the test is waiting on threads.
    platform::ScopedVirtualClock clock{VirtualClock::Mode::Manual};
};

TEST_F(ServiceRequests, ReplyCarriesTheNodesAnswerOrItsError)
{
    struct Case {
        const char* name;
        Bytes answer;
        int16_t status;
        int32_t integerCount;
    };
    const Case cases[] = {
        {"answer with data", answerTelegram(kFinalAnswer, integerAnswer(42)), 0, 1},
        {"node error -8", answerTelegram(kFinalAnswer | TransferFlag::Error, {0xFF, 0xF8}), -8, 0},
        {"node without free slot", answerTelegram(kFinalAnswer | TransferFlag::Error, {0xFF, 0xFD}), -3, 0},
    };
    // Request ids count up per request on this stack, so the three cases expect 1, 2 and 3.
    uint32_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Caller caller;
        caller.start(stack, kServiceTimeoutMs);
        sendRequests(1);
        ASSERT_EQ(driver.written().size(), 1u);
        EXPECT_EQ(driver.lastWritten()[1], kServer);
        driver.queueTelegram(c.answer);
        passes(2);
        caller.finish();
        ++id;
        EXPECT_EQ(caller.result, 1);
        EXPECT_EQ(caller.reply.status, c.status);
        EXPECT_EQ(caller.reply.requestId, id);
        EXPECT_EQ(caller.reply.object, kServer);
        EXPECT_EQ(caller.reply.service, kService);
        ASSERT_EQ(caller.reply.integerCount, c.integerCount);
        if (c.integerCount) {
            EXPECT_EQ(caller.reply.integers[0], 42);
        }
        releaseReply(caller.reply);
        driver.clearRecords();
    }
}

TEST_F(ServiceRequests, SixthCallerFindsNoSlotAndShutdownWakesTheOthersWithMinus22)
{
    Caller callers[6];
    platform::ManualResetEvent* dones[6];
    for (int i = 0; i < 6; ++i) {
        callers[i].start(stack, kServiceTimeoutMs);
        dones[i] = &callers[i].done;
    }
    // Five callers occupy the slots, and the one that finds none returns 0 at once. Which thread
    // that is depends on scheduling, so the test waits for whichever finishes first.
    int first = platform::waitAny(dones, 6, platform::kInfinite);
    ASSERT_GE(first, 0);
    EXPECT_EQ(callers[first].result, 0);
    EXPECT_EQ(callers[first].reply.status, 555); // untouched: nothing was sent for it
    sendRequests(5);
    // Five requests are queued, but only one transfer has gone out on the bus.
    EXPECT_EQ(driver.written().size(), 1u); // one transfer at a time

    // Every pending caller wakes with result 0 and status ShutDown, while the first caller's reply
    // keeps its sentinel.
    failPendingRequests(stack);
    for (int i = 0; i < 6; ++i) {
        callers[i].finish();
        EXPECT_EQ(callers[i].result, 0);
        if (i != first) {
            EXPECT_EQ(callers[i].reply.status, ReplyStatus::ShutDown);
        }
    }
}

TEST_F(ServiceRequests, ReplyAfterTheTimeOutIsDiscardedWithoutTouchingTheCaller)
{
    Caller late;
    late.start(stack, 1000);
    sendRequests(1);
    ASSERT_EQ(driver.written().size(), 1u);
    // Reaching the 1000 ms timeout releases the caller with result 0 before any answer has
    // arrived.
    VirtualClock::advance(1000);
    late.finish();
    EXPECT_EQ(late.result, 0);

    driver.queueTelegram(answerTelegram(kFinalAnswer, integerAnswer(42)));
    passes(3);
    // The late answer is dropped, so the reply's sentinels and integer count stay as the caller
    // left them.
    EXPECT_EQ(late.reply.status, 555);
    EXPECT_EQ(late.reply.object, 55);
    EXPECT_EQ(late.reply.integerCount, 0);

    // The stack goes on serving the next caller.
    driver.clearRecords();
    Caller next;
    next.start(stack, kServiceTimeoutMs);
    sendRequests(1);
    ASSERT_EQ(driver.written().size(), 1u);
    driver.queueTelegram(answerTelegram(kFinalAnswer | TransferFlag::Error, {0xFF, 0xF8}));
    passes(2);
    next.finish();
    EXPECT_EQ(next.result, 1);
    EXPECT_EQ(next.reply.status, -8);
    // The timed-out request used id 1, so the next request gets 2.
    EXPECT_EQ(next.reply.requestId, 2u);
}

TEST_F(ServiceRequests, RequestOnTheStacksOwnThreadIsRefusedWithoutSending)
{
    ParameterRecord request;
    request.object = kServer;
    request.service = kService;
    ParameterRecord reply;
    // On the stack's own thread both calls return 0 without queuing anything, since blocking here
    // would stall the very passes that send the request. The three passes confirm that nothing is
    // written.
    EXPECT_EQ(requestWithReply(stack, request, reply, kServiceTimeoutMs), 0);
    EXPECT_EQ(requestWithoutReply(stack, request, kServiceTimeoutMs), 0);
    passes(3);
    EXPECT_TRUE(driver.written().empty());
}

TEST_F(ServiceRequests, RequestWithoutReplyReturnsOnceItsLastSegmentHasLeft)
{
    Caller caller;
    // 200 characters take two segments, and four further passes let both leave before the call
    // returns 1.
    caller.start(stack, kServiceTimeoutMs, false, 200); // two segments
    sendRequests(1);
    passes(4);
    caller.finish();
    EXPECT_EQ(caller.result, 1);
    auto written = driver.written();
    ASSERT_EQ(written.size(), 2u);
    // Each segment goes out as an unconfirmed transfer.
    for (const Bytes& t : written)
        EXPECT_EQ(t[4] & (CommandClass::Mask | TransferFlag::Unconfirmed),
                  CommandClass::TransferUnconfirmed | TransferFlag::Unconfirmed);
}

TEST_F(ServiceRequests, RequestThatCannotBeSentIsNotQueued)
{
    // Beyond the largest encoding; then encodable, but more than the 255
    // segments that one-byte segment numbers can count.
    for (size_t textLength : {size_t{40000}, size_t{32700}}) {
        SCOPED_TRACE(textLength);
        Caller caller;
        caller.start(stack, kServiceTimeoutMs, true, textLength);
        sendRequests(1);
        caller.finish();
        EXPECT_EQ(caller.result, 0);
        EXPECT_EQ(caller.reply.status, ReplyStatus::NotQueued);
        EXPECT_TRUE(driver.written().empty());
    }
}

} // namespace
} // namespace orb::fieldbus
