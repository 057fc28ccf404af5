// Building and reading segmented-transfer telegrams in stack tests: the
// 11 header bytes (addresses, command, service, transfer number, segment, n)
// and the transferred bytes of a record (its length, then its encoding).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

#include "fieldbus/parameter_record.h"
#include "fieldbus/driver_adapter.h"
#include "platform/byte_reader.h"
#include "support/fake_bus_driver.h"

namespace orb::test {

struct TransferTelegram {
    uint16_t destination = 0;
    uint16_t source = 0;
    uint8_t command = 0;
    uint16_t service = 0;
    uint16_t transferNumber = 0;
    uint8_t segment = 0;
    Bytes data;
};

inline TransferTelegram parseTransferTelegram(const Bytes& t)
{
    TransferTelegram s;
    ByteReader in(t.data(), static_cast<int>(t.size()));
    s.destination = in.u16be();
    s.source = in.u16be();
    s.command = in.u8();
    s.service = in.u16be();
    s.transferNumber = in.u16be();
    s.segment = in.u8();
    uint8_t n = in.u8();
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(t.size(), 11u + n);
    if (t.size() >= 11u)
        s.data.assign(t.begin() + 11, t.end());
    return s;
}

inline Bytes transferTelegram(uint16_t destination, uint16_t source, uint8_t command, uint16_t service,
                              uint16_t number, uint8_t segment, const Bytes& data)
{
    Bytes t = {static_cast<uint8_t>(destination >> 8), static_cast<uint8_t>(destination),
               static_cast<uint8_t>(source >> 8),      static_cast<uint8_t>(source),
               command,                                static_cast<uint8_t>(service >> 8),
               static_cast<uint8_t>(service),          static_cast<uint8_t>(number >> 8),
               static_cast<uint8_t>(number),           segment,
               static_cast<uint8_t>(data.size())};
    t.insert(t.end(), data.begin(), data.end());
    return t;
}

// Transferred bytes of a record: its length, high byte first, then its encoding.
inline Bytes transferred(const ParameterRecord& record)
{
    uint8_t* encoded = nullptr;
    int length = encode(record, &encoded);
    if (length <= 0)
        return {};
    Bytes out(static_cast<size_t>(length) + 2);
    out[0] = static_cast<uint8_t>(length >> 8);
    out[1] = static_cast<uint8_t>(length);
    std::memcpy(out.data() + 2, encoded, static_cast<size_t>(length));
    std::free(encoded);
    return out;
}

} // namespace orb::test
