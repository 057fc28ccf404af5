/*
 * Runs the logger server. start() opens the listener and launches the accept thread, which puts
 * one thread per client into connections_ and reaps finished ones on each new accept. Each client
 * thread splits its byte stream into length-prefixed requests. answer() plans faults and builds
 * the reply under mutex_, then sends outside it, so split and wrong-first pauses do not stall
 * other clients. stop() sets stop_, shuts sockets down to wake blocked calls and joins every
 * thread.
 */
#include "sim/logger_port.h"

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace orb::sim {

namespace {

constexpr std::size_t kPrefixSize = 4;
// Pause before accepting again after accept failed for another reason than
// stopping (for example, out of descriptors).
constexpr uint32_t kAcceptRetryMs = 100;

bool sendAll(platform::SocketHandle s, const uint8_t* data, std::size_t length)
{
    // socketSend may write less than asked, so this loops until all is sent or a send fails.
    while (length > 0) {
        const long n = platform::socketSend(s, data, length);
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool LoggerPort::start(uint16_t port, LoggerModel model, std::vector<FaultSpec> faults)
{
    if (acceptThread_.started())
        return false;
    // tcpListen reports the bound port into port_, which matters when 0 asked for any free port.
    listener_ = platform::tcpListen(port, &port_);
    if (listener_ == platform::kNoSocket)
        return false;
    service_ = LoggerService(std::move(model));
    faults_ = LoggerFaults(std::move(faults));
    // Cleared before the thread starts so a port stopped earlier can be started again.
    stop_.reset();
    acceptThread_.start([this] { acceptLoop(); });
    return true;
}

void LoggerPort::stop()
{
    if (!acceptThread_.started())
        return;
    stop_.set();
    // Shutting the listener down wakes the blocked accept.
    platform::socketShutdown(listener_);
    acceptThread_.join();
    platform::socketClose(listener_);
    listener_ = platform::kNoSocket;

    // Connections are taken out under the lock but joined after it, because their threads lock
    // mutex_ in answer() and would block a join made while holding it.
    std::list<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connections.swap(connections_);
        for (auto& c : connections)
            platform::socketShutdown(c->socket);
    }
    for (auto& c : connections) {
        c->thread.join();
        platform::socketClose(c->socket);
    }
}

void LoggerPort::reapFinished()
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
        if ((*it)->thread.finished()) {
            (*it)->thread.join();
            platform::socketClose((*it)->socket);
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

void LoggerPort::acceptLoop()
{
    while (!stop_.isSet()) {
        const platform::SocketHandle c = platform::tcpAccept(listener_);
        if (c == platform::kNoSocket) {
            // wait returns true once stop_ is set, which ends the loop; otherwise accept is
            // retried after the pause.
            if (stop_.wait(kAcceptRetryMs))
                break;
            continue;
        }
        reapFinished();
        std::lock_guard<std::mutex> lock(mutex_);
        // Finished clients were just reaped, so only live ones count against kMaxConnections;
        // extra clients are closed at once.
        if (stop_.isSet() || connections_.size() >= kMaxConnections) {
            platform::socketClose(c);
            continue;
        }
        auto conn = std::make_unique<Connection>();
        conn->socket = c;
        Connection* raw = conn.get();
        connections_.push_back(std::move(conn));
        // Started after the push and under the lock, so stop() and reapFinished always find this
        // thread's entry.
        raw->thread.start([this, c] { serve(c); });
    }
}

void LoggerPort::serve(platform::SocketHandle s)
{
    std::vector<uint8_t> pending;
    uint8_t buffer[4096];
    for (;;) {
        // Answer every complete request held, in order.
        for (;;) {
            ByteReader r(pending.data(), pending.size());
            uint32_t length = 0;
            // Fewer than four bytes held: wait for more data.
            if (!r.u32be(length))
                break;
            if (length > kMaxLoggerMessage) {
                // No request is that long, and we cannot find the next one
                // behind it: end the connection.
                platform::socketShutdown(s);
                return;
            }
            if (r.remaining() < length)
                break;
            const std::vector<uint8_t> request(pending.begin() + kPrefixSize,
                                               pending.begin() + kPrefixSize + length);
            pending.erase(pending.begin(), pending.begin() + kPrefixSize + length);
            // An empty frame carries no request and gets no reply.
            if (length == 0)
                continue;
            if (!answer(s, request)) {
                platform::socketShutdown(s);
                return;
            }
        }
        const long n = platform::socketRecv(s, buffer, sizeof buffer);
        // serve never closes its own socket; reapFinished or stop() closes it after joining the
        // thread.
        if (n <= 0 || stop_.isSet())
            return;
        pending.insert(pending.end(), buffer, buffer + n);
    }
}

bool LoggerPort::answer(platform::SocketHandle s, const std::vector<uint8_t>& request)
{
    // A request too short to hold a command byte is planned as command 0.
    const uint8_t command = request.size() >= 2 ? request[1] : 0;
    ReplyPlan plan;
    std::vector<uint8_t> reply;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        plan = faults_.plan(command);
        if (plan.silent)
            return true;
        if (plan.close)
            return false;
        if (plan.status >= 0)
            reply = statusReply(0, command, static_cast<uint8_t>(plan.status));
        else
            reply = service_.handle(request.data(), request.size());
        LoggerFaults::reshape(plan, command, reply);
    }
    if (plan.wrongFirst) {
        if (!sendMessage(s, LoggerFaults::wrongReply(command), 0))
            return false;
        // Apart in time, so the client reads the two replies one by one.
        if (stop_.wait(plan.wrongFirstMs))
            return false;
    }
    return sendMessage(s, reply, plan.splitMs);
}

bool LoggerPort::sendMessage(platform::SocketHandle s, const std::vector<uint8_t>& payload, uint32_t splitMs)
{
    std::vector<uint8_t> frame;
    frame.reserve(kPrefixSize + payload.size());
    ByteWriter w(frame);
    w.u32be(static_cast<uint32_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    if (splitMs == 0)
        return sendAll(s, frame.data(), frame.size());

    // Three pieces: part of the prefix, half of the rest, the remainder.
    const std::size_t first = 3;
    // Example: a 3-byte status reply makes a 7-byte frame, cut at 0, 3, 5 and 7, giving pieces of
    // three, two and two bytes.
    const std::size_t second = first + (frame.size() - first) / 2;
    const std::size_t cuts[] = {0, first, second, frame.size()};
    for (int i = 0; i < 3; ++i) {
        // The pause falls only between pieces; true from wait means stop_ was set and the send is
        // abandoned.
        if (i > 0 && stop_.wait(splitMs))
            return false;
        if (cuts[i + 1] > cuts[i] && !sendAll(s, frame.data() + cuts[i], cuts[i + 1] - cuts[i]))
            return false;
    }
    return true;
}

} // namespace orb::sim
