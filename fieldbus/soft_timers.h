// Twenty software timers on the stack's millisecond clock, the tick source
// (a periodic thread adding 100 ms to pendingTicks) and the start and stop of
// this machinery. Stack thread, except the tick callback.
#pragma once
#include <cstdint>

namespace orb::fieldbus {

constexpr int kTimerCount = 20;
constexpr uint16_t kTickPeriodMs = 100;

int setTimerCount(int n);
int startTimer(int32_t periodMs); // id 1..20, or 0 when all are in use
void stopTimer(int id);
uint32_t addTicks(uint32_t ms);   // atomic
uint32_t takeTicks();             // atomic take-and-clear
uint32_t now();                   // clock + pendingTicks

void createTickSource(uint16_t periodMs);
void startTickSource(void (*callback)());
uint16_t tickPeriod();
void deleteTickSource();

void startTimers();
void stopTimers();

} // namespace orb::fieldbus
