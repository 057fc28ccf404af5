// Internals shared by the clock, the events and the socket waits.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace platform::detail {
std::mutex& syncMutex();
std::condition_variable& syncCondition();
bool isVirtual();
int isAutoMode();
uint64_t nowLocked();
// Waits on the shared condition until ready() or the time-out on the program
// clock; the lock must hold syncMutex(). Returns ready().
bool waitUntil(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, const std::function<bool()>& ready);
void notifyAll();
void timedWaiterEnter();
void timedWaiterLeave();
void advanceLocked(uint64_t to);
uint32_t autoGraceMs();
} // namespace platform::detail
