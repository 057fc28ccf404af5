/*
 * Builds the connection failure messages and holds SystemLink's connection. connectTo hands
 * connectRecorded a step that makes a fresh TcpBusDevice per attempt. That step publishes the
 * device in connecting_ under connectingMutex_, so that cancelConnect, from another thread, can
 * interrupt it, and keeps the device and a LinkChannel over it on success. armConnect clears the
 * cancel flag and cancelConnect sets it. releaseSystemLink takes the device and channel out under
 * the lock and disconnects outside it. connectSystemLink runs release, arm, prompt, connect and
 * the error message in that order.
 */
#include "setkeep/system_link.h"

#include "link/address_history.h"
#include "link/system_address.h"

namespace orb {

ConnectFailureText connectFailureText(UiLanguage language)
{
    // Other gets a caption and text in both languages.
    if (language == UiLanguage::Other)
        return {uiText(UiText::ConnectCaptionBoth, language), uiText(UiText::ConnectTextBoth, language)};
    return {uiText(UiText::ConnectCaption, language), uiText(UiText::ConnectText, language)};
}

namespace {

std::u16string widened(const std::string& text)
{
    // Addresses are ASCII as typed; anything else shows as '?'.
    std::u16string out;
    for (const unsigned char c : text)
        out += c < 0x80 ? static_cast<char16_t>(c) : u'?';
    return out;
}

const char16_t* reasonText(platform::ConnectFailure why, UiLanguage language)
{
    switch (why) {
    case platform::ConnectFailure::NameNotFound:
        return uiText(UiText::ConnectNameNotFound, language);
    case platform::ConnectFailure::Refused:
        return uiText(UiText::ConnectRefused, language);
    case platform::ConnectFailure::NoAnswer:
        return uiText(UiText::ConnectNoAnswer, language);
    case platform::ConnectFailure::Unreachable:
        return uiText(UiText::ConnectUnreachable, language);
    // None and Cancelled carry no reason and add an empty text.
    case platform::ConnectFailure::None:
    case platform::ConnectFailure::Cancelled:
        break;
    }
    return u"";
}

} // namespace

ConnectFailureText connectFailureText(UiLanguage language, const std::string& address, platform::ConnectFailure why)
{
    // The empty caption is what tells connectSystemLink to show nothing.
    if (why == platform::ConnectFailure::Cancelled)
        return {};
    ConnectFailureText failure = connectFailureText(language);
    // Example in English: "orb1:4000: " followed by the refused reason, appended to the text.
    // Other starts a new line and gives the German reason, " / ", then the English one.
    const std::u16string where = widened(address) + u": ";
    switch (language) {
    case UiLanguage::English:
    case UiLanguage::German:
        failure.text += where + reasonText(why, language);
        break;
    case UiLanguage::Other:
        failure.text += u"\n" + where + reasonText(why, UiLanguage::German) + u" / " + reasonText(why, UiLanguage::English);
        break;
    }
    return failure;
}

bool SystemLink::connectTo(const std::string& typed, ProfileStore& profile, uint16_t port,
                           platform::ConnectFailure& why)
{
    // A second connect without release would leave the old device's
    // threads running with nobody to stop them.
    releaseSystemLink();
    // The history keeps the text as typed; a port in it wins over the default.
    why = platform::ConnectFailure::NameNotFound;
    const auto connect = [&](const SystemAddress& address) {
        auto device = std::make_unique<TcpBusDevice>();
        device->setAddress(address.host, address.port);
        {
            std::lock_guard<std::mutex> lock(connectingMutex_);
            // The flag is tested under the same lock that publishes connecting_, so a cancel
            // either finds the device or has set the flag before the attempt starts.
            if (cancelled_) {
                why = platform::ConnectFailure::Cancelled;
                return false;
            }
            connecting_ = device.get();
        }
        // The connect runs without the lock, so cancelConnect can take it and cancel the attempt.
        const bool connected = device->connect();
        std::lock_guard<std::mutex> lock(connectingMutex_);
        connecting_ = nullptr;
        // The reason is read from the transport after success too.
        why = device->transport().connectFailure();
        if (!connected)
            return false;
        // The channel is built over the device and the device is kept while the lock from the line
        // before is held, so cancelConnect sees both or neither.
        channel_ = std::make_unique<LinkChannel>();
        channel_->setDevice(device.get());
        device_ = std::move(device);
        return true;
    };
    return connectRecorded(typed, port, profile, kSetkeepHistory, connect);
}

void SystemLink::armConnect()
{
    std::lock_guard<std::mutex> lock(connectingMutex_);
    cancelled_ = false;
}

void SystemLink::cancelConnect()
{
    std::lock_guard<std::mutex> lock(connectingMutex_);
    if (connecting_)
        connecting_->transport().cancelConnect();
    // A link that is up ends as if the system had closed it: every wait on
    // it fails at once.
    if (device_)
        device_->transport().abort();
    cancelled_ = true; // an attempt that has not begun ends at once when it does
}

bool SystemLink::connectSystemLink(const AddressPrompt& prompt, ProfileStore& profile, MessageSink& messages,
                                   UiLanguage language, uint16_t port)
{
    // Releasing and then arming means that a cancel from an earlier transfer does not end this
    // connect.
    releaseSystemLink();
    armConnect();
    std::string host;
    // With no prompt or a cancelled prompt it returns false and shows no message.
    if (!prompt || !prompt(host))
        return false;
    platform::ConnectFailure why = platform::ConnectFailure::None;
    if (connectTo(host, profile, port, why))
        return true;
    const ConnectFailureText failure = connectFailureText(language, addressText(host, port), why);
    if (!failure.caption.empty())
        messages.showMessage(MessageIcon::Error, failure.caption, failure.text);
    return false;
}

void SystemLink::releaseSystemLink()
{
    std::unique_ptr<TcpBusDevice> device;
    std::unique_ptr<LinkChannel> channel;
    {
        // cancelConnect may reach for the device from another thread.
        std::lock_guard<std::mutex> lock(connectingMutex_);
        // Both are moved out under the lock; at return the channel, declared later, is destroyed
        // before the device it was set on, and both after the disconnect, outside the lock.
        device = std::move(device_);
        channel = std::move(channel_);
    }
    if (device)
        device->disconnect();
}

} // namespace orb
