// orbsim's logger port: a TCP server on loopback that speaks the logger
// protocol (four-byte big-endian length prefix; list, block, restart) from a
// LoggerModel, with fault injection. start/stop from one owning thread; each
// connection is served on a thread of its own, all under one lock.
#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>
#include "platform/event.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "sim/logger_faults.h"
#include "sim/logger_protocol.h"

namespace orb::sim {

class LoggerPort {
public:
    // More clients than this at once are turned away by closing them.
    static constexpr std::size_t kMaxConnections = 8;

    LoggerPort() = default;
    ~LoggerPort() { stop(); }
    LoggerPort(const LoggerPort&) = delete;
    LoggerPort& operator=(const LoggerPort&) = delete;

    // Listens on 127.0.0.1:port (0 picks a free port); false when the port
    // cannot be had or the port is already started.
    bool start(uint16_t port, LoggerModel model, std::vector<FaultSpec> faults = {});
    uint16_t port() const { return port_; }
    // Closes the listener and every connection and joins their threads.
    void stop();

private:
    struct Connection {
        platform::SocketHandle socket = platform::kNoSocket;
        platform::Thread thread;
    };

    void acceptLoop();
    void reapFinished();
    void serve(platform::SocketHandle s);
    // False when the connection is to end.
    bool answer(platform::SocketHandle s, const std::vector<uint8_t>& request);
    bool sendMessage(platform::SocketHandle s, const std::vector<uint8_t>& payload, uint32_t splitMs);

    std::mutex mutex_; // service_, faults_, connections_
    LoggerService service_{LoggerModel{}};
    LoggerFaults faults_;
    std::list<std::unique_ptr<Connection>> connections_;

    platform::SocketHandle listener_ = platform::kNoSocket;
    uint16_t port_ = 0;
    platform::Thread acceptThread_;
    platform::ManualResetEvent stop_;
};

} // namespace orb::sim
