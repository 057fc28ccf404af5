/*
 * Tests the bus master node by queuing received telegrams on a fake bus driver, running scheduler
 * passes of the stack, and checking the replies the driver recorded and the address controls it
 * was given. SetUp brings the stack to its start-up state: driver registered, publish hook
 * installed, master initialised, node layer and timers started, then one pass creates the single
 * node entry. No tick source runs, so time only advances through tick(), which adds one tick
 * period before a pass; reply delays are therefore counted in passes and ticks. Telegrams are
 * built as a big-endian destination, a big-endian source, then the data bytes.
 */
#include "fieldbus/bus_master.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fieldbus/requesting_side.h"
#include "fieldbus/scheduler.h"
#include "fieldbus/soft_timers.h"
#include "fieldbus/stack.h"
#include "platform/clock.h"
#include "support/fake_bus_driver.h"

using namespace orb::fieldbus;
using orb::test::Bytes;
using orb::test::FakeBusDriver;

namespace {

// 65537 is 0x00010001, so be32(kIdentity) gives the bytes 00 01 00 01 that the identify reply
// check spells out.
constexpr uint32_t kIdentity = 65537;
constexpr uint32_t kSerial = 99012345; // 0x05E6C4F9
constexpr uint16_t kAddresser = 0x0001;

// Filled by the publish hook during initBusMaster, so the first test can check the name and the
// master pointer.
std::string publishedName;
BusMaster* publishedMaster = nullptr;
int recordPublish(Stack&, const char* name, BusMaster* m)
{
    publishedName = name;
    publishedMaster = m;
    // Returned unchanged by initBusMaster; the first test checks for 7 in publishResult.
    return 7;
}

// Example: telegram(5, 1, {0xE0}) yields 00 05 00 01 E0, so the first data byte is always at index
// 4, which later checks read.
Bytes telegram(uint16_t destination, uint16_t source, Bytes data)
{
    data.insert(data.begin(), {uint8_t(destination >> 8), uint8_t(destination), uint8_t(source >> 8), uint8_t(source)});
    return data;
}

Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes lifeCheck() { return {CommandClass::LifeCheck}; }
Bytes identify() { return {CommandClass::Addressing}; }
// Eleven data bytes: the command byte, identity and serial as four big-endian bytes each, then the
// address high byte first.
Bytes assign(uint32_t identity, uint32_t serial, uint16_t address)
{
    return concat({{uint8_t(CommandClass::Addressing | 1)}, be32(identity), be32(serial),
                   {uint8_t(address >> 8), uint8_t(address)}});
}

// Ten bytes: the low byte of the address is removed, giving an assign that is one byte short of
// the full format.
Bytes shortAssign()
{
    Bytes data = assign(kIdentity, kSerial, 5);
    data.pop_back();
    return data;
}

// The stack as start-up leaves it, on the fake driver, with time moved by hand.
class BusMasterTest : public ::testing::Test {
protected:
    Stack stack;
    void SetUp() override
    {
        // Timers are stopped and the driver unregistered before registering, so that
        // registerDriver returns 0 again when a test re-runs TearDown and SetUp.
        stopTimers(stack);
        unregisterDriver(stack);
        ASSERT_EQ(registerDriver(stack, &fake), 0);
        setPublishHook(stack, recordPublish);
        publishResult = initBusMaster(stack, kIdentity, kSerial, 1);
        startNodeLayer(stack);
        startTimers(stack); // no tick source: tick() adds the time
        pass();        // creates the node
    }
    void TearDown() override
    {
        stopNodeLayer(stack);
        stopTimers(stack);
        unregisterDriver(stack);
        setPublishHook(stack, nullptr);
    }
    void pass() { runPass(stack); }
    void tick()
    {
        addTicks(stack, kTickPeriodMs);
        runPass(stack);
    }
    // The node list has exactly one entry here; the first test checks nodeCount is 1.
    NodeEntry& entry() { return busMaster(stack).nodes[0]; }
    // Receives a telegram and lets its reply go out.
    void deliver(const Bytes& t)
    {
        fake.queueTelegram(t);
        pass();
        pass();
    }
    // Records are cleared at the end so later checks see only traffic caused by the test itself.
    void takeAddress(uint16_t address)
    {
        deliver(telegram(BusAddress::Unaddressed, kAddresser, assign(kIdentity, kSerial, address)));
        ASSERT_EQ(entry().ownAddress, address);
        pass(); // node becomes ready
        fake.clearRecords();
    }

    FakeBusDriver fake;
    int publishResult = 0;
};

} // namespace

