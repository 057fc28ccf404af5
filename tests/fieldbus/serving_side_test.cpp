// The serving side, driven through the whole stack on a fake bus driver: a
// requester at address 9 sends transfer telegrams to our node at address 5.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fieldbus/parameter_record.h"
#include "fieldbus/bus_master.h"
#include "fieldbus/driver_adapter.h"
#include "fieldbus/scheduler.h"
#include "fieldbus/serving_side.h"
#include "fieldbus/soft_timers.h"
#include "fieldbus/stack.h"
#include "platform/clock.h"
#include "support/fake_bus_driver.h"
#include "support/transfer_telegrams.h"

namespace orb::fieldbus {
namespace {

using test::Bytes;

// kSerial is matched by SetUp's addressing telegram, while kIdentity only goes to initBusMaster.
constexpr uint32_t kIdentity = 65537;
constexpr uint32_t kSerial = 99012345;
constexpr uint16_t kOwn = 5;
constexpr uint16_t kRequester = 9;
constexpr uint16_t kService = 302;

constexpr uint8_t kConfirmed = CommandClass::TransferConfirmed;
constexpr uint8_t kUnconfirmed = CommandClass::TransferUnconfirmed | TransferFlag::Unconfirmed;
constexpr uint8_t kLast = TransferFlag::Last;
constexpr uint8_t kAnswer = TransferFlag::Answer;
// An answer with error and end, but without the last or answer flags, is the form every refusal
// below takes. kMinus8Answer is the final answer carrying the error flag.
constexpr uint8_t kErrorEnd = CommandClass::TransferAnswer | TransferFlag::Error | TransferFlag::End;
constexpr uint8_t kMinus8Answer = CommandClass::TransferAnswer | TransferFlag::Last | TransferFlag::Answer
    | TransferFlag::Error | TransferFlag::End;

using Sent = test::TransferTelegram;
using test::transferred;

Sent parse(const Bytes& t) { return test::parseTransferTelegram(t); }

// Every telegram goes to our node, with source and service defaulting to the requester and
// kService.
Bytes transferTelegram(uint8_t command, uint16_t number, uint8_t segment, const Bytes& data,
                       uint16_t source = kRequester, uint16_t service = kService)
{
    return test::transferTelegram(kOwn, source, command, service, number, segment, data);
}

// Copies of the delivered record's fields, taken inside the listener so the test can check them
// once the pass is over.
struct Delivered {
    int16_t object;
    int16_t service;
    int32_t extra;
    std::vector<std::string> strings;
    std::vector<int32_t> integers;
};
std::vector<Delivered> delivered;

// Records only inbound requests and consumes them. extra is whatever the stack put in the event,
// which the tests expect to be our own address.
void recordingListener(Stack&, StackEvent& event)
{
    if (event.code != EventCode::InboundRequest)
        return;
    auto* r = reinterpret_cast<ParameterRecord*>(event.param);
    Delivered d{r->object, r->service, event.extra, {}, {}};
    for (int i = 0; i < r->stringCount; ++i)
        d.strings.emplace_back(r->strings[i]);
    for (int i = 0; i < r->integerCount; ++i)
        d.integers.push_back(r->integers[i]);
    delivered.push_back(d);
    consumeEvent(event);
}

class ServingSide : public ::testing::Test {
protected:
    Stack stack;
    void SetUp() override
    {
        delivered.clear();
        ASSERT_EQ(registerDriver(stack, &driver), 0);
        initBusMaster(stack, kIdentity, kSerial, 1);
        startNodeLayer(stack);
        startTimers(stack);
        // The addressing node gives us address 5.
        driver.queueTelegram({0x00, BusAddress::Unaddressed, 0x00, 0x01, 0x81, 0x00, 0x01, 0x00, 0x01,
                              static_cast<uint8_t>(kSerial >> 24), static_cast<uint8_t>(kSerial >> 16),
                              static_cast<uint8_t>(kSerial >> 8), static_cast<uint8_t>(kSerial), 0x00, kOwn});
        // Three passes take in the address before the listener is added.
        passes(3);
        ASSERT_EQ(busMaster(stack).nodes[0].ownAddress, kOwn);
        addListener(stack, recordingListener);
        driver.clearRecords();
    }

