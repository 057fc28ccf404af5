// The stack on its own thread (one pass each time a 3 ms wait on the stop
// signal times out) with callers on other threads, its stop and abort, against a driver that
// plays the system: it assigns our address and serves transfers as node 1.
// Runs on the real clock; the exchanges take milliseconds.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fieldbus/parameter_record.h"
#include "fieldbus/bus_master.h"
#include "platform/byte_reader.h"
#include "fieldbus/driver_adapter.h"
#include "fieldbus/scheduler.h"
#include "fieldbus/service_requests.h"
#include "fieldbus/soft_timers.h"
#include "fieldbus/stack.h"
#include "fieldbus/transfer_telegram.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/thread.h"

namespace orb::fieldbus {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSerial = 99031337;
constexpr uint16_t kOwn = 5;
constexpr uint16_t kServer = 1;
constexpr uint16_t kSilentNode = 7;
constexpr uint16_t kService = 302;

// A serving node on the far side of the driver. Each answer is the request's
// integers plus one and its first string three times over, so answers of
// several segments occur; every third request is first answered busy.
class ServingPeer : public BusDriver {
public:
    ServingPeer() { offerAddress(); }

    // The system's address assignment for our node (again after a restart).
    void offerAddress()
    {
        std::lock_guard<std::mutex> guard(lock_);
        incoming_.push_back({0x00, BusAddress::Unaddressed, 0x00, 0x01, 0x81, 0x00, 0x01, 0x00, 0x01,
                             static_cast<uint8_t>(kSerial >> 24), static_cast<uint8_t>(kSerial >> 16),
                             static_cast<uint8_t>(kSerial >> 8), static_cast<uint8_t>(kSerial), 0x00, kOwn});
    }

    int16_t open() override { return 1; }
    int16_t close() override { return 1; }
    int16_t write(const uint8_t* bytes, uint16_t length) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        ByteReader in(bytes, length);
        uint16_t destination = in.u16be();
        in.u16be();
        TransferHeader h;
        if (in.ok() && readTransferHeader(bytes + 4, length - 4, h)) {
            if (destination == kServer)
                serve(h, bytes + 4 + kTransferHeader);
            else if (destination == kSilentNode)
                silentAsked_.set();
        }
        return 1;
    }
    int16_t read(uint8_t* buffer, uint16_t capacity) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (incoming_.empty())
            return 0;
        Bytes t = std::move(incoming_.front());
        incoming_.pop_front();
        if (t.size() > capacity)
            return 0;
        std::memcpy(buffer, t.data(), t.size());
        return static_cast<int16_t>(t.size());
    }
    int16_t writeStatus(int16_t) override { return TransmitStatus::Sent; }
    int16_t control(uint16_t, uint16_t) override { return 0; }
    int16_t queryInfo(uint32_t*) override { return 0; }
    bool connectionLost() const override { return lost.load(); }

    int unconfirmedServed()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return unconfirmed_;
    }
    platform::ManualResetEvent silentAsked_;
    std::atomic<bool> lost{false};

private:
    void send(uint8_t flags, uint8_t segment, const uint8_t* data, int n)
    {
        Bytes t = {0x00, kOwn, 0x00, kServer, static_cast<uint8_t>(CommandClass::TransferAnswer | flags),
                   kService >> 8, kService & 0xFF, static_cast<uint8_t>(number_ >> 8),
                   static_cast<uint8_t>(number_), segment, static_cast<uint8_t>(n)};
        t.resize(11 + static_cast<size_t>(n));
        if (n > 0)
            std::memcpy(t.data() + 11, data, static_cast<size_t>(n));
        incoming_.push_back(std::move(t));
    }

    void sendAnswerSegment(int segment)
    {
        int total = static_cast<int>(answer_.size());
        int from = (segment - 1) * kSegmentData;
        bool last = segment == segmentCount(total);
        int n = last ? total % kSegmentData : kSegmentData;
        uint8_t flags = TransferFlag::Answer | (last ? TransferFlag::Last | TransferFlag::End : 0);
        send(flags, static_cast<uint8_t>(segment), answer_.data() + from, n);
    }

    void prepareAnswer()
    {
        ParameterRecord request;
        int length = request_.size() >= 2 ? (request_[0] << 8 | request_[1]) : 0;
        ASSERT_EQ(decode(request, request_.data() + 2, length), 1);
        std::vector<int32_t> integers(request.integers, request.integers + request.integerCount);
        for (int32_t& v : integers)
            ++v;
        std::string text = request.stringCount ? request.strings[0] : "";
        text = text + text + text;
        char* table[1] = {text.data()};
        freeLists(request);
        ParameterRecord reply;
        reply.integers = integers.data();
        reply.integerCount = static_cast<int32_t>(integers.size());
        reply.strings = table;
        reply.stringCount = 1;
        uint8_t* encoded = nullptr;
        int encodedLength = encode(reply, &encoded);
        ASSERT_GT(encodedLength, 0);
        answer_.assign(2, 0);
        answer_[0] = static_cast<uint8_t>(encodedLength >> 8);
        answer_[1] = static_cast<uint8_t>(encodedLength);
        answer_.insert(answer_.end(), encoded, encoded + encodedLength);
        std::free(encoded);
    }

    void serve(const TransferHeader& h, const uint8_t* data)
    {
        if (h.has(TransferFlag::End))
            return;
        bool unconfirmed = h.has(TransferFlag::Unconfirmed);
        bool poll = !unconfirmed && h.has(TransferFlag::Answer) && !h.has(TransferFlag::Last) && h.length == 0;
        if (poll) {
            if (busyPending_) {
                busyPending_ = false;
                send(0, static_cast<uint8_t>(h.segment), nullptr, 0);
            } else {
                sendAnswerSegment(h.segment);
            }
            return;
        }
        if (h.segment == 1) {
            request_.clear();
            if (!unconfirmed)
                number_ = static_cast<uint16_t>(number_ % 65535 + 1);
        }
        request_.insert(request_.end(), data, data + h.length);
        if (!h.has(TransferFlag::Last)) {
            if (!unconfirmed)
                send(0, h.segment, nullptr, 0);
            return;
        }
        if (unconfirmed) {
            ++unconfirmed_;
            return;
        }
        prepareAnswer();
        if (++served_ % 3 == 0) {
            busyPending_ = true;
            send(0, h.segment, nullptr, 0); // busy: the requester polls for segment 1
        } else {
            sendAnswerSegment(1);
        }
    }

    std::mutex lock_;
    std::deque<Bytes> incoming_;
    Bytes request_;
    Bytes answer_;
    uint16_t number_ = 0;
    int served_ = 0;
    int unconfirmed_ = 0;
    bool busyPending_ = false;
};

