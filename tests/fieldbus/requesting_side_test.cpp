// The requesting side, driven through the whole stack on a fake bus driver:
// our node (address 5) queues requests for a serving node at address 1,
// whose answers the test scripts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fieldbus/parameter_record.h"
#include "fieldbus/bus_master.h"
#include "fieldbus/driver_adapter.h"
#include "fieldbus/requesting_side.h"
#include "fieldbus/scheduler.h"
#include "fieldbus/soft_timers.h"
#include "fieldbus/stack.h"
#include "platform/clock.h"
#include "support/fake_bus_driver.h"
#include "support/transfer_telegrams.h"

namespace orb::fieldbus {
namespace {

using test::Bytes;

// The serial the bus master is set up with; the setup telegram carries it so that the stack gives
// our node the address kOwn.
constexpr uint32_t kSerial = 99054321;
constexpr uint16_t kOwn = 5;
constexpr uint16_t kServer = 1;
constexpr uint16_t kService = 302;

constexpr uint8_t kAnswerClass = CommandClass::TransferAnswer;
constexpr uint8_t kLast = TransferFlag::Last;
constexpr uint8_t kAnswer = TransferFlag::Answer;
constexpr uint8_t kEnd = TransferFlag::End;
constexpr uint8_t kError = TransferFlag::Error;
// kEndTelegram closes a transfer from our side; kPoll asks the server for a further answer
// segment.
constexpr uint8_t kEndTelegram = CommandClass::TransferUnconfirmed | TransferFlag::End;
constexpr uint8_t kPoll = CommandClass::TransferConfirmed | TransferFlag::Answer;

using Sent = test::TransferTelegram;
using test::transferred;

// Every telegram our node writes must name kOwn as its source.
Sent parse(const Bytes& t)
{
    Sent s = test::parseTransferTelegram(t);
    EXPECT_EQ(s.source, kOwn);
    return s;
}

// Builds a transfer telegram addressed to our node, by default from the server and for kService.
Bytes answerTelegram(uint8_t command, uint16_t number, uint8_t segment, const Bytes& data,
                     uint16_t source = kServer, uint16_t service = kService)
{
    return test::transferTelegram(kOwn, source, command, service, number, segment, data);
}

// Keeps copies of what the answer listener saw, strings included, so tests can check them after
// the passes have run.
struct Answered {
    uint32_t requestId;
    int16_t object;
    int16_t service;
    int16_t status;
    std::vector<std::string> strings;
    int32_t integerCount;
};
// Free-function listeners receive no test object, so results are collected here and cleared by
// SetUp and by the looping tests.
std::vector<Answered> answered;

void answerListener(Stack&, StackEvent& event)
{
    if (event.code != EventCode::AnswerReady)
        return;
    // For AnswerReady, the event's param is the completed ParameterRecord.
    auto* r = reinterpret_cast<ParameterRecord*>(event.param);
    Answered a{r->requestId, r->object, r->service, r->status, {}, r->integerCount};
    for (int i = 0; i < r->stringCount; ++i)
        a.strings.emplace_back(r->strings[i]);
    answered.push_back(a);
    consumeEvent(event);
}

// A record whose encoding is exactly 300 bytes: flags, count, 296 characters, NUL.
struct Record300 {
    std::string text = std::string(296, 'r');
    // text is declared before table, so text.data() is valid when table is initialised.
    char* table[1] = {text.data()};
    ParameterRecord record;
    Record300()
    {
        record.object = kServer;
        record.service = kService;
        record.strings = table;
        record.stringCount = 1;
    }
};

class RequestingSide : public ::testing::Test {
protected:
    Stack stack;
    void SetUp() override
    {
        answered.clear();
        ASSERT_EQ(registerDriver(stack, &driver), 0);
        initBusMaster(stack, 65537, kSerial, 1);
        startNodeLayer(stack);
        startTimers(stack);
        // The queued telegram carries kSerial with its most significant byte first, followed by
        // kOwn. Three passes read it, and the bus master gives our node that address, which the
        // assert below checks.
        driver.queueTelegram({0x00, BusAddress::Unaddressed, 0x00, 0x01, 0x81, 0x00, 0x01, 0x00, 0x01,
                              static_cast<uint8_t>(kSerial >> 24), static_cast<uint8_t>(kSerial >> 16),
                              static_cast<uint8_t>(kSerial >> 8), static_cast<uint8_t>(kSerial), 0x00, kOwn});
        for (int i = 0; i < 3; ++i)
            runPass(stack);
        ASSERT_EQ(busMaster(stack).nodes[0].ownAddress, kOwn);
        addListener(stack, answerListener);
    }

