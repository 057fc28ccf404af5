/*
 * Runs the simulated system's TCP side: start parses the scenario and faults, builds the bus
 * configuration and shared services, and starts an accept thread; each accepted socket gets its
 * own LinkSession on its own thread. All sessions share the services, fault plan, bus
 * configuration and one atomic frame counter, so fault frame numbers count across connections. The
 * connection list is guarded by the mutex, and finished sessions are joined and removed only when
 * the next connection arrives. stop sets stopping before shutting the listener down, so an accept
 * returning afterwards ends the loop.
 */
#include "sim/link_port.h"

#include <atomic>
#include <cstdio>
#include <list>
#include <mutex>

#include "platform/socket.h"
#include "platform/thread.h"
#include "sim/link_session.h"
#include "sim/system_services.h"

namespace orb::sim {

namespace {

struct Connection {
    std::unique_ptr<LinkSession> session;
    platform::Thread thread;
};

BusConfig busConfigFor(const SystemScenario& s)
{
    // Combined sensors get no node of their own; every other sensor, each output and the
    // controller do.
    BusConfig c;
    c.systemAddress = s.systemAddress;
    c.toolAddress = s.toolAddress;
    c.nodes.insert(s.controller.object);
    for (const Sensor& sensor : s.sensors)
        if (!sensor.combined)
            c.nodes.insert(sensor.object);
    for (const Output& output : s.outputs)
        c.nodes.insert(output.object);
    c.languageCode = s.language;
    c.languageExtra = s.languageExtra;
    c.report = static_cast<BusConfig::Report>(s.languageReport);
    c.timing.lifeCheckMs = s.lifeCheckMs;
    return c;
}

} // namespace

struct LinkPort::Impl {
    uint16_t port = 0;
    platform::SocketHandle listener = platform::kNoSocket;
    std::unique_ptr<SystemServices> services;
    FaultPlan faults;
    BusConfig bus;
    std::atomic<int> frameCounter{0};
    std::atomic<bool> stopping{false};
    platform::Thread acceptThread;
    std::mutex mutex;
    std::list<Connection> connections;

    void acceptLoop();
    void reapFinished();
};

void LinkPort::Impl::reapFinished()
{
    for (auto it = connections.begin(); it != connections.end();) {
        if (it->thread.finished()) {
            it->thread.join();
            it = connections.erase(it);
        } else {
            ++it;
        }
    }
}

void LinkPort::Impl::acceptLoop()
{
    for (;;) {
        const platform::SocketHandle s = platform::tcpAccept(listener);
        // Once stop has set stopping, the loop ends whatever accept returned.
        if (stopping)
            break;
        if (s == platform::kNoSocket) {
            // Out of descriptors or the like: the listener is still there,
            // so wait for the next caller instead of spinning.
            if (platform::waitReadable(listener, platform::kInfinite) < 0 || stopping)
                break;
            continue;
        }
        // Holding the mutex while reaping and adding keeps the list consistent with stop, which
        // walks it under the same lock.
        std::lock_guard<std::mutex> lock(mutex);
        reapFinished();
        Connection& c = connections.emplace_back();
        c.session = std::make_unique<LinkSession>(s, bus, *services, faults, frameCounter);
        // std::list never moves its elements, so the raw session pointer the thread uses stays
        // valid until that connection is erased after its thread has finished.
        LinkSession* session = c.session.get();
        c.thread.start([session] { session->run(); });
    }
}

LinkPort::LinkPort() : impl_(std::make_unique<Impl>()) {}

LinkPort::~LinkPort()
{
    stop();
}

bool LinkPort::start(uint16_t port, const nlohmann::json& scenario, const std::vector<std::string>& faults,
                     const std::string& journalPath)
{
    // A second start first tears down the running port and begins from a fresh Impl, with its
    // frame counter back at zero.
    stop();
    impl_ = std::make_unique<Impl>();
    std::string error;
    SystemScenario model;
    if (!parseSystemScenario(scenario, model, error)) {
        std::fprintf(stderr, "orbsim: scenario: %s\n", error.c_str());
        return false;
    }
    if (!parseFaults(faults, impl_->faults, error)) {
        std::fprintf(stderr, "orbsim: %s\n", error.c_str());
        return false;
    }
    impl_->bus = busConfigFor(model);
    impl_->services = std::make_unique<SystemServices>(std::move(model), impl_->faults);
    if (!journalPath.empty() && !impl_->services->openJournal(journalPath)) {
        std::fprintf(stderr, "orbsim: cannot write the journal %s\n", journalPath.c_str());
        return false;
    }
    impl_->listener = platform::tcpListen(port, &impl_->port);
    if (impl_->listener == platform::kNoSocket)
        return false;
    Impl* impl = impl_.get();
    impl_->acceptThread.start([impl] { impl->acceptLoop(); });
    return true;
}

uint16_t LinkPort::port() const
{
    return impl_->port;
}

void LinkPort::stop()
{
    // Nothing to do when start never opened a listener.
    if (!impl_ || impl_->listener == platform::kNoSocket)
        return;
    impl_->stopping = true;
    platform::socketShutdown(impl_->listener);
    if (impl_->acceptThread.started())
        impl_->acceptThread.join();
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        for (Connection& c : impl_->connections)
            c.session->stop();
    }
    // Joining happens outside the lock; the accept thread is already joined, so nothing else
    // changes the list now.
    for (Connection& c : impl_->connections)
        if (c.thread.started())
            c.thread.join();
    impl_->connections.clear();
    platform::socketClose(impl_->listener);
    impl_->listener = platform::kNoSocket;
}

} // namespace orb::sim
