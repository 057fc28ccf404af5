// The framing of length-prefixed messages (one-byte or four-byte big-endian
// prefix), apart from any socket: the receive side takes the stream in byte
// chunks of any size and hands out whole messages, keeping the bytes behind a
// message and those read ahead while it is held; the send side puts the
// prefix before a payload. One thread at a time, except that read-ahead
// bytes may arrive while another thread reads the message being held.
#pragma once
#include <cstdint>

namespace orb {

class MessageFramer {
public:
    static constexpr uint32_t kBufferSize = 2052;
    static constexpr uint32_t kShortPrefixMax = 255;

    explicit MessageFramer(bool longPrefix) : longPrefix_(longPrefix) {}

    uint32_t headerSize() const { return longPrefix_ ? 4u : 1u; }
    // Largest payload: 255 with the short prefix, 2048 with the long one.
    uint32_t maxPayload() const { return longPrefix_ ? kBufferSize - 4u : kShortPrefixMax; }

    // Writes prefix and payload to out (kBufferSize bytes); the bytes to send,
    // 0 when the payload does not fit the prefix (nothing written then).
    uint32_t frame(const uint8_t* payload, uint32_t length, uint8_t* out) const;
    // The whole frame's length as written by frame, read back from its prefix.
    uint32_t frameLength(const uint8_t* framed) const;

    // Forgets everything held, as on a new connection.
    void reset();

    // Receive side. Where the next stream bytes go and how many fit; room is
    // 0 when an announced length cannot fit the buffer: such a stream cannot
    // be framed again.
    uint8_t* space() { return buffer_ + held_; }
    uint32_t room() const { return kBufferSize - held_; }
    // n bytes (at most room()) were written at space().
    void added(uint32_t n);
    // Whether a whole message is held (and now delivered); drops empty ones
    // (announced <= 0) and keeps what follows.
    bool takeWholeMessage();
    // The delivered message's payload and its length; 0 when none.
    uint32_t message(const uint8_t** payload) const;
    // Drops the delivered message; the bytes behind it, then those read
    // ahead, start the next.
    void release();
    // The peer let the gap pass in the middle of a message: drop what is held.
    void dropHeld();
    // Stream bytes held besides the delivered message (a partial message).
    uint32_t held() const { return held_ - delivered_; }
    bool hasDelivered() const { return delivered_ > 0; }

    // Read-ahead while the delivered message is held: worth it only when no
    // bytes came behind it (those may be all the peer sends). The chunk goes
    // to aheadSpace() (kBufferSize bytes) and counts with aheadAdded.
    bool wantsReadAhead() const { return delivered_ > 0 && held_ == delivered_ && aheadLength_ == 0; }
    uint8_t* aheadSpace() { return ahead_; }
    void aheadAdded(uint32_t n);

private:
    int32_t announcedLength() const;

    const bool longPrefix_;
    // The stream from the start of the current message on.
    uint8_t buffer_[kBufferSize];
    uint32_t held_ = 0;
    // End of the delivered message in buffer_ (0 while none is delivered).
    uint32_t delivered_ = 0;
    // Bytes read while the delivered message is held; they follow it.
    uint8_t ahead_[kBufferSize];
    uint32_t aheadLength_ = 0;
};

} // namespace orb
