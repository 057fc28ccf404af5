// The field protocol stack as one object with a thread of its own: start
// brings it up on that thread in the order the system expects (driver, tick
// source, bus master, node layer, timers, the application's listeners,
// request slots), the thread runs a pass every 3 ms, and stop shuts it down
// there in the reverse order. start, stop and the destructor run on the
// owner's thread; abort on any thread. The driver is not owned and must
// outlive stop(). Each unit keeps its state in the stack it is handed, so
// any number of stacks can run side by side.
#pragma once
#include <cstdint>

#include "fieldbus/bus_master.h"
#include "fieldbus/driver_adapter.h"
#include "fieldbus/inbound_slots.h"
#include "fieldbus/node_addressing.h"
#include "fieldbus/outbound_transfer.h"
#include "fieldbus/request_queue.h"
#include "fieldbus/scheduler.h"
#include "fieldbus/service_requests.h"
#include "fieldbus/soft_timers.h"
#include "fieldbus/transmit_slot.h"
#include "platform/event.h"
#include "platform/thread.h"

namespace orb::fieldbus {

class Stack;

// What the application adds to the stack: called on the stack's thread
// right after the timers start and first thing at shut-down. Its context
// must outlive the stack; the application's listeners find it there.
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

    explicit Stack(const StackApplication& application = {}) : application_(application) {}
    ~Stack() { stop(); }
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;

    // False when the stack runs already or its thread cannot start.
    bool start(BusDriver* busDriver, uint32_t serialNumber);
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

    void* applicationContext() const { return application_.context; }

    // Each unit's state, touched only through that unit's functions.
    DriverState driver;
    SchedulerState scheduler;
    TimerState timers;
    NodeLayerState nodes;
    TransmitState transmit;
    AddressingState addressing;
    RequestQueueState queue;
    OutboundState outbound;
    InboundState inbound;
    RequestState requests;

private:
    void run(BusDriver* busDriver, uint32_t serialNumber);

    const StackApplication application_;

    platform::ManualResetEvent stop_;
    platform::ManualResetEvent abort_;
    platform::ManualResetEvent ended_;
    platform::Thread thread_;
};

} // namespace orb::fieldbus
