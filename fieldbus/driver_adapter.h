// The stack's one bus driver (the link channel) and the telegram layout.
// Registration and open run on the user-interface thread at start-up, every
// later call on the stack thread.
#pragma once
#include <cstdint>
#include "link/bus_driver.h"

namespace orb::fieldbus {

class Stack;
using BusDriver = orb::BusDriver;
namespace TransmitStatus = orb::TransmitStatus;

// The driver a stack registered and its line count.
struct DriverState {
    BusDriver* driver = nullptr;
    int16_t lines = 0;
};

// Telegram: destination (2), source (2), command byte, data.
constexpr int kTelegramBuffer = 148;
constexpr int kTelegramHeader = 4;

namespace CommandClass {
constexpr uint8_t Mask = 0xE0;
constexpr uint8_t TransferAnswer = 0x20;
constexpr uint8_t TransferConfirmed = 0x40;
constexpr uint8_t TransferUnconfirmed = 0x60;
constexpr uint8_t Addressing = 0x80;
constexpr uint8_t AddressingAnswer = 0xA0;
constexpr uint8_t LifeCheck = 0xC0;
constexpr uint8_t LifeCheckAnswer = 0xE0;
} // namespace CommandClass

namespace BusAddress {
constexpr uint16_t None = 0;           // a node not addressed yet
constexpr uint16_t Unaddressed = 0xC0; // every node without an address
constexpr uint16_t Group = 0xC1;       // every addressed node; our group address
constexpr uint16_t Leaving = 0xBE;
} // namespace BusAddress

// Without a registered driver every operation below refuses (-1, 0 bytes
// read, transmit status failed) instead of calling through nothing.
int registerDriver(Stack& stack, BusDriver* driver);
int unregisterDriver(Stack& stack);
int driverOpen(Stack& stack);
int driverClose(Stack& stack);
int16_t sendTelegram(Stack& stack, const uint8_t* telegram, uint16_t length);
int16_t receiveTelegram(Stack& stack, uint8_t* buffer, uint16_t capacity);
int16_t transmitStatus(Stack& stack, int16_t handle);
int setLineCount(Stack& stack, int16_t count);
int setNodeAddresses(Stack& stack, int16_t line, uint16_t ownAddress, uint16_t groupAddress);
int16_t readStatistics(Stack& stack, uint32_t* record4);
int16_t lineCount(Stack& stack);
// True once the registered driver's line is gone for good.
bool driverConnectionLost(Stack& stack);

} // namespace orb::fieldbus
