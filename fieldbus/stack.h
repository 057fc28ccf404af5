// The field protocol stack as one object with a thread of its own: start
// brings it up on that thread in the order the system expects (driver, tick
// source, bus master, node layer, timers, the application's listeners,
// request slots), the thread runs a pass every 3 ms, and stop shuts it down
// there in the reverse order. start, stop and the destructor run on the
// owner's thread; abort on any thread. The driver is not owned and must
// outlive stop().
#pragma once
#include <cstdint>

#include "fieldbus/driver_adapter.h"
#include "platform/event.h"
#include "platform/thread.h"

namespace orb::fieldbus {

class Stack;

// What the application adds to the stack: called on the stack's thread
// right after the timers start and first thing at shut-down.
struct StackApplication {
    void (*started)(Stack& stack, void* context) = nullptr;
    void (*stopping)(Stack& stack, void* context) = nullptr;
    void* context = nullptr;
};

class Stack {
public:
    static constexpr uint32_t kIdentity = 65537;
    static constexpr uint32_t kPassWaitMs = 3;
    // How long a stop waits for the thread before it aborts: the driver is
    // expected to end its exchanges on the stop event well before (the link
    // channel gives a reply 200 ms more); this catches one that does not.
    static constexpr uint32_t kStopAbortMs = 1000;

    Stack() = default;
    ~Stack() { stop(); }
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;

    // False when the stack runs already or its thread cannot start.
    bool start(BusDriver* driver, uint32_t serialNumber, const StackApplication& application = {});
    // Returns once the stack's thread has ended; nothing the thread uses is
    // released before. Does nothing when the stack is not running.
    void stop();
    // Makes the link exchange in progress, every pending service request and
    // the stack end promptly; stop() still has to be called to join.
    void abort();
    bool running() const { return thread_.started(); }

    // Set by stop() and abort(); abort also when a stop ran out of patience.
    // The driver's waits end on them. They live as long as the stack.
    platform::ManualResetEvent& stopEvent() { return stop_; }
    platform::ManualResetEvent& abortEvent() { return abort_; }

private:
    void run(BusDriver* driver, uint32_t serialNumber, StackApplication application);

    platform::ManualResetEvent stop_;
    platform::ManualResetEvent abort_;
    platform::ManualResetEvent ended_;
    platform::Thread thread_;
};

} // namespace orb::fieldbus