TEST_F(BusMasterTest, InitPublishesTheMasterAndTheFirstPassCreatesANodeWithoutAddress)
{
    EXPECT_EQ(publishResult, 7);
    EXPECT_EQ(publishedName, "BUS_MASTER_2");
    EXPECT_EQ(publishedMaster, &busMaster(stack));
    const BusMaster& m = busMaster(stack);
    EXPECT_EQ(m.initialised, 1);
    EXPECT_EQ(m.running, 1);
    EXPECT_EQ(m.nodeCount, 1);
    EXPECT_EQ(entry().kind, 5);
    EXPECT_EQ(entry().groupAddress, 193);
    EXPECT_EQ(entry().identity, kIdentity);
    EXPECT_EQ(entry().serialNumber, kSerial);
    EXPECT_EQ(entry().inUse, 1);
    EXPECT_EQ(entry().ownAddress, 0);
    EXPECT_EQ(fake.openCount(), 1);
    // Each control is an (own address, group address) pair; the fresh node opens with address 0 in
    // group 193.
    EXPECT_EQ(fake.controls(), (std::vector<std::pair<uint16_t, uint16_t>>{{0, 193}}));
    // statistics refreshed from the driver, preset 1, 0, 1, 0
    EXPECT_EQ(m.statistics[0], 1u);
    EXPECT_EQ(m.statistics[2], 1u);
}

TEST_F(BusMasterTest, IdentifyIsAnsweredOnceAfterADelayBelowOneTick)
{
    fake.queueTelegram(telegram(BusAddress::Unaddressed, kAddresser, identify()));
    pass();
    // No tick has passed yet, so the timer delaying the identify reply has not fired.
    EXPECT_TRUE(fake.written().empty()); // the reply waits for its delay
    // a second identify while the first reply is pending is not answered
    fake.queueTelegram(telegram(BusAddress::Unaddressed, kAddresser, identify()));
    pass();
    // The second identify was read from the driver (none left pending), yet no second reply
    // follows.
    EXPECT_EQ(fake.pendingReads(), 0);
    tick();
    pass();
    ASSERT_EQ(fake.written().size(), 1u);
    // The unaddressed node answers from source 0 with 0xA0, its identity and its serial.
    EXPECT_EQ(fake.written()[0],
              telegram(kAddresser, 0, concat({{0xA0}, {0x00, 0x01, 0x00, 0x01}, be32(kSerial)})));
    // Five more ticks bring no repeat: one identify gets one reply.
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(fake.written().size(), 1u);
    // a new identify afterwards is answered again
    fake.queueTelegram(telegram(BusAddress::Unaddressed, kAddresser, identify()));
    pass();
    tick();
    pass();
    EXPECT_EQ(fake.written().size(), 2u);
}

TEST_F(BusMasterTest, IdentifyWithoutAFreeTimerIsDroppedAndTheNodeStaysUsable)
{
    // Every timer is taken with a long period, so the identify reply cannot obtain its delay
    // timer.
    for (int i = 0; i < kTimerCount; ++i)
        ASSERT_NE(startTimer(stack, 100000), 0);
    deliver(telegram(BusAddress::Unaddressed, kAddresser, identify()));
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_TRUE(fake.written().empty());
    // The dropped identify must not leave the node stuck; a life check is still answered.
    deliver(telegram(BusAddress::Unaddressed, kAddresser, lifeCheck()));
    EXPECT_EQ(fake.written().size(), 1u);
}

