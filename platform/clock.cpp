// One mutex and condition variable serve every event, timed mutex and the
// virtual clock: the program has a handful of threads, and a single wake-up
// channel keeps waits on several events and on virtual time simple.
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/sync_internal.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {
namespace detail {

std::mutex& syncMutex()
{
    static std::mutex m;
    return m;
}

std::condition_variable& syncCondition()
{
    static std::condition_variable c;
    return c;
}

namespace {
std::atomic<int> g_mode{0}; // 0 real, 1 virtual manual, 2 virtual auto
uint64_t g_virtualNow = 0;  // guarded by syncMutex
int g_timedWaiters = 0;     // guarded by syncMutex
std::atomic<uint32_t> g_autoGraceMs{2};

uint64_t realNow()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
} // namespace

bool isVirtual() { return g_mode.load() != 0; }

uint64_t nowLocked()
{
    return isVirtual() ? g_virtualNow : realNow();
}

bool waitUntil(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, const std::function<bool()>& ready)
{
    if (ready())
        return true;
    if (timeoutMs == 0)
        return false;
    auto& cv = syncCondition();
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
    cv.notify_all(); // lets awaitTimedWaiters see us
    bool ok;
    if (mode == 1) {
        cv.wait(lock, [&] { return ready() || g_virtualNow >= deadline; });
        ok = ready();
    } else {
        ok = cv.wait_for(lock, std::chrono::milliseconds(g_autoGraceMs.load()), ready);
        if (!ok && g_virtualNow < deadline) {
            g_virtualNow = deadline;
            cv.notify_all();
        }
    }
    --g_timedWaiters;
    return ok;
}

void notifyAll() { syncCondition().notify_all(); }

void timedWaiterEnter()
{
    std::lock_guard<std::mutex> lock(syncMutex());
    ++g_timedWaiters;
    syncCondition().notify_all();
}

void timedWaiterLeave()
{
    std::lock_guard<std::mutex> lock(syncMutex());
    --g_timedWaiters;
}

void setVirtual(int mode, uint64_t start, uint32_t graceMs)
{
    g_autoGraceMs.store(graceMs);
    std::lock_guard<std::mutex> lock(syncMutex());
    g_mode.store(mode);
    g_virtualNow = start;
    g_timedWaiters = 0;
    syncCondition().notify_all();
}

void advanceLocked(uint64_t to)
{
    if (to > g_virtualNow)
        g_virtualNow = to;
}

int isAutoMode() { return g_mode.load() == 2; }

uint32_t autoGraceMs() { return g_autoGraceMs.load(); }

} // namespace detail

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

void ManualResetEvent::set()
{
    std::lock_guard<std::mutex> lock(detail::syncMutex());
    set_ = true;
    detail::notifyAll();
}

void ManualResetEvent::reset()
{
    std::lock_guard<std::mutex> lock(detail::syncMutex());
    set_ = false;
}

bool ManualResetEvent::isSet() const
{
    std::lock_guard<std::mutex> lock(detail::syncMutex());
    return set_;
}

bool ManualResetEvent::wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(detail::syncMutex());
    return detail::waitUntil(lock, timeoutMs, [this] { return set_; });
}

int waitAny(ManualResetEvent* const* events, int count, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(detail::syncMutex());
    int found = -1;
    auto ready = [&] {
        for (int i = 0; i < count; ++i)
            if (events[i]->set_) {
                found = i;
                return true;
            }
        return false;
    };
    detail::waitUntil(lock, timeoutMs, ready);
    return found;
}

bool TimedMutex::lock(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(detail::syncMutex());
    if (!detail::waitUntil(lock, timeoutMs, [this] { return !locked_; }))
        return false;
    locked_ = true;
    return true;
}

void TimedMutex::unlock()
{
    std::lock_guard<std::mutex> lock(detail::syncMutex());
    locked_ = false;
    detail::notifyAll();
}

} // namespace platform
