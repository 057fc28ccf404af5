// Twenty software timers on the stack's millisecond clock, the tick source
// (a periodic thread adding 100 ms to pendingTicks) and the start and stop of
// this machinery. Stack thread, except the tick callback.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/thread.h"

namespace orb::fieldbus {

class Stack;

constexpr int kTimerCount = 20;
constexpr uint16_t kTickPeriodMs = 100;

struct SoftTimer {
    uint8_t active = 0;
    int32_t remaining = 0;
    uint32_t reload = 0;
    uint8_t expiries = 0;
};

using TickCallback = void (*)(Stack& stack);

struct TickSource {
    uint16_t period = 0;
    uint16_t delay = 0;
    TickCallback callback = nullptr;
    platform::PeriodicTimer timer;
    std::mutex lock; // serialises start and stop
};

struct TimerState {
    SoftTimer timers[kTimerCount];
    int timerCount = 0;
    // Milliseconds the timer task has accounted for; stack thread only.
    uint32_t clockMs = 0;
    // Added by the tick thread, taken by the timer task: each side is one
    // atomic operation so no tick is lost or counted twice.
    std::atomic<uint32_t> pendingTicks{0};
    std::atomic<uint32_t> tickIncrement{0};
    TickSource* tickSource = nullptr;
    // The id that the queue predicates look for (stack thread only).
    int32_t matchTimerId = 0;

    TimerState() = default;
    TimerState(const TimerState&) = delete;
    TimerState& operator=(const TimerState&) = delete;
    ~TimerState();
};

int setTimerCount(Stack& stack, int n);
int startTimer(Stack& stack, int32_t periodMs); // id 1..20, or 0 when all are in use
void stopTimer(Stack& stack, int id);
uint32_t addTicks(Stack& stack, uint32_t ms);  // atomic
uint32_t takeTicks(Stack& stack);          // atomic take-and-clear
uint32_t now(Stack& stack);          // clock + pendingTicks

void createTickSource(Stack& stack, uint16_t periodMs);
void startTickSource(Stack& stack, TickCallback callback);
uint16_t tickPeriod(Stack& stack);
void deleteTickSource(Stack& stack);

void startTimers(Stack& stack);
void stopTimers(Stack& stack);

} // namespace orb::fieldbus
