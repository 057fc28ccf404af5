// The operations the field protocol stack requires of its one bus driver, in
// the order of the driver's table. The link channel implements it; the stack
// calls it on its own thread (open also at start-up).
#pragma once
#include <cstdint>

namespace orb {

// What writeStatus says of a transmission; below Sent it is still under way.
// Two codes mean failed: drivers give Failed, FailedOther is read alike.
namespace TransmitStatus {
constexpr int16_t Sent = 2;
constexpr int16_t SentOther = 3;
constexpr int16_t FailedOther = 4;
constexpr int16_t Failed = 5;
} // namespace TransmitStatus

class BusDriver {
public:
    virtual int16_t open() = 0;
    virtual int16_t close() = 0;
    virtual int16_t write(const uint8_t* bytes, uint16_t length) = 0;
    virtual int16_t read(uint8_t* buffer, uint16_t capacity) = 0;
    virtual int16_t writeStatus(int16_t handle) = 0;
    virtual int16_t control(uint16_t ownAddress, uint16_t groupAddress) = 0;
    virtual int16_t queryInfo(uint32_t* record4) = 0;
    // True once the line under the driver is gone for good.
    virtual bool connectionLost() const { return false; }
    virtual ~BusDriver() = default;
};

} // namespace orb
