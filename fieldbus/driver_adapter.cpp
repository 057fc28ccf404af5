#include "fieldbus/driver_adapter.h"

namespace orb::fieldbus {
namespace {

BusDriver* driver = nullptr;
int16_t lines = 0;

constexpr int kMaxLineCount = 1;
constexpr int16_t kRefused = -1;
constexpr int kNoSuchLine = 0xFFFF;

} // namespace

int registerDriver(BusDriver* d)
{
    if (driver || !d)
        return kRefused;
    driver = d;
    return 0;
}

int unregisterDriver()
{
    driver = nullptr;
    return 0;
}

int driverOpen()
{
    lines = 0;
    // The open result is not looked at: a line that failed to open refuses
    // every telegram, which the transmit step offers again.
    if (driver)
        driver->open();
    return 1;
}

int driverClose()
{
    return driver ? driver->close() : 0;
}

int16_t sendTelegram(const uint8_t* telegram, uint16_t length)
{
    return driver ? driver->write(telegram, length) : kRefused;
}

int16_t receiveTelegram(uint8_t* buffer, uint16_t capacity)
{
    return driver ? driver->read(buffer, capacity) : 0;
}

int16_t transmitStatus(int16_t handle)
{
    return driver ? driver->writeStatus(handle) : TransmitStatus::Failed;
}

int setLineCount(int16_t count)
{
    if (count > kMaxLineCount)
        return kRefused;
    lines = count;
    return 0;
}

int setNodeAddresses(int16_t line, uint16_t ownAddress, uint16_t groupAddress)
{
    if (line >= lines)
        return lines < 0 ? kRefused : kNoSuchLine;
    if (!driver)
        return kRefused;
    return driver->control(ownAddress, groupAddress);
}

int16_t readStatistics(uint32_t* record4)
{
    record4[0] = 1;
    record4[1] = 0;
    record4[2] = 1;
    record4[3] = 0;
    return driver ? driver->queryInfo(record4) : kRefused;
}

int16_t lineCount() { return lines; }

bool driverConnectionLost() { return driver && driver->connectionLost(); }

} // namespace orb::fieldbus