    void TearDown() override
    {
        stopNodeLayer(stack);
        stopTimers(stack);
        unregisterDriver(stack);
    }

    // Runs n passes and returns the telegrams our node wrote meanwhile.
    std::vector<Sent> step(int n = 1)
    {
        // Clearing first makes the result only this step's writes.
        driver.clearRecords();
        for (int i = 0; i < n; ++i)
            runPass(stack);
        std::vector<Sent> out;
        for (const Bytes& t : driver.written())
            out.push_back(parse(t));
        return out;
    }

    // Delivers the server's answer and returns what our node sent next.
    std::vector<Sent> reply(const Bytes& telegram, int passes = 2)
    {
        // The answer is queued in the fake driver and read during the following passes.
        driver.queueTelegram(telegram);
        return step(passes);
    }

    // Queues a record with no lists and returns the request id, which is 0 when the queue refuses
    // the request.
    uint32_t queueEmpty(int16_t object = kServer, int32_t priority = 2, bool withReply = true)
    {
        ParameterRecord record;
        record.object = object;
        record.service = kService;
        return queueRequest(stack, priority, withReply, record);
    }

    test::FakeBusDriver driver;
    // Manual mode, so tests move time forward with addTicks instead of waiting.
    platform::ScopedVirtualClock clock{platform::VirtualClock::Mode::Manual};
};

TEST_F(RequestingSide, FirstRequestGetsId1AndAnEmptyRecordGoesAsOneEmptyLastSegment)
{
    // Ids start at 1 and count up per request. An empty record still travels as one segment with
    // Last and Answer set, and with transfer number 0 because the server has not yet replied with
    // one.
    EXPECT_EQ(queueEmpty(), 1u);
    auto sent = step();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].destination, kServer);
    EXPECT_EQ(sent[0].command, CommandClass::TransferConfirmed | kLast | kAnswer);
    EXPECT_EQ(sent[0].service, kService);
    EXPECT_EQ(sent[0].transferNumber, 0);
    EXPECT_EQ(sent[0].segment, 1);
    EXPECT_TRUE(sent[0].data.empty());
    EXPECT_EQ(queueEmpty(), 2u);
}

