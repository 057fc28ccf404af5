// The stack's one bus driver (the link channel) and the telegram layout.
// Registration and open run on the user-interface thread at start-up, every
// later call on the stack thread.
#pragma once
#include <cstdint>
#include "link/bus_driver.h"

namespace orb::fieldbus {

using BusDriver = orb::BusDriver;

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
constexpr uint16_t Unaddressed = 0xC0; // every node without an address
constexpr uint16_t Group = 0xC1;       // every addressed node; our group address
constexpr uint16_t Leaving = 0xBE;
} // namespace BusAddress

namespace TransmitStatus {
constexpr int16_t Sent = 2;
constexpr int16_t SentOther = 3;
constexpr int16_t Failed4 = 4;
constexpr int16_t Failed = 5;
} // namespace TransmitStatus

// Reads telegram bytes without running past their end: a read beyond the
// end yields 0 and leaves ok() false for good.
class TelegramReader {
public:
    TelegramReader(const uint8_t* data, int length) : data_(data), length_(length < 0 ? 0 : length) {}
    uint8_t u8()
    {
        if (!take(1))
            return 0;
        return data_[pos_ - 1];
    }
    uint16_t u16be()
    {
        if (!take(2))
            return 0;
        return static_cast<uint16_t>((data_[pos_ - 2] << 8) | data_[pos_ - 1]);
    }
    uint32_t u32be()
    {
        uint32_t high = u16be();
        uint32_t low = u16be();
        return ok_ ? (high << 16) | low : 0;
    }
    bool ok() const { return ok_; }
    int remaining() const { return length_ - pos_; }

private:
    bool take(int n)
    {
        if (!ok_ || remaining() < n) {
            ok_ = false;
            return false;
        }
        pos_ += n;
        return true;
    }
    const uint8_t* data_;
    int length_;
    int pos_ = 0;
    bool ok_ = true;
};

// Writes big-endian values into a buffer of known size, refusing to pass its end.
class TelegramWriter {
public:
    TelegramWriter(uint8_t* data, int capacity) : data_(data), capacity_(capacity < 0 ? 0 : capacity) {}
    void u8(uint8_t v)
    {
        if (take(1))
            data_[pos_ - 1] = v;
    }
    void u16be(uint16_t v)
    {
        if (!take(2))
            return;
        data_[pos_ - 2] = static_cast<uint8_t>(v >> 8);
        data_[pos_ - 1] = static_cast<uint8_t>(v);
    }
    void u32be(uint32_t v)
    {
        if (!take(4))
            return;
        for (int i = 0; i < 4; ++i)
            data_[pos_ - 4 + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
    bool ok() const { return ok_; }
    int length() const { return pos_; }

private:
    bool take(int n)
    {
        if (!ok_ || capacity_ - pos_ < n) {
            ok_ = false;
            return false;
        }
        pos_ += n;
        return true;
    }
    uint8_t* data_;
    int capacity_;
    int pos_ = 0;
    bool ok_ = true;
};

// Without a registered driver every operation below refuses (-1, 0 bytes
// read, transmit status failed) instead of calling through nothing.
int registerDriver(BusDriver* driver);
int unregisterDriver();
int driverOpen();
int driverClose();
int16_t sendTelegram(const uint8_t* telegram, uint16_t length);
int16_t receiveTelegram(uint8_t* buffer, uint16_t capacity);
int16_t transmitStatus(int16_t handle);
int setLineCount(int16_t count);
int setNodeAddresses(int16_t line, uint16_t ownAddress, uint16_t groupAddress);
int16_t readStatistics(uint32_t* record4);
int16_t lineCount();

} // namespace orb::fieldbus