    void TearDown() override
    {
        stopNodeLayer(stack);
        stopTimers(stack);
        unregisterDriver(stack);
    }

    void passes(int n)
    {
        for (int i = 0; i < n; ++i)
            runPass(stack);
    }

    // Hands one telegram to the node and returns what it sent back, if anything.
    std::vector<Sent> exchange(const Bytes& telegram)
    {
        // Clearing first means only the node's reactions to this telegram are returned, already
        // parsed. An empty result means it sent nothing.
        driver.clearRecords();
        driver.queueTelegram(telegram);
        passes(2); // receive and answer, then finish the reply's transmission
        std::vector<Sent> out;
        for (const Bytes& t : driver.written())
            out.push_back(parse(t));
        return out;
    }

    // Opens a confirmed transfer with a first segment of a 300-byte request.
    uint16_t openTransfer()
    {
        // 0x01 0x2C announces 300 bytes, and the segment is filled up to kSegmentData. Without the
        // last flag the transfer stays open and holds a slot. Returns the number the node
        // assigned, or 0 if it sent nothing back.
        Bytes first = {0x01, 0x2C};
        first.resize(kSegmentData, 0x41);
        auto sent = exchange(transferTelegram(kConfirmed, 0, 1, first));
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? 0 : sent[0].transferNumber;
    }

    test::FakeBusDriver driver;
    platform::ScopedVirtualClock clock{platform::VirtualClock::Mode::Manual};
};

TEST_F(ServingSide, ConfirmedSingleSegmentIsDeliveredAndAnsweredMinus8AtOnce)
{
    int32_t seven = 7;
    ParameterRecord request;
    request.integers = &seven;
    request.integerCount = 1;
    // Transfer number 0 on segment 1 lets the node assign a number. It assigns 1 and answers with
    // segment 1 and the -8 error bytes.
    auto sent = exchange(transferTelegram(kConfirmed | kLast | kAnswer, 0, 1, transferred(request)));

    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].object, kRequester);
    EXPECT_EQ(delivered[0].service, kService);
    EXPECT_EQ(delivered[0].extra, kOwn);
    EXPECT_EQ(delivered[0].integers, std::vector<int32_t>{7});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].destination, kRequester);
    EXPECT_EQ(sent[0].source, kOwn);
    EXPECT_EQ(sent[0].command, kMinus8Answer);
    EXPECT_EQ(sent[0].transferNumber, 1);
    EXPECT_EQ(sent[0].segment, 1);
    EXPECT_EQ(sent[0].data, (Bytes{0xFF, 0xF8}));
    // The slot is free again: three more transfers fit.
    EXPECT_EQ(openTransfer(), 2);
    EXPECT_EQ(openTransfer(), 3);
    EXPECT_EQ(openTransfer(), 4);
}

TEST_F(ServingSide, UnconfirmedRequestIsDeliveredWithoutAnswerAndFreesItsSlot)
{
    // Unconfirmed and last, with no data: delivered with no integers, and nothing is sent back.
    auto sent = exchange(transferTelegram(kUnconfirmed | kLast, 0, 1, {}));
    EXPECT_TRUE(sent.empty());
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_TRUE(delivered[0].integers.empty());
    // Three transfers open with numbers 2 to 4, so the unconfirmed request left no slot behind.
    for (uint16_t expected = 2; expected <= 4; ++expected)
        EXPECT_EQ(openTransfer(), expected);
}

