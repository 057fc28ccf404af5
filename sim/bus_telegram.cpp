/*
 * Converts telegrams and transfer headers to and from their wire bytes: two big-endian addresses,
 * the command byte, then data; a transfer's data is service, transfer number, segment, payload
 * length and payload.
 */
#include "sim/bus_telegram.h"

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace orb::sim {

std::vector<uint8_t> Telegram::bytes() const
{
    std::vector<uint8_t> bytes;
    ByteWriter w(bytes);
    w.u16be(destination);
    w.u16be(source);
    w.u8(command);
    w.bytes(data.data(), data.size());
    return bytes;
}

std::optional<Telegram> parseTelegram(const uint8_t* bytes, std::size_t length)
{
    ByteReader in(bytes, length);
    Telegram t;
    // Fewer than five bytes is rejected here, more than 143 data bytes just below.
    if (!in.u16be(t.destination) || !in.u16be(t.source) || !in.u8(t.command))
        return std::nullopt;
    if (in.remaining() > kTelegramMaxData)
        return std::nullopt;
    const uint8_t* rest = nullptr;
    const std::size_t n = in.remaining();
    in.bytes(n, rest);
    t.data.assign(rest, rest + n);
    return t;
}

std::optional<TransferHeader> parseTransfer(const Telegram& t)
{
    ByteReader in(t.data.data(), t.data.size());
    TransferHeader h;
    h.commandClass = t.commandClass();
    // The low five bits of the command byte are the transfer flags, the top three its class.
    h.flags = t.command & 0x1F;
    uint8_t n = 0;
    if (!in.u16be(h.service) || !in.u16be(h.transferNumber) || !in.u8(h.segment) || !in.u8(n))
        return std::nullopt;
    const uint8_t* p = nullptr;
    // Bytes after the n-byte payload are ignored.
    if (n > kSegmentMax || !in.bytes(n, p))
        return std::nullopt;
    h.payload.assign(p, p + n);
    return h;
}

Telegram buildTransfer(uint16_t destination, uint16_t source, const TransferHeader& h)
{
    Telegram t;
    t.destination = destination;
    t.source = source;
    // Masking the flags keeps them from changing the class bits.
    t.command = static_cast<uint8_t>(h.commandClass | (h.flags & 0x1F));
    t.data.clear();
    ByteWriter w(t.data);
    w.u16be(h.service);
    w.u16be(h.transferNumber);
    w.u8(h.segment);
    w.u8(static_cast<uint8_t>(h.payload.size()));
    w.bytes(h.payload.data(), h.payload.size());
    return t;
}

} // namespace orb::sim
