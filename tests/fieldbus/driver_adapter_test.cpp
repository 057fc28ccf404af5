/*
 * Checks the adapter between the stack and one registered bus driver: registration, line count,
 * node addresses, statistics and telegram pass-through. Each check runs through a FakeBusDriver
 * that records writes and control calls and replays scripted results. Every test starts with the
 * fake as the stack's only driver and ends with zero lines and no driver.
 */
#include "fieldbus/driver_adapter.h"

#include <gtest/gtest.h>

#include "fieldbus/stack.h"
#include "support/fake_bus_driver.h"

using namespace orb::fieldbus;
using orb::test::Bytes;
using orb::test::FakeBusDriver;

namespace {

class DriverAdapter : public ::testing::Test {
protected:
    Stack stack;
    void SetUp() override
    {
        // Unregisters first so the registration below cannot be refused as a second one, which
        // would return -1.
        unregisterDriver(stack);
        ASSERT_EQ(registerDriver(stack, &fake), 0);
    }
    void TearDown() override
    {
        // The line count is reset before the driver is dropped, so no count set by a test outlives
        // it.
        setLineCount(stack, 0);
        unregisterDriver(stack);
    }
    FakeBusDriver fake;
};

} // namespace

TEST_F(DriverAdapter, SecondRegistrationIsRefusedAndTheFirstDriverStays)
{
    FakeBusDriver second;
    // A second driver is refused while one is registered, and the telegram sent next must reach
    // only the first.
    EXPECT_EQ(registerDriver(stack, &second), -1);
    const uint8_t telegram[] = {0, 1, 0, 5, 0xE0};
    sendTelegram(stack, telegram, sizeof telegram);
    EXPECT_EQ(fake.written().size(), 1u);
    EXPECT_TRUE(second.written().empty());
}

TEST_F(DriverAdapter, LineCountAboveOneIsRefusedAndKeepsTheOldCount)
{
    ASSERT_EQ(setLineCount(stack, 1), 0);
    // Only 0 or 1 lines are accepted: asking for 2 returns -1 and the count stays at 1.
    EXPECT_EQ(setLineCount(stack, 2), -1);
    EXPECT_EQ(lineCount(stack), 1);
    // opening the line starts it again without lines
    EXPECT_EQ(driverOpen(stack), 1);
    EXPECT_EQ(fake.openCount(), 1);
    EXPECT_EQ(lineCount(stack), 0);
}

TEST_F(DriverAdapter, NodeAddressesReachTheDriverOnlyForAnExistingLine)
{
    struct Case {
        int16_t lines;
        int16_t line;
        int expected;
        bool reachesDriver;
    } cases[] = {
        {0, 0, 0xFFFF, false}, // before the node layer set the count
        {-1, 0, -1, false},
        {1, 1, 0xFFFF, false},
        {1, 0, 0, true},
    };
    for (const Case& c : cases) {
        fake.clearRecords();
        ASSERT_EQ(setLineCount(stack, c.lines), 0);
        EXPECT_EQ(setNodeAddresses(stack, c.line, 5, BusAddress::Group), c.expected) << c.lines << "/" << c.line;
        EXPECT_EQ(fake.controls().size(), c.reachesDriver ? 1u : 0u) << c.lines << "/" << c.line;
    }
    // Only the last case reached the driver, so its single control holds address 5 and the value
    // the adapter passes for a group address.
    EXPECT_EQ(fake.controls().at(0), (std::pair<uint16_t, uint16_t>{5, 193}));
}

TEST_F(DriverAdapter, StatisticsArePresetForADriverThatLeavesThemAlone)
{
    // Filled with 7 so the test sees which words readStatistics overwrites; the 1, 0, 1, 0 it
    // expects come from the adapter, not from the fake.
    uint32_t record[4] = {7, 7, 7, 7};
    EXPECT_EQ(readStatistics(stack, record), 0);
    EXPECT_EQ(record[0], 1u);
    EXPECT_EQ(record[1], 0u);
    EXPECT_EQ(record[2], 1u);
    EXPECT_EQ(record[3], 0u);
}

TEST_F(DriverAdapter, TelegramsPassThroughToTheDriver)
{
    fake.queueTelegram({0, 0xC1, 0, 1, 0xC0});
    uint8_t buffer[kTelegramBuffer];
    EXPECT_EQ(receiveTelegram(stack, buffer, kTelegramBuffer), 5);
    EXPECT_EQ(buffer[4], 0xC0);
    // The fake's queue is now empty, so a second receive returns length 0.
    EXPECT_EQ(receiveTelegram(stack, buffer, kTelegramBuffer), 0);
    // One scripted write result of -1 makes the first send fail; the next send, past the script,
    // returns a positive handle.
    fake.scriptWriteResults({-1});
    EXPECT_EQ(sendTelegram(stack, buffer, 5), -1);
    int16_t handle = sendTelegram(stack, buffer, 5);
    EXPECT_GT(handle, 0);
    // Statuses 0 and 4 pass through as given; once the script runs out, the third query reports
    // Sent.
    fake.scriptStatuses({0, 4});
    EXPECT_EQ(transmitStatus(stack, handle), 0);
    EXPECT_EQ(transmitStatus(stack, handle), 4);
    EXPECT_EQ(transmitStatus(stack, handle), TransmitStatus::Sent);
    driverClose(stack);
    EXPECT_EQ(fake.closeCount(), 1);
}

TEST_F(DriverAdapter, WithoutADriverEveryOperationRefuses)
{
    unregisterDriver(stack);
    uint8_t buffer[kTelegramBuffer] = {};
    uint32_t record[4];
    // A valid line count, so setNodeAddresses below can fail only for lack of a driver.
    setLineCount(stack, 1);
    EXPECT_EQ(sendTelegram(stack, buffer, 5), -1);
    EXPECT_EQ(receiveTelegram(stack, buffer, kTelegramBuffer), 0);
    EXPECT_EQ(transmitStatus(stack, 1), TransmitStatus::Failed);
    EXPECT_EQ(setNodeAddresses(stack, 0, 5, BusAddress::Group), -1);
    EXPECT_EQ(readStatistics(stack, record), -1);
    // driverOpen still returns 1 without a driver, and a null driver can never be registered.
    EXPECT_EQ(driverOpen(stack), 1);
    EXPECT_EQ(registerDriver(stack, nullptr), -1);
}