TEST_F(ServingSide, FourthTransferIsRefusedWithMinus3)
{
    for (uint16_t expected = 1; expected <= 3; ++expected)
        EXPECT_EQ(openTransfer(), expected);
    Bytes first = {0x01, 0x2C};
    first.resize(kSegmentData);
    // The three open transfers fill every slot. The fourth is refused with transfer number 0,
    // since none was assigned, and the no-free-slot error bytes.
    auto sent = exchange(transferTelegram(kConfirmed, 0, 1, first));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, kErrorEnd);
    EXPECT_EQ(sent[0].transferNumber, 0);
    EXPECT_EQ(sent[0].data, (Bytes{0xFF, 0xFD}));
}

TEST_F(ServingSide, StraySegmentIsAnsweredMinus1OnlyWhenConfirmed)
{
    // Transfer 42 was never opened. Confirmed, the node echoes its number and segment with the -1
    // error; unconfirmed, it stays silent.
    auto sent = exchange(transferTelegram(kConfirmed, 42, 2, {0x00}));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, kErrorEnd);
    EXPECT_EQ(sent[0].transferNumber, 42);
    EXPECT_EQ(sent[0].segment, 2);
    EXPECT_EQ(sent[0].data, (Bytes{0xFF, 0xFF}));

    EXPECT_TRUE(exchange(transferTelegram(kUnconfirmed, 0, 2, {0x00})).empty());
}

TEST_F(ServingSide, ThreeHundredByteRequestArrivesAsSegmentsOf128_128_46)
{
    ParameterRecord request;
    std::string text(296, 'x'); // flags, count, text and NUL: 300 bytes
    char* strings[1] = {text.data()};
    request.strings = strings;
    request.stringCount = 1;
    Bytes all = transferred(request);
    // The two-byte length prefix brings the 300 bytes to 302, sent as 128, 128 and 46.
    ASSERT_EQ(all.size(), 302u);

    // Each non-last confirmed segment is acknowledged by an empty TransferAnswer echoing its
    // segment, and nothing is delivered until the last segment.
    auto ack1 = exchange(transferTelegram(kConfirmed, 0, 1, Bytes(all.begin(), all.begin() + 128)));
    ASSERT_EQ(ack1.size(), 1u);
    EXPECT_EQ(ack1[0].command, CommandClass::TransferAnswer);
    EXPECT_EQ(ack1[0].segment, 1);
    EXPECT_TRUE(ack1[0].data.empty());
    uint16_t number = ack1[0].transferNumber;
    EXPECT_NE(number, 0);

    auto ack2 = exchange(transferTelegram(kConfirmed, number, 2, Bytes(all.begin() + 128, all.begin() + 256)));
    ASSERT_EQ(ack2.size(), 1u);
    EXPECT_EQ(ack2[0].command, CommandClass::TransferAnswer);
    EXPECT_EQ(ack2[0].transferNumber, number);
    EXPECT_EQ(ack2[0].segment, 2);
    EXPECT_TRUE(delivered.empty());

    auto last = exchange(transferTelegram(kConfirmed | kLast | kAnswer, number, 3, Bytes(all.begin() + 256, all.end())));
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].command, kMinus8Answer);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].strings, std::vector<std::string>{text});
}

TEST_F(ServingSide, SlotIsReleased90SecondsAfterItsLastTelegram)
{
    for (int i = 0; i < 3; ++i)
        openTransfer();
    // 100 ms short of kInboundSlotTimeoutMs, all three slots are still held, so a new transfer is
    // refused. The remaining 100 ms then releases at least one.
    addTicks(stack, kInboundSlotTimeoutMs - 100);
    passes(1);
    auto refused = exchange(transferTelegram(kConfirmed, 0, 1, {0x00, 0x00}));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].data, (Bytes{0xFF, 0xFD}));

    addTicks(stack, 100);
    passes(1);
    EXPECT_NE(openTransfer(), 0); // a slot is free again
    // ...and the released transfer's next segment no longer matches.
    auto stale = exchange(transferTelegram(kConfirmed, 1, 2, Bytes(kSegmentData, 0)));
    ASSERT_EQ(stale.size(), 1u);
    EXPECT_EQ(stale[0].data, (Bytes{0xFF, 0xFF}));
}

