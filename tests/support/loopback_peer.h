// The far end of a TCP connection for tests: listens on 127.0.0.1 (free
// port), accepts one client and sends or reads raw bytes and length-prefixed
// messages. Its waits are in real time and never touch the program clock, so
// it can be used next to a manual virtual clock. Used by one test thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "platform/socket.h"

namespace orb::test {

class LoopbackPeer {
public:
    LoopbackPeer();
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    bool listening() const { return listener_ != platform::kNoSocket; }
    uint16_t port() const { return port_; }
    // Accepts the next client (closing any earlier one); false when none came.
    bool accept(int realLimitMs = 5000);
    platform::SocketHandle connection() const { return conn_; }

    bool sendBytes(const std::vector<uint8_t>& bytes);
    bool sendBytes(const std::string& bytes);
    // The payload behind a one-byte or four-byte big-endian length prefix.
    bool sendMessage(const std::vector<uint8_t>& payload, bool longPrefix);
    static std::vector<uint8_t> framed(const std::vector<uint8_t>& payload, bool longPrefix);

    // Exactly `count` bytes; false on close, error or when the limit passes.
    bool readBytes(std::vector<uint8_t>& out, std::size_t count, int realLimitMs = 5000);
    bool readMessage(std::vector<uint8_t>& payload, bool longPrefix, int realLimitMs = 5000);
    // True once the client has closed its side (all data before it is skipped).
    bool waitClosed(int realLimitMs = 5000);

    void closeConnection();
    // Wakes another thread blocked reading this connection; close it after
    // that thread has ended.
    void shutdownConnection();

private:
    platform::SocketHandle listener_ = platform::kNoSocket;
    platform::SocketHandle conn_ = platform::kNoSocket;
    uint16_t port_ = 0;
};

// A loopback port that was free a moment ago: nobody listens there, so a
// connection to it is refused.
uint16_t refusedPort();

// A loopback port whose listener never accepts and whose backlog is full:
// a connection to it is never completed, as to an address with nobody
// behind it. Holds the connections that filled the backlog.
class FullBacklog {
public:
    FullBacklog();
    ~FullBacklog();
    FullBacklog(const FullBacklog&) = delete;
    FullBacklog& operator=(const FullBacklog&) = delete;
    bool ready() const { return full_; }
    uint16_t port() const { return port_; }

private:
    int listener_ = -1;
    uint16_t port_ = 0;
    bool full_ = false;
    std::vector<platform::SocketHandle> held_;
};

// Polls `condition` every millisecond of real time until it holds or the
// limit passes; for states that no event reports (e.g. a thread leaving a wait).
bool eventually(const std::function<bool()>& condition, int realLimitMs = 5000);

} // namespace orb::test