TEST_F(BusMasterTest, AssignAddressNeedsTheNodesIdentityAndSerialNumber)
{
    struct Case {
        const char* name;
        Bytes data;
        uint16_t ownAddress;
        bool answered;
    } cases[] = {
        {"matching", assign(kIdentity, kSerial, 5), 5, true},
        {"wrong serial", assign(kIdentity, kSerial + 1, 5), 0, false},
        {"wrong identity", assign(kIdentity + 1, kSerial, 5), 0, false},
        {"one byte short", shortAssign(), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh unaddressed node, since a matching assign would carry
        // over.
        TearDown();
        SetUp();
        fake.clearRecords();
        deliver(telegram(BusAddress::Unaddressed, kAddresser, c.data));
        EXPECT_EQ(entry().ownAddress, c.ownAddress);
        if (c.answered) {
            // Only the matching assign sets the address and is answered with 0xA1 from the new
            // address 5.
            EXPECT_EQ(fake.controls(), (std::vector<std::pair<uint16_t, uint16_t>>{{5, 193}}));
            EXPECT_EQ(fake.written(), (std::vector<Bytes>{telegram(kAddresser, 5, {0xA1})}));
        } else {
            EXPECT_TRUE(fake.controls().empty());
            EXPECT_TRUE(fake.written().empty());
        }
    }
}

TEST_F(BusMasterTest, LifeCheckIsAnsweredWithTheIdentityTwice)
{
    struct Case {
        const char* name;
        uint16_t source;
        Bytes data;
        bool answered;
    } cases[] = {
        {"one data byte", kAddresser, lifeCheck(), true},
        {"two data bytes", kAddresser, {CommandClass::LifeCheck, 0}, false},
        {"from source 0", 0, lifeCheck(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clearRecords();
        deliver(telegram(BusAddress::Unaddressed, c.source, c.data));
        if (c.answered)
            EXPECT_EQ(fake.written(), (std::vector<Bytes>{telegram(c.source, 0, concat({{0xE0}, be32(kIdentity), be32(kIdentity)}))}));
        else
            EXPECT_TRUE(fake.written().empty());
    }
}

TEST_F(BusMasterTest, DestinationsAcceptedDependOnWhetherTheNodeHasAnAddress)
{
    struct Case {
        uint16_t destination;
        bool beforeAddress;
        bool afterAddress5;
    } cases[] = {
        {BusAddress::Unaddressed, true, false},
        {BusAddress::Group, true, true},
        {5, false, true},
        {6, false, false},
    };
    // The cases run first with no address, then after taking address 5: the unaddressed
    // destination stops being accepted, the group always is, and the own address only afterwards.
    for (bool addressed : {false, true}) {
        if (addressed)
            takeAddress(5);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.destination) + (addressed ? " addressed" : " unaddressed"));
            fake.clearRecords();
            deliver(telegram(c.destination, kAddresser, lifeCheck()));
            EXPECT_EQ(fake.written().size(), (addressed ? c.afterAddress5 : c.beforeAddress) ? 1u : 0u);
        }
    }
    // an addressed node no longer answers identify or assign address
    fake.clearRecords();
    deliver(telegram(BusAddress::Group, kAddresser, identify()));
    deliver(telegram(BusAddress::Group, kAddresser, assign(kIdentity, kSerial, 9)));
    // A tick and a pass give any delayed identify reply enough time to be written before the
    // check.
    tick();
    pass();
    EXPECT_TRUE(fake.written().empty());
    EXPECT_EQ(entry().ownAddress, 5);
}

