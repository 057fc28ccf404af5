// One mutex serves every event, timed mutex and the virtual clock: the program
// has a handful of threads, and one lock keeps waits on several events and on
// virtual time simple. Each waiting thread sleeps on its own condition and
// says what it waits for, so setting an event wakes only the threads that
// wait on it, not every thread of the program.
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/sync_internal.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace platform {
namespace detail {

// Guards every event flag, every TimedMutex state, the virtual time and the waiter list. As a
// function-local static it is built on first use, whatever order static objects start in.
std::mutex& syncMutex()
{
    static std::mutex m;
    return m;
}

// Only notifyAll wakes this shared condition, and awaitTimedWaiters sleeps on it. Waiting threads
// sleep on their own Waiter conditions instead.
std::condition_variable& syncCondition()
{
    static std::condition_variable c;
    return c;
}

namespace {
std::atomic<int> g_mode{0}; // 0 real, 1 virtual manual, 2 virtual auto
uint64_t g_virtualNow = 0;  // guarded by syncMutex
int g_timedWaiters = 0;     // guarded by syncMutex
// Real milliseconds an auto-mode wait stays unsatisfied before it jumps the clock. It is atomic so
// that waits read it without depending on who set it.
std::atomic<uint32_t> g_autoGraceMs{2};

uint64_t realNow()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
} // namespace

bool isVirtual() { return g_mode.load() != 0; }

// In virtual modes the caller must hold syncMutex, because g_virtualNow is read here without
// taking it.
uint64_t nowLocked()
{
    return isVirtual() ? g_virtualNow : realNow();
}

namespace {
// A thread's entry in the list of waiting threads; guarded by syncMutex.
struct Waiter {
    std::condition_variable cv;
    // The objects whose signal should wake this waiter. It points into the waiting call's own
    // storage, so it is valid only for that one wait.
    const void* const* watched = nullptr;
    int watchedCount = 0;
    Waiter* prev = nullptr;
    Waiter* next = nullptr;
};
Waiter* g_waiters = nullptr;

// Enters the calling thread in the list for the length of one wait.
class WaiterScope {
public:
    // Pushes the thread's Waiter onto the head of the list. The constructor and destructor both
    // run with syncMutex held; the destructor unlinks in constant time through prev and next.
    WaiterScope(const void* const* watched, int count) : w_(self())
    {
        w_.watched = watched;
        w_.watchedCount = count;
        w_.prev = nullptr;
        w_.next = g_waiters;
        if (g_waiters)
            g_waiters->prev = &w_;
        g_waiters = &w_;
    }
    ~WaiterScope()
    {
        if (w_.prev)
            w_.prev->next = w_.next;
        else
            g_waiters = w_.next;
        if (w_.next)
            w_.next->prev = w_.prev;
    }
    WaiterScope(const WaiterScope&) = delete;
    WaiterScope& operator=(const WaiterScope&) = delete;
    std::condition_variable& cv() { return w_.cv; }

private:
    static Waiter& self()
    {
        // One Waiter per thread is enough because a thread sits in at most one wait at a time.
        // Reusing it avoids building a condition variable per wait.
        thread_local Waiter w;
        return w;
    }
    Waiter& w_;
};
} // namespace

// Needs syncMutex held through lock and returns whether ready() held at the end. A zero timeout
// only polls, and kInfinite waits on the condition alone in any mode without counting as a timed
// waiter. Real mode uses a steady_clock deadline. Virtual modes use g_virtualNow plus timeoutMs
// and count the thread as a timed waiter while it waits.
bool waitUntil(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, ReadyRef ready, const void* const* watched,
               int watchedCount)
{
    if (ready())
        return true;
    if (timeoutMs == 0)
        return false;
    WaiterScope waiter(watched, watchedCount);
    auto& cv = waiter.cv();
    if (timeoutMs == kInfinite) {
        cv.wait(lock, ready);
        return true;
    }
    const int mode = g_mode.load();
    if (mode == 0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        return cv.wait_until(lock, deadline, ready);
    }
    const uint64_t deadline = g_virtualNow + timeoutMs;
    ++g_timedWaiters;
    notifyAll(); // lets awaitTimedWaiters see us
    bool ok;
    if (mode == 1) {
        // Only an advance (through notifyAll) or a set of a watched object wakes this. Example: at
        // 1000 with a 500 ms timeout the deadline is 1500. advance(300) leaves the thread waiting,
        // and a further advance(200) ends the wait with false unless ready() now holds.
        cv.wait(lock, [&] { return ready() || g_virtualNow >= deadline; });
        ok = ready();
    } else {
        // Waits only the real grace. If the wait is still unsatisfied, it moves the clock to its
        // own deadline, never backwards, and wakes everyone so that other waits recheck against
        // the new time.
        ok = cv.wait_for(lock, std::chrono::milliseconds(g_autoGraceMs.load()), ready);
        if (!ok && g_virtualNow < deadline) {
            g_virtualNow = deadline;
            notifyAll();
        }
    }
    --g_timedWaiters;
    return ok;
}

// Wakes every waiting thread whatever it watches, which is needed when virtual time moves because
// any timed wait may now be due. The caller holds syncMutex.
void notifyAll()
{
    syncCondition().notify_all();
    for (Waiter* w = g_waiters; w; w = w->next)
        w->cv.notify_one();
}

// Wakes only threads whose watched list contains object. The break ensures a waiter that lists the
// object twice is notified once.
void notifyWatchers(const void* object)
{
    for (Waiter* w = g_waiters; w; w = w->next)
        for (int i = 0; i < w->watchedCount; ++i)
            if (w->watched[i] == object) {
                w->cv.notify_one();
                break;
            }
}

// Takes syncMutex itself, so callers must not hold it. Each enter needs a matching
// timedWaiterLeave for the count to stay right.
void timedWaiterEnter()
{
    std::lock_guard<std::mutex> lock(syncMutex());
    ++g_timedWaiters;
    notifyAll();
}

void timedWaiterLeave()
{
    std::lock_guard<std::mutex> lock(syncMutex());
    --g_timedWaiters;
}

// Zeroes the timed-waiter count and wakes every waiter, so waits that started under the old mode
// recheck their conditions.
void setVirtual(int mode, uint64_t start, uint32_t graceMs)
{
    g_autoGraceMs.store(graceMs);
    std::lock_guard<std::mutex> lock(syncMutex());
    g_mode.store(mode);
    g_virtualNow = start;
    g_timedWaiters = 0;
    notifyAll();
}

// Moves virtual time only forward. The caller holds syncMutex and wakes waiters itself.
void advanceLocked(uint64_t to)
{
    if (to > g_virtualNow)
        g_virtualNow = to;
}

int isAutoMode() { return g_mode.load() == 2; }

uint32_t autoGraceMs() { return g_autoGraceMs.load(); }

} // namespace detail

// The value is truncated to 32 bits, so it wraps about every 49.7 days. Virtual time is read under
// the lock because advance writes it.
uint32_t tickCount()
{
    if (!detail::isVirtual())
        return static_cast<uint32_t>(detail::realNow());
    std::lock_guard<std::mutex> lock(detail::syncMutex());
    return static_cast<uint32_t>(detail::g_virtualNow);
}

void sleepMs(uint32_t ms)
{
    if (!detail::isVirtual()) {
        if (ms == 0)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    std::unique_lock<std::mutex> lock(detail::syncMutex());
    // In auto mode sleeping moves the shared clock by ms at once and returns. Two threads that
    // each sleep 100 ms move it 200 ms in all.
    if (detail::g_mode.load() == 2) {
        detail::g_virtualNow += ms;
        detail::notifyAll();
        lock.unlock();
        std::this_thread::yield();
        return;
    }
    if (ms == 0) {
        lock.unlock();
        std::this_thread::yield();
        return;
    }
    // A timed wait whose condition never holds, so only clock movement up to now plus ms ends it.
    detail::waitUntil(lock, ms, [] { return false; });
}

void VirtualClock::install(Mode mode, uint32_t start, uint32_t graceMs)
{
    detail::setVirtual(mode == Mode::Manual ? 1 : 2, start, graceMs);
}

void VirtualClock::uninstall() { detail::setVirtual(0, 0, 2); }

void VirtualClock::advance(uint32_t ms)
{
    std::lock_guard<std::mutex> lock(detail::syncMutex());
    detail::g_virtualNow += ms;
    detail::notifyAll();
}

uint32_t VirtualClock::now() { return tickCount(); }

int VirtualClock::timedWaiters()
{
    std::lock_guard<std::mutex> lock(detail::syncMutex());
    return detail::g_timedWaiters;
}

bool VirtualClock::awaitTimedWaiters(int n, uint32_t realLimitMs)
{
    std::unique_lock<std::mutex> lock(detail::syncMutex());
    return detail::syncCondition().wait_for(lock, std::chrono::milliseconds(realLimitMs),
                                            [n] { return detail::g_timedWaiters >= n; });
}

// ---- events -------------------------------------------------------------

// The flag is written under the lock and read without it: a waiter tests it
// under the lock, so a set that skips an unchanged flag misses no one.
void ManualResetEvent::set()
{
    if (set_.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(detail::syncMutex());
    set_.store(true, std::memory_order_release);
    detail::notifyWatchers(this);
}

void ManualResetEvent::reset()
{
    // Nothing waits for an event to become clear, so a reset wakes no one.
    if (!set_.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(detail::syncMutex());
    set_.store(false, std::memory_order_release);
}

bool ManualResetEvent::isSet() const { return set_.load(std::memory_order_acquire); }

bool ManualResetEvent::wait(uint32_t timeoutMs)
{
    if (set_.load(std::memory_order_acquire))
        return true;
    std::unique_lock<std::mutex> lock(detail::syncMutex());
    const void* self = this;
    // A relaxed load suffices under the lock, because set stores the flag while holding the same
    // lock.
    return detail::waitUntil(lock, timeoutMs, [this] { return set_.load(std::memory_order_relaxed); }, &self, 1);
}

int waitAny(ManualResetEvent* const* events, int count, uint32_t timeoutMs)
{
    for (int i = 0; i < count; ++i)
        if (events[i]->set_.load(std::memory_order_acquire))
            return i;
    std::unique_lock<std::mutex> lock(detail::syncMutex());
    int found = -1;
    auto ready = [&] {
        for (int i = 0; i < count; ++i)
            if (events[i]->set_.load(std::memory_order_relaxed)) {
                found = i;
                return true;
            }
        return false;
    };
    // Up to four watched pointers live on the stack, and longer lists use the vector.
    const void* few[4];
    std::vector<const void*> many;
    const void** watched = few;
    if (count > 4) {
        many.resize(static_cast<size_t>(count));
        watched = many.data();
    }
    for (int i = 0; i < count; ++i)
        watched[i] = events[i];
    // found is written by the last ready() check: the lowest index set, or -1 on time-out. With
    // events 1 and 2 both set it returns 1.
    detail::waitUntil(lock, timeoutMs, ready, watched, count);
    return found;
}

bool TimedMutex::lock(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(detail::syncMutex());
    const void* self = this;
    // Claims the mutex under the same lock that saw it free, so two threads woken by one unlock
    // cannot both take it.
    if (!detail::waitUntil(lock, timeoutMs, [this] { return !locked_; }, &self, 1))
        return false;
    locked_ = true;
    return true;
}

void TimedMutex::unlock()
{
    std::lock_guard<std::mutex> lock(detail::syncMutex());
    locked_ = false;
    detail::notifyWatchers(this);
}

} // namespace platform