TEST(StackThreads, CallersOnSeveralThreadsGetTheirOwnAnswersAndShutdownWakesTheLast)
{
    ServingPeer peer;
    Stack stack;
    ASSERT_TRUE(stack.start(&peer, kSerial));

    constexpr int kWorkers = 3;
    constexpr int kRequestsEach = 8;
    std::atomic<int> wrong{0};
    std::atomic<int> unconfirmedSent{0};
    std::vector<std::unique_ptr<platform::Thread>> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.push_back(std::make_unique<platform::Thread>());
        workers.back()->start([w, &stack, &wrong, &unconfirmedSent] {
            for (int tries = 0; !isStackReady(stack) && tries < 2000; ++tries)
                platform::sleepMs(5);
            for (int i = 0; i < kRequestsEach; ++i) {
                int32_t value = w * 1000 + i;
                std::string text(static_cast<size_t>((i * 37 + w * 11) % 150), static_cast<char>('a' + w));
                char* table[1] = {text.data()};
                ParameterRecord request;
                request.object = kServer;
                request.service = kService;
                request.integers = &value;
                request.integerCount = 1;
                request.strings = table;
                request.stringCount = 1;
                if (i == kRequestsEach - 1 && w == 0) {
                    unconfirmedSent += requestWithoutReply(stack, request, kServiceTimeoutMs);
                    continue;
                }
                ParameterRecord reply;
                int result = requestWithReply(stack, request, reply, kServiceTimeoutMs);
                bool ok = result == 1 && reply.status == 0 && reply.integerCount == 1
                    && reply.integers[0] == value + 1 && reply.stringCount == 1
                    && reply.strings[0] == text + text + text;
                if (!ok)
                    ++wrong;
                if (result == 1)
                    releaseReply(reply);
            }
        });
    }
    for (auto& worker : workers)
        worker->join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(unconfirmedSent.load(), 1);
    EXPECT_EQ(peer.unconfirmedServed(), 1);

    // A caller waiting on a node that never answers is woken by the shutdown.
    ParameterRecord silentReply;
    std::atomic<int> silentResult{-1};
    platform::Thread silent;
    silent.start([&stack, &silentReply, &silentResult] {
        ParameterRecord request;
        request.object = kSilentNode;
        request.service = kService;
        silentResult = requestWithReply(stack, request, silentReply, kServiceTimeoutMs);
    });
    ASSERT_TRUE(peer.silentAsked_.wait(10000));
    stack.stop();
    EXPECT_FALSE(stack.running());
    silent.join();
    EXPECT_EQ(silentResult.load(), 0);
    EXPECT_EQ(silentReply.status, ReplyStatus::ShutDown);
    EXPECT_FALSE(isStackReady(stack));
    setPublishHook(stack, nullptr);
    clearPublishedBusMaster(stack);
}

// Waits (in real time) until the stack has its bus address.
bool becameReady(Stack& stack)
{
    for (int tries = 0; !isStackReady(stack) && tries < 2000; ++tries)
        platform::sleepMs(5);
    return isStackReady(stack);
}

