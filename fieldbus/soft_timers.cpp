#include "fieldbus/soft_timers.h"

#include <atomic>
#include <mutex>
#include <new>

#include "fieldbus/scheduler.h"
#include "platform/thread.h"

namespace orb::fieldbus {
namespace {

struct SoftTimer {
    uint8_t active = 0;
    int32_t remaining = 0;
    uint32_t reload = 0;
    uint8_t expiries = 0;
};

SoftTimer timers[kTimerCount];
int timerCount = 0;

// Milliseconds the timer task has accounted for; stack thread only.
uint32_t clockMs = 0;
// Added by the tick thread, taken by the timer task: each side is one atomic
// operation so no tick is lost or counted twice.
std::atomic<uint32_t> pendingTicks{0};
std::atomic<uint32_t> tickIncrement{0};

struct TickSource {
    uint16_t period = 0;
    uint16_t delay = 0;
    void (*callback)() = nullptr;
    platform::PeriodicTimer timer;
    std::mutex lock; // serialises start and stop
};

TickSource* tickSource = nullptr;

void startTickDelay(TickSource& source, uint16_t delay)
{
    std::lock_guard<std::mutex> guard(source.lock);
    source.timer.stop();
    source.delay = delay;
    if (delay != 0) {
        void (*fn)() = source.callback;
        source.timer.start(delay, [fn] {
            if (fn)
                fn();
        });
    }
}

void tickCallback() { addTicks(tickIncrement.load()); }

// The id that the queue predicates below look for (stack thread only).
int32_t matchTimerId = 0;

int isTimerEvent(const StackEvent& e)
{
    return (e.code == EventCode::TimerExpired && e.param == matchTimerId) ? 0 : 1;
}

int keepUnlessTimerEvent(const StackEvent& e) { return isTimerEvent(e); }

void timerTask()
{
    uint32_t elapsed = takeTicks();
    if (elapsed == 0)
        return;
    clockMs += elapsed;
    for (int i = 0; i < timerCount; ++i) {
        SoftTimer& t = timers[i];
        if (!t.active)
            continue;
        t.remaining -= static_cast<int32_t>(elapsed);
        if (t.remaining > 0)
            continue;
        ++t.expiries;
        t.remaining = static_cast<int32_t>(t.reload);
        // One queued expiry per timer is enough; a slow listener must not
        // find a backlog of them.
        matchTimerId = i + 1;
        if (!findEvent(isTimerEvent)) {
            StackEvent expired{};
            expired.code = EventCode::TimerExpired;
            expired.param = i + 1;
            expired.priority = 1;
            postEvent(expired);
        }
    }
}

void ignoreOverflow(const StackEvent&) {}

} // namespace

int setTimerCount(int n)
{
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

int startTimer(int32_t periodMs)
{
    for (int i = 0; i < timerCount; ++i) {
        SoftTimer& t = timers[i];
        if (t.active)
            continue;
        t.expiries = 0;
        t.remaining = periodMs;
        t.reload = static_cast<uint32_t>(periodMs);
        t.active = 1;
        return i + 1;
    }
    return 0;
}

void stopTimer(int id)
{
    if (id < 1 || id > kTimerCount)
        return;
    SoftTimer& t = timers[id - 1];
    if (!t.active)
        return;
    matchTimerId = id;
    purgeEvents(keepUnlessTimerEvent);
    t.expiries = 0;
    t.active = 0;
}

uint32_t addTicks(uint32_t ms) { return pendingTicks.fetch_add(ms) + ms; }

uint32_t takeTicks() { return pendingTicks.exchange(0); }

uint32_t now() { return clockMs + pendingTicks.load(); }

void createTickSource(uint16_t periodMs)
{
    deleteTickSource();
    tickSource = new (std::nothrow) TickSource;
    if (tickSource)
        tickSource->period = periodMs;
}

void startTickSource(void (*callback)())
{
    if (!tickSource)
        return;
    startTickDelay(*tickSource, 0);
    tickSource->callback = callback;
    startTickDelay(*tickSource, tickSource->period);
}

uint16_t tickPeriod() { return tickSource ? tickSource->period : 0; }

void deleteTickSource()
{
    if (!tickSource)
        return;
    startTickDelay(*tickSource, 0);
    delete tickSource;
    tickSource = nullptr;
}

void startTimers()
{
    setOverflowHandler(ignoreOverflow);
    setTimerCount(kTimerCount);
    removeTask(0, timerTask);
    tickIncrement.store(tickPeriod());
    startTickSource(tickCallback);
    addTask(0, timerTask);
}

void stopTimers()
{
    removeTask(0, timerTask);
    setTimerCount(0);
    clearTasks(0);
    clearTasks(1);
    clearListeners();
    freeQueue();
}

} // namespace orb::fieldbus
