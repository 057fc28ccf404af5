// The byte-message device under the link channel: queues one request frame,
// reports when it has been written and hands received frames over. Called on
// the link channel's thread only; frames are copied, nothing is handed out.
#pragma once
#include <cstdint>

namespace platform {
class ManualResetEvent;
}

namespace orb {

namespace send_status {
constexpr int kWritten = 0;
constexpr int kPending = 2;
constexpr int kUnknownId = -1;
constexpr int kUnknownIdToo = -2;
} // namespace send_status

class BusDevice {
public:
    // Nonzero when ready; drops a waiting received message and restarts the
    // request numbering.
    virtual int reset() = 0;
    // Nonzero on success; called after the close request.
    virtual int finish() = 0;
    // Request id (positive) of the message now queued, or -1.
    virtual int32_t send(const uint8_t* bytes, uint32_t length) = 0;
    // Bytes of the next received message copied (cut to capacity), 0 if none.
    virtual uint32_t receive(uint8_t* buffer, uint32_t capacity) = 0;
    // 0 written, 2 (positive) still being written, -1/-2 unknown id.
    virtual int sendStatus(int32_t requestId) = 0;
    // Blocks until something new may be asked for (a message received, the
    // pending send finished, the connection failed) or the time-out passes;
    // true when woken before the time-out. Replaces polling in a loop.
    virtual bool waitActivity(uint32_t timeoutMs) = 0;
    // Events that also end waitActivity, set from any thread: the owner's
    // stop (reported once, like a failure) and abort (every time). Not owned;
    // they must outlive the device's use. Null: none.
    virtual void setStopEvents(platform::ManualResetEvent* stop, platform::ManualResetEvent* abort)
    {
        (void)stop;
        (void)abort;
    }
    // True once the connection under the device is gone for good (closed by
    // the far side, reset, a send failed): no reply can come any more.
    virtual bool connectionLost() const { return false; }

protected:
    ~BusDevice() = default;
};

} // namespace orb
