// Millisecond time for the whole program: the tick count, sleeps and every
// timed wait go through here, so tests can swap in a virtual clock and run
// 5 s, 90 s or 1,000,000 ms time-outs without waiting for them.
// Any thread may call these; the clock is chosen once, before threads start.
#pragma once
#include <cstdint>

namespace platform {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Milliseconds since an arbitrary start, wrapping at 2^32 like the system tick.
uint32_t tickCount();

// Blocks the calling thread for about `ms` milliseconds of clock time.
void sleepMs(uint32_t ms);

// A clock that only moves when told to (tests). Install with useVirtualClock
// before any thread of the code under test starts; useRealClock restores.
//
// Manual mode: time moves only by advance(); a timed wait returns once its
// deadline has been reached by advancing, or its condition holds.
// Auto mode: a timed wait that is not satisfied within a short real grace
// (a millisecond or two) moves the clock to its own deadline and times out;
// sleepMs moves the clock at once. Single-threaded fakes suit this mode.
class VirtualClock {
public:
    enum class Mode { Manual, Auto };
    // graceMs: in Auto mode, how long (real ms) a wait may stay unsatisfied
    // before the clock jumps; raise it for tests whose threads do real work.
    static void install(Mode mode, uint32_t start = 1000, uint32_t graceMs = 2);
    static void uninstall();
    static void advance(uint32_t ms);
    static uint32_t now();
    // Number of threads blocked right now in a timed wait or sleep.
    static int timedWaiters();
    // Blocks (in real time, at most realLimitMs) until at least n threads sit
    // in a timed wait; returns false if that did not happen in time.
    static bool awaitTimedWaiters(int n, uint32_t realLimitMs = 5000);
};

// RAII guard for tests.
struct ScopedVirtualClock {
    explicit ScopedVirtualClock(VirtualClock::Mode mode, uint32_t start = 1000, uint32_t graceMs = 2)
    {
        VirtualClock::install(mode, start, graceMs);
    }
    ~ScopedVirtualClock() { VirtualClock::uninstall(); }
    ScopedVirtualClock(const ScopedVirtualClock&) = delete;
    ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
};

} // namespace platform