TEST_F(BusMasterTest, LeavingNodeTakesAddress190)
{
    takeAddress(5);
    struct Case {
        const char* name;
        void (*leave)(Stack&);
    } cases[] = {
        {"node layer stops", [](Stack& stack) { stopNodeLayer(stack); }},
        {"entry disabled", [](Stack& stack) {
             busMaster(stack).nodes[0].enabled = 0;
             runPass(stack);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clearRecords();
        c.leave(stack);
        // Leaving sets own address 190 in group 193 and frees the entry.
        EXPECT_EQ(fake.controls(), (std::vector<std::pair<uint16_t, uint16_t>>{{190, 193}}));
        EXPECT_EQ(entry().inUse, 0);
        entry().enabled = 1;
        // Stopping the node layer clears running and needs a restart; disabling the entry leaves
        // the layer running.
        if (!busMaster(stack).running)
            startNodeLayer(stack);
        pass();
        EXPECT_EQ(entry().inUse, 1);
    }
    // Across both cases, the driver is closed exactly once.
    EXPECT_EQ(fake.closeCount(), 1);
}

TEST_F(BusMasterTest, NothingIsReceivedWhileAReplyIsOnItsWay)
{
    fake.scriptStatuses({0, 1}); // the reply is still being written twice
    fake.queueTelegram(telegram(BusAddress::Unaddressed, kAddresser, lifeCheck()));
    pass(); // received, reply handed to the driver
    fake.queueTelegram(telegram(BusAddress::Unaddressed, 2, lifeCheck()));
    int readsBefore = fake.readCount();
    pass();
    pass();
    // While the reply slot is busy the driver is not read, so the second telegram is still
    // pending.
    EXPECT_EQ(fake.readCount(), readsBefore);
    EXPECT_EQ(fake.pendingReads(), 1);
    EXPECT_EQ(fake.written().size(), 1u);
    pass(); // sent: the slot is free and the next telegram is read
    pass();
    ASSERT_EQ(fake.written().size(), 2u);
    // Index 1 is the low byte of the destination: the second reply goes to sender 2.
    EXPECT_EQ(fake.written()[1][1], 2);
}

TEST_F(BusMasterTest, TelegramArrivingWhileTheNodeIsBusyIsDropped)
{
    // the pending identify reply keeps the node busy
    fake.queueTelegram(telegram(BusAddress::Unaddressed, kAddresser, identify()));
    pass();
    fake.queueTelegram(telegram(BusAddress::Unaddressed, 2, lifeCheck()));
    // This life check arrives while the identify reply is pending and is dropped; only the 0xA0
    // reply is written.
    pass();
    tick();
    pass();
    pass();
    ASSERT_EQ(fake.written().size(), 1u);
    EXPECT_EQ(fake.written()[0][4], 0xA0);
}

TEST_F(BusMasterTest, RefusedReplyIsOfferedAgainAndAFailedOneIsNotRepeated)
{
    // After two refused writes the life-check reply is offered again on later passes and written
    // exactly once.
    fake.scriptWriteResults({-1, -1});
    deliver(telegram(BusAddress::Unaddressed, kAddresser, lifeCheck()));
    pass();
    pass();
    ASSERT_EQ(fake.written().size(), 1u);
    EXPECT_EQ(fake.written()[0][4], 0xE0);

    fake.clearRecords();
    // A Failed transmit status means the reply is given up, not resent over the next passes.
    fake.scriptStatuses({TransmitStatus::Failed});
    deliver(telegram(BusAddress::Unaddressed, kAddresser, lifeCheck()));
    for (int i = 0; i < 3; ++i)
        pass();
    EXPECT_EQ(fake.written().size(), 1u);
    // the node serves the next telegram
    deliver(telegram(BusAddress::Unaddressed, kAddresser, lifeCheck()));
    EXPECT_EQ(fake.written().size(), 2u);
}

TEST_F(BusMasterTest, MalformedTelegramsAreDroppedWithoutHarm)
{
    struct Case {
        const char* name;
        Bytes telegram;
        bool overstate;
    } cases[] = {
        {"shorter than the header", {0x00, 0xC0, 0x00}, false},
        {"header only", {0x00, 0xC0, 0x00, 0x01}, false},
        {"longer than the buffer", telegram(BusAddress::Unaddressed, kAddresser, Bytes(200, CommandClass::LifeCheck)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clearRecords();
        // The fake reports a read length beyond the receive buffer, and the node must drop the
        // telegram.
        fake.setOverstateReadLength(c.overstate);
        deliver(c.telegram);
        EXPECT_TRUE(fake.written().empty());
    }
    // Turned off again so the final check shows the node still answers normal traffic.
    fake.setOverstateReadLength(false);
    deliver(telegram(BusAddress::Unaddressed, kAddresser, lifeCheck()));
    EXPECT_EQ(fake.written().size(), 1u);
}

namespace {
int16_t answerStatus = 0;
int answers = 0;
// Stores the status from each AnswerReady event and counts it, then consumes the event; other
// events pass through untouched.
void answerListener(Stack&, StackEvent& e)
{
    if (e.code != EventCode::AnswerReady)
        return;
    answerStatus = reinterpret_cast<orb::ParameterRecord*>(e.param)->status;
    ++answers;
    consumeEvent(e);
}
} // namespace

TEST_F(BusMasterTest, OwnTelegramIsTransmittedThenTheNodeWaitsForItsAnswer)
{
    takeAddress(5);
    addListener(stack, answerListener);
    answers = 0;
    orb::ParameterRecord request;
    request.object = 9;
    request.service = 302;

    // given a pending transmission, the node stays in its transmitting state
    fake.scriptStatuses({0});
    ASSERT_NE(queueRequest(stack, 2, true, request), 0u);
    pass();
    pass();
    ASSERT_EQ(fake.written().size(), 1u);
    const Bytes sent = fake.written()[0];
    // The destination low byte equals the request's object 9, and the source low byte is the
    // node's address 5.
    EXPECT_EQ(sent[1], 9);
    EXPECT_EQ(sent[3], 5);
    EXPECT_EQ(sent[4] & CommandClass::Mask, CommandClass::TransferConfirmed);
    pass();
    // sent: now it waits for the answer and still serves life checks
    deliver(telegram(5, kAddresser, lifeCheck()));
    EXPECT_EQ(fake.written().size(), 2u);
    // the server's error answer ends the wait
    deliver(telegram(5, 9, {uint8_t(CommandClass::TransferAnswer | 0x1B), sent[5], sent[6], 0, 0, 1, 2, 0xFF, 0xF8}));
    pass();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answerStatus, -8);

    // a transmission that fails does not wait for an answer
    fake.clearRecords();
    fake.scriptStatuses({TransmitStatus::Failed});
    ASSERT_NE(queueRequest(stack, 2, true, request), 0u);
    for (int i = 0; i < 4; ++i)
        pass();
    EXPECT_EQ(answers, 2);
    // A failed transmission reports status -7 right away instead of waiting for an answer.
    EXPECT_EQ(answerStatus, -7);
    deliver(telegram(5, kAddresser, lifeCheck()));
    // The node is free again and answers a life check with 0xE0.
    EXPECT_EQ(fake.lastWritten()[4], 0xE0);
}
