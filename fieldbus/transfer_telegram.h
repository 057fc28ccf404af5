// Header of a segmented-transfer telegram (offsets from the command byte) and
// its flag bits; shared by the serving and the requesting side.
// Stack thread only; plain helpers over the node's telegram buffer.
#pragma once
#include <cstdint>
#include "fieldbus/driver_adapter.h"
#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace orb::fieldbus {

namespace TransferFlag {
constexpr uint8_t Last = 0x01;
constexpr uint8_t Answer = 0x02;
constexpr uint8_t Unconfirmed = 0x04;
constexpr uint8_t Error = 0x08;
constexpr uint8_t End = 0x10;
constexpr uint8_t Mask = 0x1F;
} // namespace TransferFlag

constexpr int kTransferHeader = 7;
constexpr int kSegmentData = 128;
// The transferred bytes open with the record's length, high byte first.
constexpr int kLengthPrefix = 2;
// Segment numbers travel in one byte.
constexpr int kMaxSegments = 255;

namespace TransferError {
constexpr int16_t NoSlot = -1;       // FF FF
constexpr int16_t Busy = -3;         // FF FD: no free slot / 100 busy polls
constexpr int16_t Undecodable = -4;  // FF FC
constexpr int16_t NoAnswer = -7;
constexpr int16_t NotAnswered = -8;  // FF F8
constexpr int16_t NoMemory = -11;
} // namespace TransferError

struct TransferHeader {
    uint8_t command = 0; // class in the top three bits, TransferFlag below
    uint16_t service = 0;
    uint16_t transferNumber = 0;
    uint8_t segment = 0;
    uint8_t length = 0;  // data bytes that follow the header

    uint8_t commandClass() const { return command & CommandClass::Mask; }
    uint8_t flags() const { return command & TransferFlag::Mask; }
    bool has(uint8_t flag) const { return (command & flag) != 0; }
};

// Reads the header from the command byte on; false when the telegram is
// shorter than the header or its data would run past the telegram's end.
inline bool readTransferHeader(const uint8_t* data, int length, TransferHeader& out)
{
    ByteReader in(data, length);
    out.command = in.u8();
    out.service = in.u16be();
    out.transferNumber = in.u16be();
    out.segment = in.u8();
    out.length = in.u8();
    return in.ok() && out.length <= kSegmentData && in.remaining() >= out.length;
}

inline void writeTransferHeader(ByteWriter& out, const TransferHeader& h)
{
    out.u8(h.command);
    out.u16be(h.service);
    out.u16be(h.transferNumber);
    out.u8(h.segment);
    out.u8(h.length);
}

// Transferred bytes for an encoded record of `recordLength` bytes: the
// length prefix and the record, or nothing at all for an empty record.
inline int transferredBytes(int recordLength) { return recordLength > 0 ? recordLength + kLengthPrefix : 0; }

// Every segment but the last carries 128 bytes, so the last may carry none.
inline int segmentCount(int transferred) { return transferred / kSegmentData + 1; }

// What segment k (from 1) of `transferred` bytes carries: 128 bytes but the last.
inline int segmentLength(int segment, int transferred)
{
    return segment < segmentCount(transferred) ? kSegmentData : transferred % kSegmentData;
}

// Where segment k >= 2 starts in the record (after the length prefix).
inline int recordOffset(int segment) { return segment * kSegmentData - kSegmentData - kLengthPrefix; }

} // namespace orb::fieldbus
