// A bus driver for stack tests: records written telegrams and address
// changes, hands out queued telegrams to read, and returns scripted write
// handles and transmit states. Any thread (one lock around everything).
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "link/bus_driver.h"
#include "platform/event.h"

namespace orb::test {

using Bytes = std::vector<uint8_t>;

class FakeBusDriver : public orb::BusDriver {
public:
    int16_t open() override;
    int16_t close() override;
    int16_t write(const uint8_t* bytes, uint16_t length) override;
    int16_t read(uint8_t* buffer, uint16_t capacity) override;
    int16_t writeStatus(int16_t handle) override;
    int16_t control(uint16_t ownAddress, uint16_t groupAddress) override;
    int16_t queryInfo(uint32_t* record4) override;

    // Telegrams handed out by read, oldest first.
    void queueTelegram(const Bytes& telegram);
    // Next results of write (negative: refused, not recorded); afterwards
    // handles 1, 2, 3...
    void scriptWriteResults(std::initializer_list<int16_t> results);
    // Next results of writeStatus; afterwards defaultStatus.
    void scriptStatuses(std::initializer_list<int16_t> statuses);
    void setDefaultStatus(int16_t status);
    // Makes read report the whole telegram length even when it had to cut
    // the copy to the capacity (a misbehaving driver).
    void setOverstateReadLength(bool on);

    std::vector<Bytes> written() const;
    Bytes lastWritten() const;
    std::vector<std::pair<uint16_t, uint16_t>> controls() const;
    int openCount() const;
    int closeCount() const;
    int readCount() const;
    int pendingReads() const;
    void clearRecords();

    // Waits on the program clock until at least n telegrams were written.
    bool waitForWrites(size_t n, uint32_t timeoutMs);

private:
    mutable std::mutex lock_;
    std::deque<Bytes> incoming_;
    std::deque<int16_t> writeResults_;
    std::deque<int16_t> statuses_;
    int16_t defaultStatus_ = TransmitStatus::Sent;
    bool overstate_ = false;
    int16_t nextHandle_ = 1;
    std::vector<Bytes> written_;
    std::vector<std::pair<uint16_t, uint16_t>> controls_;
    int opens_ = 0;
    int closes_ = 0;
    int reads_ = 0;
    platform::ManualResetEvent wrote_;
};

} // namespace orb::test
