// Header of a segmented-transfer telegram (offsets from the command byte) and
// its flag bits; shared by the serving and the requesting side.
#pragma once
#include <cstdint>

namespace orb::fieldbus {

namespace TransferFlag {
constexpr uint8_t Last = 0x01;
constexpr uint8_t Answer = 0x02;
constexpr uint8_t Unconfirmed = 0x04;
constexpr uint8_t Error = 0x08;
constexpr uint8_t End = 0x10;
} // namespace TransferFlag

constexpr int kTransferHeader = 7;
constexpr int kSegmentData = 128;

namespace TransferError {
constexpr int16_t NoSlot = -1;       // FF FF
constexpr int16_t Busy = -3;         // FF FD: no free slot / 100 busy polls
constexpr int16_t Undecodable = -4;  // FF FC
constexpr int16_t NoAnswer = -7;
constexpr int16_t NotAnswered = -8;  // FF F8
constexpr int16_t NoMemory = -11;
} // namespace TransferError

} // namespace orb::fieldbus
