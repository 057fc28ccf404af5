// The configuration tool's connection to the system: asks for the address,
// connects a TcpBusDevice, puts a LinkChannel over it and keeps the address
// history. Connect runs on the user-interface thread, release on the stack's
// thread at its shut-down; SystemLink owns the device and the channel.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include "link/link_channel.h"
#include "platform/message_sink.h"
#include "platform/profile_store.h"
#include "link/tcp_bus_device.h"

namespace orb {

// The per-user profile the tool keeps its address history under.
constexpr const char* kSetkeepProfileOrganisation = "Local AppWizard-Generated Applications";
constexpr const char* kSetkeepProfileApplication = "Setkeep";

// Asks the user for the system's address; false when cancelled.
using AddressPrompt = std::function<bool(std::string& host)>;

struct ConnectFailureText {
    std::u16string caption;
    std::u16string text;
};

// The connection failure message in the user-interface language.
ConnectFailureText connectFailureText(UiLanguage language);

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
    void releaseSystemLink();

    // Null while not connected.
    LinkChannel* channel() const { return channel_.get(); }
    TcpBusDevice* device() const { return device_.get(); }

private:
    std::unique_ptr<LinkChannel> channel_;
    std::unique_ptr<TcpBusDevice> device_;
};

} // namespace orb
