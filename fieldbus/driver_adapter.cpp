/*
 * Forwards the stack's bus operations to the one registered BusDriver, and answers each with a
 * refusal value when none is registered. It also keeps the line count, capped at one line, and
 * checks line numbers before passing addresses to the driver.
 */
#include "fieldbus/driver_adapter.h"

#include "fieldbus/stack.h"

namespace orb::fieldbus {
namespace {

constexpr int kMaxLineCount = 1;
constexpr int16_t kRefused = -1;
constexpr int kNoSuchLine = 0xFFFF;

} // namespace

int registerDriver(Stack& stack, BusDriver* d)
{
    auto& driver = stack.driver.driver;
    // A second registration is refused while a driver is held; unregisterDriver clears it without
    // checks.
    if (driver || !d)
        return kRefused;
    driver = d;
    return 0;
}

int unregisterDriver(Stack& stack)
{
    auto& driver = stack.driver.driver;
    driver = nullptr;
    return 0;
}

int driverOpen(Stack& stack)
{
    auto& driver = stack.driver.driver;
    auto& lines = stack.driver.lines;
    // Every open starts with no lines, until setLineCount runs.
    lines = 0;
    // The open result is not looked at: a line that failed to open refuses
    // every telegram, which the transmit step offers again.
    if (driver)
        driver->open();
    return 1;
}

int driverClose(Stack& stack)
{
    auto& driver = stack.driver.driver;
    return driver ? driver->close() : 0;
}

int16_t sendTelegram(Stack& stack, const uint8_t* telegram, uint16_t length)
{
    auto& driver = stack.driver.driver;
    return driver ? driver->write(telegram, length) : kRefused;
}

int16_t receiveTelegram(Stack& stack, uint8_t* buffer, uint16_t capacity)
{
    auto& driver = stack.driver.driver;
    return driver ? driver->read(buffer, capacity) : 0;
}

int16_t transmitStatus(Stack& stack, int16_t handle)
{
    auto& driver = stack.driver.driver;
    return driver ? driver->writeStatus(handle) : TransmitStatus::Failed;
}

int setLineCount(Stack& stack, int16_t count)
{
    auto& lines = stack.driver.lines;
    // Example: startNodeLayer passes nodeCount 1 from initBusMaster, which fits; a count of 2
    // would be refused and the old count kept.
    if (count > kMaxLineCount)
        return kRefused;
    lines = count;
    return 0;
}

int setNodeAddresses(Stack& stack, int16_t line, uint16_t ownAddress, uint16_t groupAddress)
{
    auto& driver = stack.driver.driver;
    auto& lines = stack.driver.lines;
    if (line >= lines)
        return lines < 0 ? kRefused : kNoSuchLine;
    if (!driver)
        return kRefused;
    return driver->control(ownAddress, groupAddress);
}

int16_t readStatistics(Stack& stack, uint32_t* record4)
{
    auto& driver = stack.driver.driver;
    // Defaults that the driver's queryInfo may overwrite; with no driver they stay, and the call
    // returns kRefused.
    record4[0] = 1;
    record4[1] = 0;
    record4[2] = 1;
    record4[3] = 0;
    return driver ? driver->queryInfo(record4) : kRefused;
}

int16_t lineCount(Stack& stack) { return stack.driver.lines; }

bool driverConnectionLost(Stack& stack)
{
    BusDriver* driver = stack.driver.driver;
    return driver && driver->connectionLost();
}

} // namespace orb::fieldbus
