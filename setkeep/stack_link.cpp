#include "setkeep/stack_link.h"

#include <cstdlib>

#include "config/languages.h"
#include "fieldbus/bus_master.h"
#include "fieldbus/driver_adapter.h"
#include "fieldbus/scheduler.h"
#include "fieldbus/service_requests.h"
#include "fieldbus/soft_timers.h"

namespace orb {

StackLink::StackLink(std::function<bool(std::string&)> askAddress, uint16_t port, ProfileStore& profile,
                     MessageSink& messages, UiLanguage language)
    : askAddress_(std::move(askAddress)), port_(port), profile_(profile), messages_(messages), language_(language),
      messageLanguage_(language)
{
}

StackLink::~StackLink() { stopStackThread(); }

bool StackLink::askAddress(std::string& host)
{
    if (!askAddress_ || !askAddress_(host))
        return false;
    messageLanguage_ = language_;
    link_.armConnect();
    return true;
}

bool StackLink::startLink(const std::string& host, ConnectFailureText& failure)
{
    platform::ConnectFailure why = platform::ConnectFailure::None;
    if (!link_.connectTo(host, profile_, port_, why)) {
        failure = connectFailureText(messageLanguage_, shownAddress(host, port_), why);
        return false;
    }
    fieldbus::registerDriver(link_.channel());
    fieldbus::clearPublishedBusMaster();
    fieldbus::setPublishHook(fieldbus::publishBusMaster);
    fieldbus::createTickSource(fieldbus::kTickPeriodMs);
    // The runtime's unseeded generator, cut to 15 bits as the system's own
    // tools do, so the serial number lies in 99000000..99032767.
    const uint32_t r = static_cast<uint32_t>(std::rand()) & 0x7FFF;
    fieldbus::initBusMaster(kIdentity, kSerialBase + r % 100000, 1);
    fieldbus::startNodeLayer();
    fieldbus::startTimers();
    startLanguageListener();
    return true;
}

void StackLink::abort() { link_.cancelConnect(); }

void StackLink::startStackThread()
{
    stop_.reset();
    thread_.start([this] { stackThread(); });
}

void StackLink::stopStackThread()
{
    if (!thread_.started())
        return;
    stop_.set();
    thread_.joinFor(kStopWaitMs);
}

void StackLink::stackThread()
{
    fieldbus::initRequestSlots();
    while (!stop_.wait(kPassWaitMs))
        fieldbus::runPass();
    stopLanguageListener();
    fieldbus::failPendingRequests();
    fieldbus::stopNodeLayer();
    fieldbus::stopTimers();
    fieldbus::deleteTickSource();
    fieldbus::unregisterDriver();
    link_.releaseSystemLink();
}

} // namespace orb
