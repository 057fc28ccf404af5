/*
 * Keeps up to twenty software timers on a millisecond clock fed by a tick thread. The tick
 * callback atomically adds tickIncrement to pendingTicks. timerTask runs as a scheduler task on
 * the stack thread: it takes those ticks, advances clockMs, counts each active timer down and
 * posts at most one queued TimerExpired per timer. startTimers reads the increment from the tick
 * source's period, so it must follow createTickSource; without a source the increment is 0.
 * stopTimers leaves the tick thread running, so deleteTickSource is called after it.
 */
#include "fieldbus/soft_timers.h"

#include <atomic>
#include <mutex>
#include <new>

#include "fieldbus/scheduler.h"
#include "fieldbus/stack.h"
#include "platform/thread.h"

namespace orb::fieldbus {
namespace {

// A delay of 0 only stops the timer. The callback is copied into the lambda at start, so a change
// to source.callback takes effect only once the timer is started again.
void startTickDelay(Stack& stack, TickSource& source, uint16_t delay)
{
    std::lock_guard<std::mutex> guard(source.lock);
    source.timer.stop();
    source.delay = delay;
    if (delay != 0) {
        TickCallback fn = source.callback;
        source.timer.start(delay, [fn, &stack] {
            if (fn)
                fn(stack);
        });
    }
}

void tickCallback(Stack& stack) { addTicks(stack, stack.timers.tickIncrement.load()); }

int isTimerEvent(Stack& stack, const StackEvent& e)
{
    // Returns 0 for a queued expiry of the timer whose id is in matchTimerId and 1 for anything
    // else, so callers set matchTimerId first.
    return (e.code == EventCode::TimerExpired && e.param == stack.timers.matchTimerId) ? 0 : 1;
}

int keepUnlessTimerEvent(Stack& stack, const StackEvent& e) { return isTimerEvent(stack, e); }

void timerTask(Stack& stack)
{
    auto& timers = stack.timers.timers;
    auto& timerCount = stack.timers.timerCount;
    auto& clockMs = stack.timers.clockMs;
    auto& matchTimerId = stack.timers.matchTimerId;
    uint32_t elapsed = takeTicks(stack);
    if (elapsed == 0)
        return;
    clockMs += elapsed;
    for (int i = 0; i < timerCount; ++i) {
        SoftTimer& t = timers[i];
        if (!t.active)
            continue;
        // Reloading drops any overshoot. With 100 ms ticks, a 250 ms timer goes 250, 150, 50, -50
        // and then restarts at 250, so it fires every 300 ms. A long gap in ticks still yields
        // only one expiry.
        t.remaining -= static_cast<int32_t>(elapsed);
        if (t.remaining > 0)
            continue;
        ++t.expiries;
        t.remaining = static_cast<int32_t>(t.reload);
        // One queued expiry per timer is enough; a slow listener must not
        // find a backlog of them.
        matchTimerId = i + 1;
        if (!findEvent(stack, isTimerEvent)) {
            StackEvent expired{};
            expired.code = EventCode::TimerExpired;
            expired.param = i + 1;
            expired.priority = 1;
            postEvent(stack, expired);
        }
    }
}

void ignoreOverflow(Stack&, const StackEvent&) {}

} // namespace

int setTimerCount(Stack& stack, int n)
{
    auto& timers = stack.timers.timers;
    auto& timerCount = stack.timers.timerCount;
    auto& pendingTicks = stack.timers.pendingTicks;
    // Only the first n timers are cleared, and ticks gathered earlier are discarded.
    if (n < 0 || n > kTimerCount)
        return 1;
    for (int i = 0; i < n; ++i) {
        timers[i].active = 0;
        timers[i].expiries = 0;
    }
    timerCount = n;
    pendingTicks.store(0);
    return 0;
}

int startTimer(Stack& stack, int32_t periodMs)
{
    auto& timers = stack.timers.timers;
    auto& timerCount = stack.timers.timerCount;
    for (int i = 0; i < timerCount; ++i) {
        SoftTimer& t = timers[i];
        if (t.active)
            continue;
        t.expiries = 0;
        // A period of 0 expires at the first pass with ticks and again at every pass after that.
        t.remaining = periodMs;
        t.reload = static_cast<uint32_t>(periodMs);
        t.active = 1;
        return i + 1;
    }
    return 0;
}

void stopTimer(Stack& stack, int id)
{
    auto& timers = stack.timers.timers;
    auto& matchTimerId = stack.timers.matchTimerId;
    if (id < 1 || id > kTimerCount)
        return;
    SoftTimer& t = timers[id - 1];
    if (!t.active)
        return;
    // Purges an expiry already queued for this timer, so no listener sees it after the stop.
    matchTimerId = id;
    purgeEvents(stack, keepUnlessTimerEvent);
    t.expiries = 0;
    t.active = 0;
}

uint32_t addTicks(Stack& stack, uint32_t ms) { return stack.timers.pendingTicks.fetch_add(ms) + ms; }

uint32_t takeTicks(Stack& stack) { return stack.timers.pendingTicks.exchange(0); }

// Counts ticks the timer task has not yet taken, so this can be ahead of clockMs.
uint32_t now(Stack& stack) { return stack.timers.clockMs + stack.timers.pendingTicks.load(); }

void createTickSource(Stack& stack, uint16_t periodMs)
{
    TickSource*& tickSource = stack.timers.tickSource;
    deleteTickSource(stack);
    // If allocation fails, tickSource stays null; the start calls then do nothing and tickPeriod
    // returns 0.
    tickSource = new (std::nothrow) TickSource;
    if (tickSource)
        tickSource->period = periodMs;
}

void startTickSource(Stack& stack, TickCallback callback)
{
    TickSource* tickSource = stack.timers.tickSource;
    if (!tickSource)
        return;
    // The running lambda holds the old callback, so the timer is stopped and then restarted with
    // the period to use the new one.
    startTickDelay(stack, *tickSource, 0);
    tickSource->callback = callback;
    startTickDelay(stack, *tickSource, tickSource->period);
}

uint16_t tickPeriod(Stack& stack)
{
    TickSource* tickSource = stack.timers.tickSource;
    return tickSource ? tickSource->period : 0;
}

void deleteTickSource(Stack& stack)
{
    TickSource*& tickSource = stack.timers.tickSource;
    if (!tickSource)
        return;
    startTickDelay(stack, *tickSource, 0);
    delete tickSource;
    tickSource = nullptr;
}

void startTimers(Stack& stack)
{
    setOverflowHandler(stack, ignoreOverflow);
    setTimerCount(stack, kTimerCount);
    // Removing first keeps a repeated startTimers from adding timerTask twice. tickIncrement is
    // set before the ticks start.
    removeTask(stack, 0, timerTask);
    stack.timers.tickIncrement.store(tickPeriod(stack));
    startTickSource(stack, tickCallback);
    addTask(stack, 0, timerTask);
}

void stopTimers(Stack& stack)
{
    removeTask(stack, 0, timerTask);
    setTimerCount(stack, 0);
    clearTasks(stack, 0);
    clearTasks(stack, 1);
    clearListeners(stack);
    freeQueue(stack);
}

TimerState::~TimerState()
{
    // The tick thread calls into the stack: it must end before the state goes.
    if (tickSource) {
        {
            std::lock_guard<std::mutex> guard(tickSource->lock);
            tickSource->timer.stop();
        }
        delete tickSource;
    }
}

} // namespace orb::fieldbus
