#include "setkeep/stack_link.h"

#include <cstdlib>


namespace orb {

StackLink::StackLink(std::function<bool(std::string&)> askAddress, uint16_t port, ProfileStore& profile,
                     UiLanguage language)
    : askAddress_(std::move(askAddress)), port_(port), profile_(profile), language_(language),
      messageLanguage_(language), stack_(processStack()), client_(stack_)
{
}

StackLink::StackLink(std::function<bool(std::string&)> askAddress, uint16_t port, ProfileStore& profile,
                     UiLanguage language, OwnStack)
    : askAddress_(std::move(askAddress)), port_(port), profile_(profile), language_(language),
      messageLanguage_(language), ownLanguage_(std::make_unique<SystemLanguage>()),
      ownStack_(std::make_unique<fieldbus::Stack>(languageApplication(*ownLanguage_))), stack_(*ownStack_),
      client_(stack_)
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
    if (stack_.running())
        return false;
    platform::ConnectFailure why = platform::ConnectFailure::None;
    if (!link_.connectTo(host, profile_, port_, why)) {
        failure = connectFailureText(messageLanguage_, addressText(host, port_), why);
        return false;
    }
    link_.channel()->setStopEvents(&stack_.stopEvent(), &stack_.abortEvent());
    return true;
}

void StackLink::startStackThread()
{
    if (!link_.channel() || stack_.running())
        return;
    // The runtime's unseeded generator, cut to 15 bits as the system's own
    // tools do, so the serial number lies in 99000000..99032767.
    const uint32_t r = static_cast<uint32_t>(std::rand()) & 0x7FFF;
    stack_.start(link_.channel(), kSerialBase + r % 100000);
}

void StackLink::stopStackThread()
{
    stack_.stop();
    link_.releaseSystemLink();
}

void StackLink::abort()
{
    // A connect in progress ends at once; a link that is up ends as if the
    // system had closed it, and the stack stops waiting on it.
    link_.cancelConnect();
    stack_.abort();
}

} // namespace orb
