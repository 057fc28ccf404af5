/*
 * Tests the stack's software timers and its tick source. The fixture advances time by hand: each
 * tick adds one tick period of pending ticks, then runs either a full scheduler pass or only task
 * list 0. That lets a test tell expiries that were merely queued from those a listener received.
 * The vector, tick counter and watched id at namespace scope are shared by the fixture and the
 * listener, so SetUp resets the first two. The last test drives a real tick thread against a
 * manual virtual clock.
 */
#include "fieldbus/soft_timers.h"

#include <gtest/gtest.h>

#include <vector>

#include "fieldbus/scheduler.h"
#include "fieldbus/stack.h"
#include "platform/clock.h"
#include "platform/event.h"

using namespace orb::fieldbus;

namespace {

std::vector<int> expiredTicks; // tick numbers on which a -3 event arrived
int currentTick = 0;
int watchedTimer = 0;

void expiryListener(Stack&, StackEvent& e)
{
    // Only expiries of the watched timer are recorded and consumed; any other event passes through
    // untouched.
    if (e.code == EventCode::TimerExpired && e.param == watchedTimer) {
        expiredTicks.push_back(currentTick);
        consumeEvent(e);
    }
}

// Timers driven by hand: no tick source, each tick is 100 ms of pendingTicks
// followed by a scheduler pass (the timer task sits in task list 0).
class SoftTimers : public ::testing::Test {
protected:
    Stack stack;
    void SetUp() override
    {
        // Stopping first gives each test freshly started timers, whatever an earlier test left
        // running.
        stopTimers(stack);
        startTimers(stack);
        expiredTicks.clear();
        currentTick = 0;
    }
    void TearDown() override { stopTimers(stack); }
    void tick(bool pass = true)
    {
        ++currentTick;
        addTicks(stack, kTickPeriodMs);
        // A full pass also dispatches queued events to listeners, while task list 0 alone runs the
        // timer task and leaves its events in the queue.
        if (pass)
            runPass(stack);
        else
            runTasks(stack, 0);
    }
};

} // namespace

TEST_F(SoftTimers, TimerOf250msExpiresOnTheThirdTickThenEveryThirdTick)
{
    const uint32_t start = now(stack);
    watchedTimer = startTimer(stack, 250);
    ASSERT_NE(watchedTimer, 0);
    addListener(stack, expiryListener);
    for (int i = 0; i < 9; ++i)
        tick();
    // Worked: 250 ms needs three 100 ms ticks (300 ≥ 250), and the 50 ms excess is not carried
    // over, so each reload again takes three ticks: 3, 6, 9.
    EXPECT_EQ(expiredTicks, (std::vector<int>{3, 6, 9}));
    EXPECT_EQ(now(stack) - start, 900u);
}

TEST_F(SoftTimers, ExpiryStillQueuedIsNotPostedAgain)
{
    int id = startTimer(stack, 100);
    for (int i = 0; i < 3; ++i)
        tick(false); // the timer task runs, nobody takes the events
    // Three expiries of one timer leave a single queued event, because an expiry still waiting in
    // the queue is not posted again.
    EXPECT_EQ(queueCount(stack), 1);
    StackEvent e;
    ASSERT_EQ(takeEvent(stack, e), 1);
    EXPECT_EQ(e.code, EventCode::TimerExpired);
    EXPECT_EQ(e.param, id);
    EXPECT_EQ(e.priority, 1);
}

TEST_F(SoftTimers, StoppedTimerLeavesNoQueuedExpiryBehind)
{
    int other = startTimer(stack, 100);
    watchedTimer = startTimer(stack, 100);
    addListener(stack, expiryListener);
    tick(false);
    ASSERT_EQ(queueCount(stack), 2);
    // Stopping the watched timer also removes its queued expiry, so the following pass has nothing
    // to hand the listener.
    stopTimer(stack, watchedTimer);
    EXPECT_EQ(queueCount(stack), 1);
    runPass(stack);
    EXPECT_TRUE(expiredTicks.empty());
    // ids outside 1..20 and inactive timers are ignored
    stopTimer(stack, 0);
    stopTimer(stack, 21);
    stopTimer(stack, watchedTimer);
    stopTimer(stack, other);
}

TEST_F(SoftTimers, TwentyTimersAtMostAndFreedIdsAreReused)
{
    for (int expected = 1; expected <= kTimerCount; ++expected)
        ASSERT_EQ(startTimer(stack, 1000), expected);
    EXPECT_EQ(startTimer(stack, 1000), 0);
    stopTimer(stack, 7);
    // The freed id 7 comes back, not a new number, since only seven was free.
    EXPECT_EQ(startTimer(stack, 1000), 7);
}

TEST_F(SoftTimers, TimerCountOutsideZeroToTwentyIsRefusedAndAValidOneDropsPendingTicks)
{
    EXPECT_EQ(setTimerCount(stack, -1), 1);
    EXPECT_EQ(setTimerCount(stack, 21), 1);
    addTicks(stack, 300);
    uint32_t before = now(stack);
    EXPECT_EQ(setTimerCount(stack, 2), 0);
    // A valid count discards the 300 pending ticks, and now() drops by exactly that amount, so
    // now() includes pending ticks.
    EXPECT_EQ(now(stack), before - 300);
    EXPECT_EQ(startTimer(stack, 1), 1);
    EXPECT_EQ(startTimer(stack, 1), 2);
    EXPECT_EQ(startTimer(stack, 1), 0);
}

TEST(TickSource, AddsToPendingTicksOnItsOwnThreadWithoutLosingAny)
{
    platform::ScopedVirtualClock clock(platform::VirtualClock::Mode::Manual);
    static platform::ManualResetEvent ticked;
    Stack stack;
    createTickSource(stack, kTickPeriodMs);
    EXPECT_EQ(tickPeriod(stack), kTickPeriodMs);
    startTickSource(stack, [](Stack& ticking) {
        addTicks(ticking, kTickPeriodMs);
        ticked.set();
    });
    takeTicks(stack);
    uint32_t taken = 0;
    constexpr int kTicks = 20;
    for (int i = 0; i < kTicks; ++i) {
        // Advancing only once the tick thread sits in its timed wait makes each advance end
        // exactly one wait, so twenty advances add exactly twenty periods.
        ASSERT_TRUE(platform::VirtualClock::awaitTimedWaiters(1));
        ticked.reset();
        platform::VirtualClock::advance(kTickPeriodMs);
        taken += takeTicks(stack); // races with the tick thread on purpose
        ASSERT_TRUE(ticked.wait(platform::kInfinite));
    }
    taken += takeTicks(stack);
    EXPECT_EQ(taken, kTicks * kTickPeriodMs);
    deleteTickSource(stack);
    EXPECT_EQ(tickPeriod(stack), 0);
}
