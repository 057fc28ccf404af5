/*
 * Tests the timing primitives, mostly under a virtual clock that a ScopedVirtualClock installs for
 * one scope. In Manual mode time moves only when the test calls advance. In Auto mode the clock
 * jumps to the deadline of a wait that nothing will satisfy. The tests measure the waits of
 * events, the timed mutex, thread joins and the periodic timer through tickCount on that clock, so
 * no real time passes. The last test checks that C-style formatting and parsing keep a decimal
 * point whatever the process locale is.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <thread>

#include "platform/c_format.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/thread.h"

using namespace platform;

// Given a manual virtual clock, a 90 s wait ends only once time is advanced past it.
TEST(VirtualClock, ManualWaitEndsWhenTimeIsAdvancedPastDeadline)
{
    ScopedVirtualClock clock(VirtualClock::Mode::Manual);
    ManualResetEvent never;
    std::atomic<bool> done{false};
    uint32_t start = tickCount();
    std::thread waiter([&] {
        EXPECT_FALSE(never.wait(90000));
        done = true;
    });
    // This blocks until one timed wait is registered, so the advances below are measured against
    // the waiter's deadline.
    ASSERT_TRUE(VirtualClock::awaitTimedWaiters(1));
    // 89999 ms is one short of the 90000 ms deadline, so the wait must still be pending, and the
    // further 1 ms reaches it exactly.
    VirtualClock::advance(89999);
    EXPECT_FALSE(done.load());
    VirtualClock::advance(1);
    waiter.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(tickCount() - start, 90000u);
}

TEST(VirtualClock, AutoModeJumpsToDeadlineOfUnsatisfiedWait)
{
    ScopedVirtualClock clock(VirtualClock::Mode::Auto);
    ManualResetEvent never;
    uint32_t start = tickCount();
    EXPECT_FALSE(never.wait(1000000));
    // The failed wait moves the clock by exactly its time-out; sleepMs then adds its 500 ms on top
    // of that.
    EXPECT_EQ(tickCount() - start, 1000000u);
    sleepMs(500);
    EXPECT_EQ(tickCount() - start, 1000500u);
}

TEST(ManualResetEvent, StaysSetUntilResetAndWaitAnyReportsLowestSignalled)
{
    ManualResetEvent a, b;
    // waitAny returns -1 when neither event is set within the time-out; otherwise it returns the
    // index of a set event, and 0 when both are set.
    EXPECT_EQ(waitAny(a, b, 0), -1);
    b.set();
    EXPECT_EQ(waitAny(a, b, kInfinite), 1);
    EXPECT_TRUE(b.wait(0)); // manual reset: still set
    a.set();
    EXPECT_EQ(waitAny(a, b, 0), 0);
    a.reset();
    b.reset();
    EXPECT_FALSE(a.isSet() || b.isSet());
}

TEST(TimedMutex, SecondLockTimesOutInVirtualTime)
{
    ScopedVirtualClock clock(VirtualClock::Mode::Auto);
    TimedMutex m;
    ASSERT_TRUE(m.lock(0));
    uint32_t start = tickCount();
    std::thread other([&] { EXPECT_FALSE(m.lock(200)); });
    other.join();
    // The check is GE, not EQ, because the failed lock only has to wait at least its 200 ms.
    EXPECT_GE(tickCount() - start, 200u);
    m.unlock();
    EXPECT_TRUE(m.lock(0));
    m.unlock();
}

TEST(Thread, JoinForGivesUpOnAThreadThatDoesNotEnd)
{
    ScopedVirtualClock clock(VirtualClock::Mode::Auto);
    ManualResetEvent release;
    {
        Thread t;
        ASSERT_TRUE(t.start([&] { release.wait(kInfinite); }));
        EXPECT_FALSE(t.joinFor(10000)); // detached and forgotten
    }
    release.set();
    VirtualClock::uninstall(); // a real thread start may take longer than the auto grace
    Thread quick;
    quick.start([] {});
    EXPECT_TRUE(quick.joinFor(10000));
}

TEST(PeriodicTimer, TicksOnTheProgramClock)
{
    ScopedVirtualClock clock(VirtualClock::Mode::Manual);
    std::atomic<int> ticks{0};
    PeriodicTimer timer;
    timer.start(100, [&] { ++ticks; });
    for (int i = 0; i < 3; ++i) {
        // Each round waits until the timer is waiting on its next period, advances one period,
        // then spins until the tick lands, so each advance gives exactly one tick.
        ASSERT_TRUE(VirtualClock::awaitTimedWaiters(1));
        int before = ticks.load();
        VirtualClock::advance(100);
        while (ticks.load() == before)
            std::this_thread::yield();
    }
    timer.stop();
    EXPECT_EQ(ticks.load(), 3);
}

// A desktop with a comma locale must not change numbers in records or files.
TEST(CFormat, IgnoresTheProcessLocale)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The current locale name is copied because the pointer setlocale returns may not survive the
    // next setlocale call.
    std::string saved = old ? old : "C";
    bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    // A comma locale would change these numbers if the process locale were used, so the expected
    // text uses points only.
    EXPECT_EQ(formatC("%G;%g;%.2f;%li", 2.5, 0.125, 1.0, -7L), "2.5;0.125;1.00;-7");
    const char* end = nullptr;
    EXPECT_DOUBLE_EQ(parseDoubleC("12.75;", &end), 12.75);
    // end is left on the first character not parsed, here the separator.
    EXPECT_EQ(*end, ';');
    std::setlocale(LC_ALL, saved.c_str());
    // The skip comes only after the locale is restored, so the process is left as it was.
    if (!german)
        GTEST_SKIP() << "no German locale installed; checked in the C locale only";
}
