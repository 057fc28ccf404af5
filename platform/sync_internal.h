// Internals shared by the clock, the events and the socket waits.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform::detail {
std::mutex& syncMutex();
std::condition_variable& syncCondition();
bool isVirtual();
int isAutoMode();
uint64_t nowLocked();
// Waits on the shared condition until ready() or the time-out on the program
// clock; the lock must hold syncMutex(). Returns ready().
// A non-owning reference to the readiness test: waits happen per message, so
// they must not allocate.
class ReadyRef {
public:
    template <class F>
    ReadyRef(const F& f) : object_(&f), call_([](const void* o) { return (*static_cast<const F*>(o))(); }) {}
    bool operator()() const { return call_(object_); }

private:
    const void* object_;
    bool (*call_)(const void*);
};

// Waits until ready() or the time-out on the program clock; the lock must
// hold syncMutex(). The waiting thread is woken by notifyAll and by
// notifyWatchers of one of the `watched` objects (events, timed mutexes).
// Returns ready().
bool waitUntil(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, ReadyRef ready,
               const void* const* watched = nullptr, int watchedCount = 0);
// Wakes every waiter (the clock moved, a socket wait ended).
void notifyAll();
// Wakes only the threads that wait on `object`; syncMutex() held.
void notifyWatchers(const void* object);
void timedWaiterEnter();
void timedWaiterLeave();
void advanceLocked(uint64_t to);
uint32_t autoGraceMs();
} // namespace platform::detail
