#include "fieldbus/stack.h"

#include "fieldbus/bus_master.h"
#include "fieldbus/scheduler.h"
#include "fieldbus/service_requests.h"
#include "fieldbus/soft_timers.h"

namespace orb::fieldbus {

bool Stack::start(BusDriver* driver, uint32_t serialNumber, const StackApplication& application)
{
    if (thread_.started())
        return false;
    stop_.reset();
    ended_.reset();
    // An abort asked for before the start still ends this run at once.
    if (abort_.isSet())
        stop_.set();
    return thread_.start([this, driver, serialNumber, application] { run(driver, serialNumber, application); });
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

void Stack::run(BusDriver* driver, uint32_t serialNumber, StackApplication application)
{
    claimStackThread();
    registerDriver(driver);
    clearPublishedBusMaster();
    setPublishHook(publishBusMaster);
    createTickSource(kTickPeriodMs);
    initBusMaster(kIdentity, serialNumber, 1);
    startNodeLayer();
    startTimers();
    if (application.started)
        application.started(*this, application.context);
    initRequestSlots();

    while (!stop_.wait(kPassWaitMs))
        runPass();

    if (application.stopping)
        application.stopping(*this, application.context);
    failPendingRequests();
    stopNodeLayer();
    stopTimers();
    deleteTickSource();
    unregisterDriver();
    releaseStackThread();
    ended_.set();
}

} // namespace orb::fieldbus
