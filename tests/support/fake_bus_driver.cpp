/*
 * Implements the scripted bus driver, in which every method takes the single mutex. write and read
 * take their results from queues filled beforehand by the script methods. Each accepted write is
 * recorded and sets the event that waitForWrites sleeps on. The records stay until clearRecords.
 */
#include "fake_bus_driver.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"

namespace orb::test {

// open and close only count their calls and always report 1.
int16_t FakeBusDriver::open()
{
    std::lock_guard<std::mutex> g(lock_);
    ++opens_;
    return 1;
}

int16_t FakeBusDriver::close()
{
    std::lock_guard<std::mutex> g(lock_);
    ++closes_;
    return 1;
}

int16_t FakeBusDriver::write(const uint8_t* bytes, uint16_t length)
{
    std::lock_guard<std::mutex> g(lock_);
    int16_t handle = nextHandle_;
    // A scripted result wins over the running handle and does not advance it.
    if (!writeResults_.empty()) {
        handle = writeResults_.front();
        writeResults_.pop_front();
        if (handle < 0)
            return handle; // refused: nothing went onto the bus
    } else {
        // Default handles run 1 through 127 and then wrap back to 1, so they are never 0 or
        // negative.
        nextHandle_ = static_cast<int16_t>(nextHandle_ == 127 ? 1 : nextHandle_ + 1);
    }
    // The record is stored before the event is set, so a woken waiter already sees it.
    written_.emplace_back(bytes, bytes + length);
    wrote_.set();
    return handle;
}

// Each call hands out at most one queued telegram and returns 0 when none is queued.
int16_t FakeBusDriver::read(uint8_t* buffer, uint16_t capacity)
{
    std::lock_guard<std::mutex> g(lock_);
    ++reads_;
    if (incoming_.empty())
        return 0;
    Bytes t = std::move(incoming_.front());
    incoming_.pop_front();
    // A telegram longer than the buffer loses its tail. With a 40-byte telegram and a capacity of
    // 32, 32 bytes are copied, and the call returns 32, or 40 when overstating.
    size_t copied = std::min<size_t>(t.size(), capacity);
    std::memcpy(buffer, t.data(), copied);
    return static_cast<int16_t>(overstate_ ? t.size() : copied);
}

// The handle is ignored; statuses come out in script order whatever handle is asked about.
int16_t FakeBusDriver::writeStatus(int16_t)
{
    std::lock_guard<std::mutex> g(lock_);
    if (statuses_.empty())
        return defaultStatus_;
    int16_t status = statuses_.front();
    statuses_.pop_front();
    return status;
}

int16_t FakeBusDriver::control(uint16_t ownAddress, uint16_t groupAddress)
{
    std::lock_guard<std::mutex> g(lock_);
    controls_.emplace_back(ownAddress, groupAddress);
    return 0;
}

int16_t FakeBusDriver::queryInfo(uint32_t*) { return 0; }

void FakeBusDriver::queueTelegram(const Bytes& telegram)
{
    std::lock_guard<std::mutex> g(lock_);
    incoming_.push_back(telegram);
}

void FakeBusDriver::scriptWriteResults(std::initializer_list<int16_t> results)
{
    std::lock_guard<std::mutex> g(lock_);
    writeResults_.insert(writeResults_.end(), results);
}

void FakeBusDriver::scriptStatuses(std::initializer_list<int16_t> statuses)
{
    std::lock_guard<std::mutex> g(lock_);
    statuses_.insert(statuses_.end(), statuses);
}

void FakeBusDriver::setDefaultStatus(int16_t status)
{
    std::lock_guard<std::mutex> g(lock_);
    defaultStatus_ = status;
}

void FakeBusDriver::setOverstateReadLength(bool on)
{
    std::lock_guard<std::mutex> g(lock_);
    overstate_ = on;
}

std::vector<Bytes> FakeBusDriver::written() const
{
    std::lock_guard<std::mutex> g(lock_);
    return written_;
}

Bytes FakeBusDriver::lastWritten() const
{
    std::lock_guard<std::mutex> g(lock_);
    return written_.empty() ? Bytes{} : written_.back();
}

std::vector<std::pair<uint16_t, uint16_t>> FakeBusDriver::controls() const
{
    std::lock_guard<std::mutex> g(lock_);
    return controls_;
}

int FakeBusDriver::openCount() const
{
    std::lock_guard<std::mutex> g(lock_);
    return opens_;
}

int FakeBusDriver::closeCount() const
{
    std::lock_guard<std::mutex> g(lock_);
    return closes_;
}

int FakeBusDriver::readCount() const
{
    std::lock_guard<std::mutex> g(lock_);
    return reads_;
}

int FakeBusDriver::pendingReads() const
{
    std::lock_guard<std::mutex> g(lock_);
    return static_cast<int>(incoming_.size());
}

// Only the records and the read count are cleared. Queued telegrams, scripts and the open and
// close counts stay.
void FakeBusDriver::clearRecords()
{
    std::lock_guard<std::mutex> g(lock_);
    written_.clear();
    controls_.clear();
    reads_ = 0;
}

bool FakeBusDriver::waitForWrites(size_t n, uint32_t timeoutMs)
{
    uint32_t start = platform::tickCount();
    for (;;) {
        {
            std::lock_guard<std::mutex> g(lock_);
            if (written_.size() >= n)
                return true;
            // Reset under the lock that write sets it under: no wake-up is lost.
            wrote_.reset();
        }
        // The unsigned subtraction keeps the elapsed time right across a tick counter wrap.
        uint32_t spent = platform::tickCount() - start;
        // A wake-up can come from a write that still leaves fewer than n, so the loop checks
        // again. On timeout, one last check under the lock decides the result.
        if (spent >= timeoutMs || !wrote_.wait(timeoutMs - spent)) {
            std::lock_guard<std::mutex> g(lock_);
            return written_.size() >= n;
        }
    }
}

} // namespace orb::test