TEST_F(RequestingSide, ThreeHundredBytesTravelAsSegmentsOf128_128_46BothWays)
{
    Record300 request;
    // transferred() gives 302 bytes for this record (the last slice is 46), so the request splits
    // into 128, 128 and 46.
    Bytes all = transferred(request.record);
    uint32_t id = queueRequest(stack, 2, true, request.record);

    auto s1 = step();
    ASSERT_EQ(s1.size(), 1u);
    EXPECT_EQ(s1[0].command, CommandClass::TransferConfirmed);
    EXPECT_EQ(s1[0].data, Bytes(all.begin(), all.begin() + 128));
    // The server's acknowledgement of segment 1 carries transfer number 77, which our node uses
    // from segment 2 on.
    auto s2 = reply(answerTelegram(kAnswerClass, 77, 1, {}));
    ASSERT_EQ(s2.size(), 1u);
    EXPECT_EQ(s2[0].command, CommandClass::TransferConfirmed);
    EXPECT_EQ(s2[0].transferNumber, 77);
    EXPECT_EQ(s2[0].segment, 2);
    EXPECT_EQ(s2[0].data, Bytes(all.begin() + 128, all.begin() + 256));
    auto s3 = reply(answerTelegram(kAnswerClass, 77, 2, {}));
    ASSERT_EQ(s3.size(), 1u);
    // Only the final segment carries Last and Answer, asking the server to answer.
    EXPECT_EQ(s3[0].command, CommandClass::TransferConfirmed | kLast | kAnswer);
    EXPECT_EQ(s3[0].transferNumber, 77);
    EXPECT_EQ(s3[0].segment, 3);
    EXPECT_EQ(s3[0].data, Bytes(all.begin() + 256, all.end()));

    // The server answers with the same 300 bytes; we poll for segments 2 and 3.
    auto p2 = reply(answerTelegram(kAnswerClass | kAnswer, 77, 1, Bytes(all.begin(), all.begin() + 128)));
    ASSERT_EQ(p2.size(), 1u);
    EXPECT_EQ(p2[0].command, kPoll);
    EXPECT_EQ(p2[0].transferNumber, 77);
    EXPECT_EQ(p2[0].segment, 2);
    auto p3 = reply(answerTelegram(kAnswerClass | kAnswer, 77, 2, Bytes(all.begin() + 128, all.begin() + 256)));
    ASSERT_EQ(p3.size(), 1u);
    EXPECT_EQ(p3[0].segment, 3);
    // The server's final segment carries Last and End; with End set, our node sends no end
    // telegram and posts the decoded answer.
    auto after = reply(answerTelegram(kAnswerClass | kAnswer | kLast | kEnd, 77, 3, Bytes(all.begin() + 256, all.end())),
                       4);
    EXPECT_TRUE(after.empty()); // the server ended the transfer: no end telegram

    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0].requestId, id);
    EXPECT_EQ(answered[0].object, kServer);
    EXPECT_EQ(answered[0].service, kService);
    EXPECT_EQ(answered[0].status, 0);
    EXPECT_EQ(answered[0].strings, std::vector<std::string>{request.text});
}

TEST_F(RequestingSide, BusyServerGivesMinus3After100PollsAndThenAnEndTelegram)
{
    queueEmpty();
    step();
    int polls = 0;
    std::vector<Sent> sent;
    // A reply without the Answer flag means the server is still busy, and each one draws another
    // poll for segment 1. After 100 polls, the 101st reply brings an end telegram instead and the
    // request completes with Busy.
    for (int i = 0; i < 101; ++i) {
        sent = reply(answerTelegram(kAnswerClass, 12, 1, {}));
        ASSERT_EQ(sent.size(), 1u) << "after busy reply " << i + 1;
        if (sent[0].command != kPoll)
            break;
        EXPECT_EQ(sent[0].segment, 1);
        EXPECT_EQ(sent[0].transferNumber, 12);
        ++polls;
    }
    EXPECT_EQ(polls, 100);
    EXPECT_EQ(sent[0].command, kEndTelegram);
    EXPECT_EQ(sent[0].transferNumber, 12);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0].status, TransferError::Busy);
}

TEST_F(RequestingSide, NoAnswerOrFailedTransmissionGivesMinus7WithoutEndTelegram)
{
    for (bool transmissionFails : {false, true}) {
        SCOPED_TRACE(transmissionFails ? "transmission fails" : "no answer");
        answered.clear();
        // A Failed transmit status completes the request at once; otherwise the answer timer runs
        // from the transmission that the next pass confirms.
        if (transmissionFails)
            driver.scriptStatuses({TransmitStatus::Failed});
        queueEmpty();
        ASSERT_EQ(step().size(), 1u);
        if (!transmissionFails) {
            step(); // transmitted; the 5000 ms answer timer starts
            // 100 ms short of kResponseTimeoutMs nothing happens; the last 100 ms complete the
            // request with NoAnswer and no end telegram.
            addTicks(stack, kResponseTimeoutMs - 100);
            EXPECT_TRUE(step().empty());
            EXPECT_TRUE(answered.empty());
            addTicks(stack, 100);
        }
        EXPECT_TRUE(step(4).empty());
        ASSERT_EQ(answered.size(), 1u);
        EXPECT_EQ(answered[0].status, TransferError::NoAnswer);
        // The node is ready again: the next request leaves at once.
        queueEmpty();
        ASSERT_EQ(step().size(), 1u);
        // The server closes this second request with an error answer, so the next loop case starts
        // with an idle node.
        reply(answerTelegram(kAnswerClass | kLast | kAnswer | kError | kEnd, 3, 1, {0xFF, 0xF8}));
    }
}

