// Field bus telegrams as orbsim's nodes see them: addresses, the command
// byte with its class and flags, and the transfer telegram's header. Pure
// data; used on the connection threads. orbsim keeps its own copy of these
// layouts on purpose: it is the other side of the wire, so a layout the tools
// get wrong is not silently agreed with by the simulator they are tested on.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace orb::sim {

namespace CommandClass {
constexpr uint8_t Mask = 0xE0;
constexpr uint8_t TransferAnswer = 0x20;
constexpr uint8_t TransferConfirmed = 0x40;
constexpr uint8_t TransferUnconfirmed = 0x60;
constexpr uint8_t Addressing = 0x80;   // bit 0 clear identify, set assign address
constexpr uint8_t AddressingReply = 0xA0; // 0xA0 identity, 0xA1 address taken
constexpr uint8_t LifeCheck = 0xC0;
constexpr uint8_t LifeCheckReply = 0xE0;
} // namespace CommandClass

namespace TransferFlag {
constexpr uint8_t Last = 0x01;
constexpr uint8_t Answer = 0x02;
constexpr uint8_t Unconfirmed = 0x04;
constexpr uint8_t Error = 0x08;
constexpr uint8_t End = 0x10;
} // namespace TransferFlag

namespace BusAddress {
constexpr uint16_t Unaddressed = 0xC0; // every node still without an address
constexpr uint16_t Addressed = 0xC1;   // every node with an address; the group
constexpr uint16_t Leaving = 0xBE;
} // namespace BusAddress

// Error codes a serving node answers with (error bit, two data bytes).
namespace TransferError {
constexpr int16_t NoSlot = -1;
constexpr int16_t NoFreeSlot = -3;
constexpr int16_t BadRequest = -4;
constexpr int16_t NotAnswered = -8;
constexpr int16_t TooLarge = -11;
} // namespace TransferError

constexpr std::size_t kTelegramMin = 5;        // addresses and command byte
constexpr std::size_t kTelegramMaxData = 143;  // bytes after the command byte
constexpr std::size_t kSegmentMax = 128;
constexpr std::size_t kTransferHeader = 7;     // command byte .. n

struct Telegram {
    uint16_t destination = 0;
    uint16_t source = 0;
    uint8_t command = 0;
    std::vector<uint8_t> data; // after the command byte

    uint8_t commandClass() const { return command & CommandClass::Mask; }
    std::vector<uint8_t> bytes() const;
};

// Nothing for fewer than 5 bytes or more data than a telegram carries.
std::optional<Telegram> parseTelegram(const uint8_t* bytes, std::size_t length);

struct TransferHeader {
    uint8_t commandClass = 0;
    uint8_t flags = 0;
    uint16_t service = 0;
    uint16_t transferNumber = 0;
    uint8_t segment = 0;
    std::vector<uint8_t> payload; // n bytes, n <= 128

    bool has(uint8_t flag) const { return (flags & flag) != 0; }
};

// Nothing when the header is short, n exceeds 128 or the telegram is short of n.
std::optional<TransferHeader> parseTransfer(const Telegram& t);
Telegram buildTransfer(uint16_t destination, uint16_t source, const TransferHeader& h);

} // namespace orb::sim
