// The bus device of the configuration tool: link frames as messages of a
// TcpMessageTransport with the one-byte prefix. Called on the link channel's
// thread; owns its transport.
#pragma once
#include <cstdint>
#include <string>
#include "link/bus_device.h"
#include "link/system_address.h"
#include "link/tcp_message_transport.h"

namespace orb {

class TcpBusDevice : public BusDevice {
public:
    static constexpr int32_t kLastRequestId = 2147483647;

    // The id that follows `current`: 1, 2, ... 2147483647, then 1 again.
    static int32_t nextRequestId(int32_t current);

    TcpBusDevice() = default;
    TcpBusDevice(const TcpBusDevice&) = delete;
    TcpBusDevice& operator=(const TcpBusDevice&) = delete;

    int reset() override;
    int finish() override;
    int32_t send(const uint8_t* bytes, uint32_t length) override;
    uint32_t receive(uint8_t* buffer, uint32_t capacity) override;
    int sendStatus(int32_t requestId) override;
    bool waitActivity(uint32_t timeoutMs) override;
    void setStopEvents(platform::ManualResetEvent* stop, platform::ManualResetEvent* abort) override
    {
        stop_ = stop;
        abort_ = abort;
    }
    bool connectionLost() const override { return transport_.hasFailed(); }
    virtual ~TcpBusDevice() = default; // the transport disconnects itself
    virtual bool connect();
    virtual int disconnect();

    void setAddress(const std::string& host, uint16_t port);
    const std::string& host() const { return host_; }
    uint16_t port() const { return port_; }
    int32_t requestCounter() const { return requestCounter_; }
    TcpMessageTransport& transport() { return transport_; }

private:
    TcpMessageTransport transport_{false};
    std::string host_ = "localhost";
    uint16_t port_ = kLinkPort;
    int32_t requestCounter_ = 0;
    int sendState_ = send_status::kWritten;
    // What waitActivity has reported already and must not report again
    // while it lasts, so a waiting caller never spins on a standing event.
    bool arrivalReported_ = false;
    bool failureReported_ = false;
    bool stopReported_ = false;
    platform::ManualResetEvent* stop_ = nullptr;
    platform::ManualResetEvent* abort_ = nullptr;
};

} // namespace orb