// A request to the node that never answers, on a thread of its own.
struct SilentCaller {
    ParameterRecord reply;
    std::atomic<int> result{-1};
    platform::Thread thread;
    void start(Stack& stack)
    {
        thread.start([this, &stack] {
            ParameterRecord request;
            request.object = kSilentNode;
            request.service = kService;
            result = requestWithReply(stack, request, reply, kServiceTimeoutMs);
        });
    }
};

// Given the line gone under the stack, the request waiting on it fails at
// once with its own status (not the 30 s time-out, not "no answer"), and so
// does every later one, until the next start.
TEST(StackThreads, LostLineFailsWaitingAndLaterRequestsAtOnce)
{
    ServingPeer peer;
    Stack stack;
    ASSERT_TRUE(stack.start(&peer, kSerial));
    ASSERT_TRUE(becameReady(stack));
    SilentCaller waiting;
    waiting.start(stack);
    ASSERT_TRUE(peer.silentAsked_.wait(10000));
    peer.lost = true;
    waiting.thread.join(); // a 30 s wait would fail the test's time limit
    EXPECT_EQ(waiting.result.load(), 0);
    EXPECT_EQ(waiting.reply.status, ReplyStatus::ConnectionLost);
    EXPECT_TRUE(isConnectionLost(stack));

    ParameterRecord request;
    request.object = kServer;
    request.service = kService;
    ParameterRecord reply;
    EXPECT_EQ(requestWithReply(stack, request, reply, kServiceTimeoutMs), 0);
    EXPECT_EQ(reply.status, ReplyStatus::ConnectionLost);
    EXPECT_EQ(requestWithoutReply(stack, request, kServiceTimeoutMs), 0);
    stack.stop();
    EXPECT_EQ(requestWithReply(stack, request, reply, kServiceTimeoutMs), 0);
    EXPECT_EQ(reply.status, ReplyStatus::ConnectionLost);

    peer.lost = false;
    peer.offerAddress();
    ASSERT_TRUE(stack.start(&peer, kSerial));
    ASSERT_TRUE(becameReady(stack));
    EXPECT_FALSE(isConnectionLost(stack));
    stack.stop();
    EXPECT_EQ(requestWithReply(stack, request, reply, kServiceTimeoutMs), 0);
    EXPECT_EQ(reply.status, ReplyStatus::ShutDown);
}

// A driver whose every exchange blocks until the stack's abort event is set,
// as the link channel's does against a system that never answers. Without
// the stop cutting the exchange the test would hang.
class StuckDriver : public BusDriver {
public:
    explicit StuckDriver(platform::ManualResetEvent& abort) : abort_(abort) {}
    int16_t open() override { return stuck(1); }
    int16_t close() override { return stuck(1); }
    int16_t write(const uint8_t*, uint16_t) override { return stuck(-1); }
    int16_t read(uint8_t*, uint16_t) override { return stuck(0); }
    int16_t writeStatus(int16_t) override { return TransmitStatus::Failed; }
    int16_t control(uint16_t, uint16_t) override { return stuck(-1); }
    int16_t queryInfo(uint32_t*) override { return 0; }
    platform::ManualResetEvent entered;

private:
    int16_t stuck(int16_t result)
    {
        entered.set();
        abort_.wait(platform::kInfinite);
        return result;
    }
    platform::ManualResetEvent& abort_;
};

// Given the stack's thread inside an exchange that would never end, stop()
// (after a short grace) and abort() end it, stop() returns only once the
// thread has ended, and a waiting request is woken.
TEST(StackThreads, StopAndAbortEndAnExchangeInProgress)
{
    for (const bool viaAbort : {false, true}) {
        SCOPED_TRACE(viaAbort ? "abort, then stop" : "stop");
        Stack stack;
        StuckDriver driver(stack.abortEvent());
        ASSERT_TRUE(stack.start(&driver, kSerial));
        ASSERT_TRUE(driver.entered.wait(10000));
        if (viaAbort) {
            stack.abort();
            stack.abort(); // twice is harmless
        }
        stack.stop();
        EXPECT_FALSE(stack.running());
        EXPECT_FALSE(stack.abortEvent().isSet()); // spent: the next start runs
        stack.stop(); // again: nothing to do
    }
}

// Given an abort while a caller waits for an answer, the caller is woken,
// and the stack can be started again after the stop.
TEST(StackThreads, AbortWakesAWaitingRequest)
{
    ServingPeer peer;
    Stack stack;
    ASSERT_TRUE(stack.start(&peer, kSerial));
    ASSERT_TRUE(becameReady(stack));
    SilentCaller waiting;
    waiting.start(stack);
    ASSERT_TRUE(peer.silentAsked_.wait(10000));
    stack.abort();
    waiting.thread.join();
    EXPECT_EQ(waiting.result.load(), 0);
    EXPECT_EQ(waiting.reply.status, ReplyStatus::ShutDown);
    stack.stop();

    peer.offerAddress();
    ASSERT_TRUE(stack.start(&peer, kSerial));
    EXPECT_TRUE(becameReady(stack));
    stack.stop();
}

} // namespace
} // namespace orb::fieldbus
