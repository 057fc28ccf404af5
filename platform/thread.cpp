/*
 * Wraps std::thread so that its end can be awaited with a time-out: the body sets a fresh event
 * when it returns, and joinFor waits on that event before joining or detaching. PeriodicTimer's
 * event serves as both its sleep and its stop signal.
 */
#include "platform/thread.h"

namespace platform {

Thread::~Thread()
{
    if (thread_.joinable())
        thread_.join();
}

bool Thread::start(std::function<void()> body)
{
    if (thread_.joinable())
        return false;
    done_ = std::make_shared<ManualResetEvent>(false);
    // The lambda holds its own share of the event, so a detached body can still set it after this
    // Thread is gone.
    auto done = done_;
    thread_ = std::thread([body = std::move(body), done] {
        body();
        done->set();
    });
    id_ = thread_.get_id();
    return true;
}

bool Thread::finished() const { return done_ && done_->isSet(); }

void Thread::join()
{
    if (thread_.joinable())
        thread_.join();
}

bool Thread::joinFor(uint32_t timeoutMs)
{
    if (!thread_.joinable())
        return true;
    if (done_->wait(timeoutMs)) {
        thread_.join();
        return true;
    }
    thread_.detach();
    return false;
}

bool Thread::isCurrent() const { return std::this_thread::get_id() == id_; }

void PeriodicTimer::start(uint32_t periodMs, std::function<void()> fn)
{
    stop();
    // stop() left the event set; without the reset the new loop would end at once.
    stop_.reset();
    thread_.start([this, periodMs, fn = std::move(fn)] {
        while (!stop_.wait(periodMs))
            fn();
    });
}

void PeriodicTimer::stop()
{
    if (!thread_.started())
        return;
    stop_.set();
    thread_.join(); // a joined thread may be started again
}

} // namespace platform
