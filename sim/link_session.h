// One connection of the configuration tool: reads its length-prefixed link
// frames, acts on open, close, write, read and control against the field
// bus behind it, and answers each frame; plays the link-level faults.
// run() is the body of the connection's own thread; stop() may be called
// from any thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/socket.h"
#include "sim/bus_line.h"
#include "sim/link_frame.h"
#include "sim/system_faults.h"

namespace orb::sim {

class LinkSession {
public:
    // frameCounter counts new request frames over the port's life, for the
    // faults that name the Nth frame.
    LinkSession(platform::SocketHandle socket, BusConfig bus, ServiceHandler& services,
                const FaultPlan& faults, std::atomic<int>& frameCounter);
    ~LinkSession();
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    void run();
    void stop(); // unblocks run(); the socket is closed by the destructor

private:
    // The reply to one request frame, or nothing for a frame we cannot use.
    std::optional<LinkFrame> serve(const LinkFrame& request);
    bool sendFrame(const LinkFrame& frame);
    void serveFrames();

    platform::SocketHandle socket_;
    BusConfig busConfig_;
    ServiceHandler& services_;
    const FaultPlan& faults_;
    std::atomic<int>& frameCounter_;
    std::unique_ptr<BusLine> bus_; // exists while the line is open
    std::vector<uint8_t> lastRequest_;
    std::optional<LinkFrame> lastReply_;
};

} // namespace orb::sim