TEST_F(RequestingSide, AnswersFromAnotherNodeOrForAnotherServiceAreIgnored)
{
    struct Case {
        const char* name;
        uint16_t source;
        uint16_t service;
    };
    for (const Case& c : {Case{"other node", 2, kService}, Case{"other service", kServer, 303}}) {
        SCOPED_TRACE(c.name);
        answered.clear();
        queueEmpty();
        step(2);
        // 1000 ms pass before the stray answer; the remaining kResponseTimeoutMs - 1000 then reach
        // the timeout, showing that the ignored telegram did not restart the timer.
        addTicks(stack, 1000);
        reply(answerTelegram(kAnswerClass | kLast | kAnswer | kError | kEnd, 4, 1, {0xFF, 0xF8}, c.source, c.service));
        EXPECT_TRUE(answered.empty());
        // The answer timer kept running from the telegram's departure.
        addTicks(stack, kResponseTimeoutMs - 1000);
        step(2);
        ASSERT_EQ(answered.size(), 1u);
        EXPECT_EQ(answered[0].status, TransferError::NoAnswer);
    }
}

TEST_F(RequestingSide, CancelledRequestsAreDiscardedInTransferOrDroppedFromTheQueue)
{
    uint32_t inTransfer = queueEmpty(11);
    uint32_t queued = queueEmpty(12);
    uint32_t kept = queueEmpty(13);
    auto first = step();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].destination, 11);
    // Cancelling works for the request in transfer and for one still queued; id 0 is never issued,
    // so cancelling it returns 0.
    EXPECT_EQ(cancelRequest(stack, inTransfer), 1);
    EXPECT_EQ(cancelRequest(stack, queued), 1);
    EXPECT_EQ(cancelRequest(stack, 0), 0);

    // The server's answer to the cancelled transfer still closes it, unseen.
    auto next = reply(answerTelegram(kAnswerClass | kLast | kAnswer | kError | kEnd, 6, 1, {0xFF, 0xF8}, 11), 4);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].destination, 13);
    EXPECT_TRUE(answered.empty());
    // An answer with Error and End closes request 13, which completes with NotAnswered and no
    // integers.
    reply(answerTelegram(kAnswerClass | kLast | kAnswer | kError | kEnd, 7, 1, {0xFF, 0xF8}, 13), 3);
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0].requestId, kept);
    EXPECT_EQ(answered[0].status, TransferError::NotAnswered);
    EXPECT_EQ(answered[0].integerCount, 0);
}

TEST_F(RequestingSide, UnconfirmedSegmentsLeaveWithoutWaitingAndCompleteWithSuccess)
{
    Record300 request;
    Bytes all = transferred(request.record);
    // false asks for no reply: all three segments leave within the passes, with no acknowledgement
    // awaited and transfer number 0 throughout.
    queueRequest(stack, 2, false, request.record);
    auto sent = step(8);
    ASSERT_EQ(sent.size(), 3u);
    const uint8_t unconfirmed = CommandClass::TransferUnconfirmed | TransferFlag::Unconfirmed;
    EXPECT_EQ(sent[0].command, unconfirmed);
    EXPECT_EQ(sent[1].command, unconfirmed);
    EXPECT_EQ(sent[2].command, unconfirmed | kLast);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].transferNumber, 0);
        EXPECT_EQ(sent[i].segment, i + 1);
    }
    EXPECT_EQ(sent[0].data, Bytes(all.begin(), all.begin() + 128));
    EXPECT_EQ(sent[2].data.size(), 46u);
    ASSERT_EQ(answered.size(), 1u);
    // With nothing to wait for, the request completes with status 0.
    EXPECT_EQ(answered[0].status, 0);
}

