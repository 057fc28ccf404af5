// Brings Setkeep's connection and field protocol stack up before a transfer
// and down after it, in the order the system expects: connection, driver,
// tick source, bus master, node layer, timers, language listener, then the
// stack's own thread with its 3 ms pass. startLink and stopStackThread run on
// the front end's thread; the shut-down runs on the stack's thread.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/message_sink.h"
#include "platform/profile_store.h"
#include "setkeep/system_link.h"
#include "platform/event.h"
#include "platform/thread.h"
#include "setkeep/config_session.h"

namespace orb {

class StackLink : public LinkControl {
public:
    static constexpr uint32_t kIdentity = 65537;
    static constexpr uint32_t kSerialBase = 99000000;
    static constexpr uint32_t kPassWaitMs = 3;
    static constexpr uint32_t kStopWaitMs = 10000;

    // askAddress fills in the system's address; false when the user cancels.
    StackLink(std::function<bool(std::string& host)> askAddress, uint16_t port, ProfileStore& profile,
              MessageSink& messages, UiLanguage language);
    ~StackLink() override;

    bool askAddress(std::string& host) override;
    bool startLink(const std::string& host, ConnectFailureText& failure) override;
    void startStackThread() override;
    void stopStackThread() override;
    void abort() override;
    std::string addressShown(const std::string& host) const override { return shownAddress(host, port_); }

    // The language of the connection message; taken when the address is asked.
    void setLanguage(UiLanguage language) { language_ = language; }

private:
    void stackThread();

    std::function<bool(std::string&)> askAddress_;
    uint16_t port_;
    ProfileStore& profile_;
    MessageSink& messages_;
    UiLanguage language_;
    UiLanguage messageLanguage_;
    SystemLink link_;
    platform::ManualResetEvent stop_;
    platform::Thread thread_;
};

} // namespace orb
