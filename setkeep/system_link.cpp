#include "setkeep/system_link.h"

#include "link/address_history.h"
#include "link/system_address.h"

namespace orb {

ConnectFailureText connectFailureText(UiLanguage language)
{
    switch (language) {
    case UiLanguage::English:
        return {u"Connection", u"Unable to Connect\n"};
    case UiLanguage::German:
        return {u"Verbindung", u"Es konnte keine Verbindung hergestellt werden\n"};
    case UiLanguage::Other:
        break;
    }
    return {u"Verbindung/Connection", u"Es konnte keine Verbindung hergestellt werden\nUnable to Connect"};
}

bool SystemLink::connectSystemLink(const AddressPrompt& prompt, ProfileStore& profile, MessageSink& messages,
                                   UiLanguage language, uint16_t port)
{
    // A second connect without release would leave the old device's
    // threads running with nobody to stop them.
    releaseSystemLink();
    std::vector<std::string> history = readAddressHistory(profile);
    std::string host;
    if (!prompt || !prompt(host))
        return false;
    // The history keeps the text as typed; a port in it wins over the default.
    SystemAddress address;
    auto device = std::make_unique<TcpBusDevice>();
    if (parseSystemAddress(host, port, address)) {
        device->setAddress(address.host, address.port);
    }
    if (!address.host.empty() && device->connect()) {
        channel_ = std::make_unique<LinkChannel>();
        channel_->setDevice(device.get());
        device_ = std::move(device);
        updateAddressHistory(profile, history, host, kSetkeepHistory);
    }
    if (channel_)
        return true;
    const ConnectFailureText failure = connectFailureText(language);
    messages.showMessage(MessageIcon::Error, failure.caption, failure.text);
    return false;
}

void SystemLink::releaseSystemLink()
{
    if (device_)
        device_->disconnect();
    device_.reset();
    channel_.reset();
}

} // namespace orb