// An unconfirmed request cancelled after its first segment sends no more
// segments, posts no answer and lets the next request go.
TEST_F(RequestingSide, CancelledUnconfirmedRequestStopsBetweenSegments)
{
    Record300 request;
    uint32_t id = queueRequest(stack, 2, false, request.record);
    queueEmpty(13);
    auto first = step();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].segment, 1);
    EXPECT_EQ(cancelRequest(stack, id), 1);
    // Eight passes would cover the two remaining segments, yet only request 13's telegram appears.
    auto rest = step(8);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].destination, 13);
    EXPECT_TRUE(answered.empty());
}

// Answer data that would land outside the announced total, or a segment
// short of its share that would leave a gap of zeros in the record,
// completes the request with -4 instead of being stored.
TEST_F(RequestingSide, AnswerSegmentsThatDoNotFillTheAnnouncedTotalCompleteWithMinus4)
{
    // Answer data starts with a two-byte total; this first segment announces less than the 18
    // bytes that follow it.
    Bytes over = {0x00, 0x0A};
    over.resize(20, 0x31);
    // A full 128-byte first segment announcing the 200-byte total its name gives: 126 data bytes
    // arrive, leaving 74 for later segments.
    Bytes first200 = {0x00, 0xC8};
    first200.resize(128, 0x31);
    struct Case {
        const char* name;
        std::vector<Bytes> segments;
    };
    const Case cases[] = {
        {"first segment longer than announced", {over}},
        {"second segment past the end", {first200, Bytes(128, 0x32)}},
        {"first segment cut inside the length", {Bytes{0x01}}},
        {"first segment short of 128", {Bytes(first200.begin(), first200.begin() + 100), Bytes(74, 0x32)}},
        {"last segment short of the total", {first200, Bytes(40, 0x32)}},
        {"empty middle segment", {first200, Bytes{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answered.clear();
        queueEmpty();
        step();
        for (size_t i = 0; i < c.segments.size(); ++i) {
            // Only the final scripted segment carries Last.
            uint8_t last = i + 1 == c.segments.size() ? kLast : 0;
            reply(answerTelegram(kAnswerClass | kAnswer | last, 8, static_cast<uint8_t>(i + 1), c.segments[i]));
        }
        // Two more passes let the request complete with Undecodable.
        step(2);
        ASSERT_EQ(answered.size(), 1u);
        EXPECT_EQ(answered[0].status, TransferError::Undecodable);
        step(2); // the end telegram closes the server's side
    }
}

TEST_F(RequestingSide, QueueHoldsTenAndOrdersByPriorityBehindItsFirstEntry)
{
    queueEmpty(11, 2, false);
    queueEmpty(12, 5, false);
    queueEmpty(13, 3, false);
    queueEmpty(14, 1, false);
    queueEmpty(15, 3, false);
    // Five entries are queued above; five more fill the queue to kMaxQueuedRequests, and the
    // eleventh returns 0.
    for (int i = 5; i < kMaxQueuedRequests; ++i)
        EXPECT_NE(queueEmpty(20, 9, false), 0u);
    EXPECT_EQ(queueEmpty(21, 9, false), 0u);

    std::vector<uint16_t> order;
    for (const Sent& s : step(40))
        order.push_back(s.destination);
    // The first entry keeps its place even though 14 has a lower priority value; behind it,
    // entries leave by ascending value, with equal values in arrival order (13 before 15).
    EXPECT_EQ(order, (std::vector<uint16_t>{11, 14, 13, 15, 12, 20, 20, 20, 20, 20}));
}

} // namespace
} // namespace orb::fieldbus
