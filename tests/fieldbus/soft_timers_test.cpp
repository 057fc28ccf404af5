#include "fieldbus/soft_timers.h"

#include <gtest/gtest.h>

#include <vector>

#include "fieldbus/scheduler.h"
#include "platform/clock.h"
#include "platform/event.h"

using namespace orb::fieldbus;

namespace {

std::vector<int> expiredTicks; // tick numbers on which a -3 event arrived
int currentTick = 0;
int watchedTimer = 0;

void expiryListener(StackEvent& e)
{
    if (e.code == EventCode::TimerExpired && e.param == watchedTimer) {
        expiredTicks.push_back(currentTick);
        consumeEvent(e);
    }
}

// Timers driven by hand: no tick source, each tick is 100 ms of pendingTicks
// followed by a scheduler pass (the timer task sits in task list 0).
class SoftTimers : public ::testing::Test {
protected:
    void SetUp() override
    {
        stopTimers();
        startTimers();
        expiredTicks.clear();
        currentTick = 0;
    }
    void TearDown() override { stopTimers(); }
    static void tick(bool pass = true)
    {
        ++currentTick;
        addTicks(kTickPeriodMs);
        if (pass)
            runPass();
        else
            runTasks(0);
    }
};

} // namespace

TEST_F(SoftTimers, TimerOf250msExpiresOnTheThirdTickThenEveryThirdTick)
{
    const uint32_t start = now();
    watchedTimer = startTimer(250);
    ASSERT_NE(watchedTimer, 0);
    addListener(expiryListener);
    for (int i = 0; i < 9; ++i)
        tick();
    EXPECT_EQ(expiredTicks, (std::vector<int>{3, 6, 9}));
    EXPECT_EQ(now() - start, 900u);
}

TEST_F(SoftTimers, ExpiryStillQueuedIsNotPostedAgain)
{
    int id = startTimer(100);
    for (int i = 0; i < 3; ++i)
        tick(false); // the timer task runs, nobody takes the events
    EXPECT_EQ(queueCount(), 1);
    StackEvent e;
    ASSERT_EQ(takeEvent(e), 1);
    EXPECT_EQ(e.code, EventCode::TimerExpired);
    EXPECT_EQ(e.param, id);
    EXPECT_EQ(e.priority, 1);
}

TEST_F(SoftTimers, StoppedTimerLeavesNoQueuedExpiryBehind)
{
    int other = startTimer(100);
    watchedTimer = startTimer(100);
    addListener(expiryListener);
    tick(false);
    ASSERT_EQ(queueCount(), 2);
    stopTimer(watchedTimer);
    EXPECT_EQ(queueCount(), 1);
    runPass();
    EXPECT_TRUE(expiredTicks.empty());
    // ids outside 1..20 and inactive timers are ignored
    stopTimer(0);
    stopTimer(21);
    stopTimer(watchedTimer);
    stopTimer(other);
}

TEST_F(SoftTimers, TwentyTimersAtMostAndFreedIdsAreReused)
{
    for (int expected = 1; expected <= kTimerCount; ++expected)
        ASSERT_EQ(startTimer(1000), expected);
    EXPECT_EQ(startTimer(1000), 0);
    stopTimer(7);
    EXPECT_EQ(startTimer(1000), 7);
}

TEST_F(SoftTimers, TimerCountOutsideZeroToTwentyIsRefusedAndAValidOneDropsPendingTicks)
{
    EXPECT_EQ(setTimerCount(-1), 1);
    EXPECT_EQ(setTimerCount(21), 1);
    addTicks(300);
    uint32_t before = now();
    EXPECT_EQ(setTimerCount(2), 0);
    EXPECT_EQ(now(), before - 300);
    EXPECT_EQ(startTimer(1), 1);
    EXPECT_EQ(startTimer(1), 2);
    EXPECT_EQ(startTimer(1), 0);
}

TEST(TickSource, AddsToPendingTicksOnItsOwnThreadWithoutLosingAny)
{
    platform::ScopedVirtualClock clock(platform::VirtualClock::Mode::Manual);
    static platform::ManualResetEvent ticked;
    stopTimers();
    createTickSource(kTickPeriodMs);
    EXPECT_EQ(tickPeriod(), kTickPeriodMs);
    startTickSource([] {
        addTicks(kTickPeriodMs);
        ticked.set();
    });
    takeTicks();
    uint32_t taken = 0;
    constexpr int kTicks = 20;
    for (int i = 0; i < kTicks; ++i) {
        ASSERT_TRUE(platform::VirtualClock::awaitTimedWaiters(1));
        ticked.reset();
        platform::VirtualClock::advance(kTickPeriodMs);
        taken += takeTicks(); // races with the tick thread on purpose
        ASSERT_TRUE(ticked.wait(platform::kInfinite));
    }
    taken += takeTicks();
    EXPECT_EQ(taken, kTicks * kTickPeriodMs);
    deleteTickSource();
    EXPECT_EQ(tickPeriod(), 0);
}
