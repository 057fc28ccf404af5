// Link frames as the system's side of the connection reads and writes them:
// command, sequence, length, data; a reply repeats command and sequence.
// Pure data; used on the connection threads. Written apart from the link's
// own frames on purpose, as the independent other side of the wire.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace orb::sim {

namespace LinkCommand {
constexpr uint8_t Open = 0;
constexpr uint8_t Close = 1;
constexpr uint8_t Write = 2;
constexpr uint8_t Read = 3;
constexpr uint8_t Control = 4;
constexpr uint8_t Count = 5;
} // namespace LinkCommand

constexpr std::size_t kFrameHeader = 3;
constexpr std::size_t kMaxRequestData = 160;
// The client keeps replies in 160 bytes: at most 157 data bytes arrive whole.
constexpr std::size_t kMaxReplyData = 157;

struct LinkFrame {
    uint8_t command = 0;
    uint8_t sequence = 0;
    std::vector<uint8_t> data;

    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> bytes;
        ByteWriter w(bytes);
        w.u8(command);
        w.u8(sequence);
        w.u8(static_cast<uint8_t>(data.size()));
        w.bytes(data.data(), data.size());
        return bytes;
    }
};

// Nothing unless the length byte matches the data that follows exactly.
inline std::optional<LinkFrame> parseLinkFrame(const uint8_t* bytes, std::size_t length)
{
    ByteReader in(bytes, length);
    LinkFrame f;
    uint8_t n = 0;
    const uint8_t* data = nullptr;
    if (!in.u8(f.command) || !in.u8(f.sequence) || !in.u8(n) || !in.bytes(n, data) || in.remaining() != 0)
        return std::nullopt;
    f.data.assign(data, data + n);
    return f;
}

} // namespace orb::sim