TEST_F(ServingSide, TransferNumbersRunTo65535AndWrapTo1)
{
    uint16_t number = 0;
    // Each round opens a transfer, and the requester ends it with an unconfirmed End telegram,
    // which frees the slot. So 65535 rounds use numbers 1 to 65535, and the next open wraps to 1,
    // skipping 0. Records are cleared every 1024 rounds, while lastWritten still holds each
    // round's fresh acknowledgement.
    for (int i = 0; i < 65535; ++i) {
        driver.queueTelegram(transferTelegram(kConfirmed, 0, 1, Bytes(kSegmentData, 0x01)));
        passes(2);
        Sent ack = parse(driver.lastWritten());
        number = ack.transferNumber;
        // The requester ends the transfer early, freeing the slot.
        driver.queueTelegram(transferTelegram(CommandClass::TransferUnconfirmed | TransferFlag::End, number, 2, {}));
        passes(1);
        if (i % 1024 == 0)
            driver.clearRecords();
    }
    EXPECT_EQ(number, 65535);
    EXPECT_EQ(openTransfer(), 1);
}

// A request segment whose data would land outside the announced length is
// refused with -1 and its slot given back, confirmed or not.
TEST_F(ServingSide, SegmentBeyondAnnouncedLengthIsRefusedAndFreesTheSlot)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, Bytes>> segments; // segment number, data
    };
    Bytes over1 = {0x00, 0x0A};
    over1.resize(20, 0x33); // announces 10, carries 18
    Bytes first200 = {0x00, 0xC8};
    // first200 announces 200 bytes and fills a whole segment, so a second full segment runs past
    // the announced end.
    first200.resize(kSegmentData, 0x33);
    const Case cases[] = {
        {"first segment longer than announced", {{1, over1}}},
        {"second segment past the end", {{1, first200}, {2, Bytes(kSegmentData, 0x44)}}},
        {"first segment cut inside the length", {{1, Bytes{0x01}}}},
    };
    for (bool confirmed : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (confirmed ? " (confirmed)" : " (unconfirmed)"));
            // Clears the slots so each case starts with all three free.
            resetInboundSlots(stack);
            uint16_t number = 0;
            std::vector<Sent> sent;
            for (const auto& [segment, data] : c.segments) {
                uint8_t command = confirmed ? kConfirmed : kUnconfirmed;
                // Unconfirmed segments carry number 0 throughout, because no acknowledgement hands
                // a number back.
                sent = exchange(transferTelegram(command, confirmed ? number : 0, segment, data));
                if (!sent.empty())
                    number = sent[0].transferNumber;
            }
            if (confirmed) {
                ASSERT_EQ(sent.size(), 1u);
                EXPECT_EQ(sent[0].command, kErrorEnd);
                EXPECT_EQ(sent[0].data, (Bytes{0xFF, 0xFF}));
            } else {
                EXPECT_TRUE(sent.empty());
            }
            EXPECT_TRUE(delivered.empty());
            // Three transfers open again, so the refused transfer gave its slot back.
            for (int i = 0; i < 3; ++i)
                EXPECT_NE(openTransfer(), 0);
        }
    }
}

TEST_F(ServingSide, TelegramsShorterThanTheirHeaderOrDataAreDropped)
{
    for (const Bytes& data : {Bytes{kConfirmed | kLast | kAnswer, 0x01, 0x2E, 0x00}, // cut inside the header
                              Bytes{kConfirmed | kLast | kAnswer, 0x01, 0x2E, 0x00, 0x00, 0x01, 0x05, 0x00}}) {
        Bytes t = {0x00, kOwn, 0x00, kRequester};
        t.insert(t.end(), data.begin(), data.end());
        // Neither telegram draws an answer or a delivery, and the next open still gets number 1,
        // so a dropped telegram takes no number.
        EXPECT_TRUE(exchange(t).empty());
    }
    EXPECT_TRUE(delivered.empty());
    // The node still serves afterwards.
    EXPECT_EQ(openTransfer(), 1);
}

} // namespace
} // namespace orb::fieldbus
