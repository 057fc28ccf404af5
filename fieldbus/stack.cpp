#include "fieldbus/stack.h"

namespace orb::fieldbus {

bool Stack::start(BusDriver* busDriver, uint32_t serialNumber)
{
    if (thread_.started())
        return false;
    stop_.reset();
    ended_.reset();
    // An abort asked for before the start still ends this run at once.
    if (abort_.isSet())
        stop_.set();
    // Claimed before the thread exists: a caller asking for readiness right
    // after the start must read the snapshot, not the fields the new thread
    // is about to set up.
    claimStackThread(*this);
    if (thread_.start([this, busDriver, serialNumber] { run(busDriver, serialNumber); }))
        return true;
    releaseStackThread(*this);
    return false;
}

void Stack::stop()
{
    if (!thread_.started()) {
        abort_.reset(); // an abort without a run to end is spent
        return;
    }
    stop_.set();
    if (!ended_.wait(kStopAbortMs))
        abort_.set();
    thread_.join();
    abort_.reset();
}

void Stack::abort()
{
    abort_.set();
    stop_.set();
}

void Stack::run(BusDriver* busDriver, uint32_t serialNumber)
{
    Stack& stack = *this;
    claimStackThread(stack);
    registerDriver(stack, busDriver);
    clearPublishedBusMaster(stack);
    setPublishHook(stack, publishBusMaster);
    createTickSource(stack, kTickPeriodMs);
    initBusMaster(stack, kIdentity, serialNumber, 1);
    startNodeLayer(stack);
    startTimers(stack);
    if (application_.started)
        application_.started(stack, application_.context);
    initRequestSlots(stack);

    while (!stop_.wait(kPassWaitMs))
        runPass(stack);

    if (application_.stopping)
        application_.stopping(stack, application_.context);
    failPendingRequests(stack);
    stopNodeLayer(stack);
    stopTimers(stack);
    deleteTickSource(stack);
    unregisterDriver(stack);
    releaseStackThread(stack);
    ended_.set();
}

} // namespace orb::fieldbus
