// Brings Setkeep's connection and field protocol stack up before a transfer
// and down after it: the connection first, then the stack on its own thread
// (which brings itself up and down in the order the system expects, with the
// language listener), and the connection last. startLink, startStackThread
// and stopStackThread run on the front end's thread; abort on any thread.
// A link drives the process's own stack unless it is given one of its own.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "config/languages.h"
#include "config/service_client.h"
#include "fieldbus/stack.h"
#include "platform/profile_store.h"
#include "setkeep/link_control.h"
#include "setkeep/system_link.h"

namespace orb {

class StackLink : public LinkControl {
public:
    static constexpr uint32_t kSerialBase = 99000000;

    // Asks for a stack of the link's own instead of the process's.
    struct OwnStack {};

    // askAddress fills in the system's address; false when the user cancels.
    // Drives processStack(), whose client is stackServiceClient().
    StackLink(std::function<bool(std::string& host)> askAddress, uint16_t port, ProfileStore& profile,
              UiLanguage language);
    // Drives a stack of its own, so that several links run side by side.
    StackLink(std::function<bool(std::string& host)> askAddress, uint16_t port, ProfileStore& profile,
              UiLanguage language, OwnStack);
    // Stops the stack (waiting for its thread) and releases the connection.
    ~StackLink() override;

    bool askAddress(std::string& host) override;
    bool startLink(const std::string& host, ConnectFailureText& failure) override;
    void startStackThread() override;
    // Returns once the stack's thread has ended and the connection is closed;
    // also after abort().
    void stopStackThread() override;
    // Ends a connect, any link exchange, pending service request and the
    // stack promptly, without waiting; thread-safe.
    void abort() override;
    std::string addressShown(const std::string& host) const override { return addressText(host, port_); }

    // The language of the connection message; taken when the address is asked.
    void setLanguage(UiLanguage language) { language_ = language; }

    // The stack this link drives, its service client (for the transfer and
    // the report) and whether its system has taken the node in.
    fieldbus::Stack& stack() { return stack_; }
    ServiceClient& serviceClient() { return client_; }
    bool systemReady() { return isSystemReadyOn(stack_); }

private:
    std::function<bool(std::string&)> askAddress_;
    uint16_t port_;
    ProfileStore& profile_;
    UiLanguage language_;
    UiLanguage messageLanguage_;
    SystemLink link_;
    // Declared after the link: destroyed first, so its thread has ended
    // before the channel it drives goes; the language outlives the stack.
    std::unique_ptr<SystemLanguage> ownLanguage_;
    std::unique_ptr<fieldbus::Stack> ownStack_;
    fieldbus::Stack& stack_;
    StackServiceClient client_;
};

} // namespace orb
