// The configuration tool's connection to the system: asks for the address,
// connects a TcpBusDevice, puts a LinkChannel over it and keeps the address
// history. The prompt runs on the user-interface thread, the connect on the
// transfer worker (cancelConnect from any thread), release on the stack's
// thread at its shut-down; SystemLink owns the device and the channel.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include "link/link_channel.h"
#include "platform/message_sink.h"
#include "platform/profile_store.h"
#include "link/system_address.h"
#include "link/tcp_bus_device.h"
#include "platform/socket.h"
#include "setkeep/texts.h"

namespace orb {

// The per-user profile the tool keeps its address history under.
constexpr const char* kSetkeepProfileOrganisation = "Local AppWizard-Generated Applications";
constexpr const char* kSetkeepProfileApplication = "Setkeep";

// Asks the user for the system's address; false when cancelled.
using AddressPrompt = std::function<bool(std::string& host)>;

// The connection failure message in the user-interface language.
ConnectFailureText connectFailureText(UiLanguage language);
// The same message with the address tried ("host:port") and why it failed
// on a line of its own; empty when the user cancelled the attempt.
ConnectFailureText connectFailureText(UiLanguage language, const std::string& address, platform::ConnectFailure why);

class SystemLink {
public:
    SystemLink() = default;
    ~SystemLink() { releaseSystemLink(); }
    SystemLink(const SystemLink&) = delete;
    SystemLink& operator=(const SystemLink&) = delete;

    // True when connected; on failure the message has been shown. A link
    // still held is released first.
    bool connectSystemLink(const AddressPrompt& prompt, ProfileStore& profile, MessageSink& messages,
                           UiLanguage language, uint16_t port = kLinkPort);
    // The connect alone, for a typed address: true when connected (and the
    // history updated); else `why` tells the reason and nothing is held.
    bool connectTo(const std::string& typed, ProfileStore& profile, uint16_t port, platform::ConnectFailure& why);
    // Before a transfer (its front end's thread): a cancel from now on
    // ends the connect, also one that has not begun yet.
    void armConnect();
    // Any thread: ends a connect in progress, or the next one, at once.
    void cancelConnect();
    void releaseSystemLink();

    // Null while not connected.
    LinkChannel* channel() const { return channel_.get(); }
    TcpBusDevice* device() const { return device_.get(); }

private:
    std::unique_ptr<LinkChannel> channel_;
    std::unique_ptr<TcpBusDevice> device_;
    // The device being connected, for cancelConnect; connectingMutex_ guards it,
    // cancelled_ and the hand-over of device_ and channel_.
    std::mutex connectingMutex_;
    TcpBusDevice* connecting_ = nullptr;
    bool cancelled_ = false;
};

} // namespace orb
