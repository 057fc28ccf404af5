// A joinable thread that can also be waited for with a time-out on the
// program clock. The owner starts it once and joins or abandons it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include "platform/event.h"

namespace platform {

class Thread {
public:
    Thread() = default;
    ~Thread();                     // joins a thread that is still joinable
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool start(std::function<void()> body);   // false if already started
    bool started() const { return thread_.joinable(); }
    bool finished() const;                    // body has returned
    void join();                              // without limit
    // Waits up to timeoutMs for the body to return; joins it if it did.
    // A thread that did not end is detached and forgotten (returns false).
    bool joinFor(uint32_t timeoutMs);
    bool isCurrent() const;                   // called on this thread
    std::thread::id id() const { return id_; }

private:
    std::thread thread_;
    std::thread::id id_;
    std::shared_ptr<ManualResetEvent> done_;
};

// Calls fn every periodMs on a thread of its own until stopped; stands in for
// the operating system's periodic multimedia timer.
class PeriodicTimer {
public:
    PeriodicTimer() = default;
    ~PeriodicTimer() { stop(); }
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;
    void start(uint32_t periodMs, std::function<void()> fn); // restarts if running
    void stop();
    bool running() const { return thread_.started(); }
private:
    Thread thread_;
    ManualResetEvent stop_;
};

} // namespace platform
