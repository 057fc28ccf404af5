// Manual-reset events, a mutex with a timed lock, and waits on them that run
// on the program clock (real or virtual). Events stay signalled until reset.
// Any thread may set, reset, test or wait.
#pragma once
#include <atomic>
#include <cstdint>
#include "platform/clock.h"

namespace platform {

class ManualResetEvent {
public:
    explicit ManualResetEvent(bool initiallySet = false) : set_(initiallySet) {}
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    void set();
    void reset();
    bool isSet() const;
    // True when signalled within timeoutMs (kInfinite waits without limit).
    bool wait(uint32_t timeoutMs);

private:
    friend int waitAny(ManualResetEvent* const* events, int count, uint32_t timeoutMs);
    std::atomic<bool> set_;
};

// Waits for the first of `count` events; returns the index of a signalled
// one (the lowest index when several are), or -1 on time-out.
int waitAny(ManualResetEvent* const* events, int count, uint32_t timeoutMs);

// Convenience for the common pair.
inline int waitAny(ManualResetEvent& a, ManualResetEvent& b, uint32_t timeoutMs)
{
    ManualResetEvent* both[2] = {&a, &b};
    return waitAny(both, 2, timeoutMs);
}

// A non-recursive mutex whose lock can give up after a time-out measured on
// the program clock.
class TimedMutex {
public:
    TimedMutex() = default;
    TimedMutex(const TimedMutex&) = delete;
    TimedMutex& operator=(const TimedMutex&) = delete;
    bool lock(uint32_t timeoutMs); // true when obtained
    void unlock();
private:
    bool locked_ = false;
};

} // namespace platform
