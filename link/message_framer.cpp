#include "link/message_framer.h"

#include <algorithm>
#include <cstring>
#include "platform/byte_reader.h"

namespace orb {

uint32_t MessageFramer::frame(const uint8_t* payload, uint32_t length, uint8_t* out) const
{
    // A longer payload would not fit the prefix or the buffer; the peer
    // would read a wrong length and lose the stream's framing.
    if (length > maxPayload() || (length > 0 && !payload))
        return 0;
    if (longPrefix_) {
        out[0] = static_cast<uint8_t>(length >> 24);
        out[1] = static_cast<uint8_t>(length >> 16);
        out[2] = static_cast<uint8_t>(length >> 8);
        out[3] = static_cast<uint8_t>(length);
    } else {
        out[0] = static_cast<uint8_t>(length);
    }
    if (length > 0)
        std::memcpy(out + headerSize(), payload, length);
    return headerSize() + length;
}

uint32_t MessageFramer::frameLength(const uint8_t* framed) const
{
    ByteReader in(framed, kBufferSize);
    uint32_t length = 0;
    if (longPrefix_) {
        in.u32be(length);
    } else {
        uint8_t b = 0;
        in.u8(b);
        length = b;
    }
    return headerSize() + std::min(length, maxPayload());
}

void MessageFramer::reset()
{
    held_ = 0;
    delivered_ = 0;
    aheadLength_ = 0;
}

void MessageFramer::added(uint32_t n)
{
    held_ += std::min(n, room());
}

int32_t MessageFramer::announcedLength() const
{
    ByteReader in(buffer_, held_);
    if (longPrefix_) {
        uint32_t raw = 0;
        in.u32be(raw);
        return static_cast<int32_t>(raw);
    }
    uint8_t raw = 0;
    in.u8(raw);
    return raw;
}

bool MessageFramer::takeWholeMessage()
{
    if (delivered_ > 0)
        return true;
    const uint32_t h = headerSize();
    while (held_ >= h) {
        const int32_t announced = announcedLength();
        if (announced <= 0) {
            // An empty or negative length is complete with its prefix and
            // dropped; what follows is the next message.
            held_ -= h;
            if (held_ > 0)
                std::memmove(buffer_, buffer_ + h, held_);
            continue;
        }
        // A length that does not fit the buffer never completes.
        if (static_cast<uint64_t>(held_) < h + static_cast<uint64_t>(announced))
            return false;
        delivered_ = h + static_cast<uint32_t>(announced);
        return true;
    }
    return false;
}

uint32_t MessageFramer::message(const uint8_t** payload) const
{
    if (delivered_ == 0)
        return 0;
    if (payload)
        *payload = buffer_ + headerSize();
    return delivered_ - headerSize();
}

void MessageFramer::release()
{
    if (delivered_ > 0) {
        held_ -= delivered_;
        if (held_ > 0)
            std::memmove(buffer_, buffer_ + delivered_, held_);
        delivered_ = 0;
    }
    // Read ahead only behind a message with nothing after it, so it fits.
    const uint32_t n = std::min(aheadLength_, room());
    if (n > 0)
        std::memcpy(buffer_ + held_, ahead_, n);
    held_ += n;
    aheadLength_ = 0;
}

void MessageFramer::dropHeld()
{
    held_ = delivered_;
}

void MessageFramer::aheadAdded(uint32_t n)
{
    aheadLength_ = std::min(n, kBufferSize);
}

} // namespace orb
