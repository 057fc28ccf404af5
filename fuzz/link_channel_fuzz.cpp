// Fuzz target: the link channel's handling of reply frames. The input is a
// list of operations (open, close, write and read with a length byte,
// control), each followed by what the device answers meanwhile: a send status
// byte, then frames, each behind a flag byte and a length byte. Flag bit 0
// gives the frame the command and sequence of the request just sent, so that
// matching replies get deep into the channel; the others arrive as they are
// (stale, other commands, other sequence numbers, cut short). Operation
// bytes from 0xF0 on set the stop or abort event, lose the connection or
// clear them.
#include <cstdint>
#include <cstring>
#include <vector>

#include "link/bus_device.h"
#include "link/link_channel.h"
#include "platform/clock.h"
#include "platform/event.h"

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    size_t take(size_t n, const uint8_t*& out)
    {
        n = std::min(n, size_ - std::min(pos_, size_));
        out = data_ + pos_;
        pos_ += n;
        return n;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

class ScriptedDevice final : public orb::BusDevice {
public:
    explicit ScriptedDevice(Input& in) : in_(in) {}
    int reset() override { return 1; }
    int finish() override { return 1; }
    int32_t send(const uint8_t* bytes, uint32_t length) override
    {
        if (length >= 2) {
            command_ = bytes[0];
            sequence_ = bytes[1];
        }
        return ++id_;
    }
    uint32_t receive(uint8_t* buffer, uint32_t capacity) override
    {
        if (in_.empty())
            return 0;
        const uint8_t flags = in_.u8();
        const uint8_t* frame = nullptr;
        const size_t n = in_.take(in_.u8(), frame);
        uint32_t copied = static_cast<uint32_t>(std::min<size_t>(n, capacity));
        std::memcpy(buffer, frame, copied);
        if ((flags & 1) && copied >= 2) {
            buffer[0] = command_;
            buffer[1] = sequence_;
        }
        return copied;
    }
    int sendStatus(int32_t) override
    {
        // Mostly written; now and then still pending or unknown.
        const uint8_t b = in_.empty() ? 0 : in_.u8();
        return b < 200   ? orb::send_status::kWritten
               : b < 240 ? orb::send_status::kPending
               : b < 250 ? orb::send_status::kUnknownId
                         : orb::send_status::kUnknownIdToo;
    }
    bool connectionLost() const override { return lost; }
    bool lost = false;
    bool waitActivity(uint32_t timeoutMs) override
    {
        // Nothing arrives later than now: let the time-out pass at once.
        platform::VirtualClock::advance(timeoutMs);
        return false;
    }

private:
    Input& in_;
    int32_t id_ = 0;
    uint8_t command_ = 0;
    uint8_t sequence_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    static const bool clock = [] {
        platform::VirtualClock::install(platform::VirtualClock::Mode::Auto);
        return true;
    }();
    (void)clock;
    Input in(data, size);
    ScriptedDevice device(in);
    orb::LinkChannel channel;
    channel.setDevice(&device);
    uint8_t buffer[orb::LinkChannel::kMaxRequestData];
    platform::ManualResetEvent stop;
    platform::ManualResetEvent abort;
    channel.setStopEvents(&stop, &abort);
    for (int step = 0; step < 64 && !in.empty(); ++step) {
        const uint8_t op = in.u8();
        if (op >= 0xF0) {
            // Now and then the tool stops, aborts or loses the connection.
            switch (op & 3) {
            case 0: stop.set(); break;
            case 1: abort.set(); break;
            case 2: device.lost = !device.lost; break;
            default:
                stop.reset();
                abort.reset();
                channel.queryInfo(nullptr);
                break;
            }
            if (channel.connectionLost() != device.lost)
                std::abort();
            continue;
        }
        switch (op % 5) {
        case 0: channel.open(); break;
        case 1: channel.close(); break;
        case 2: {
            const uint8_t* bytes = nullptr;
            const size_t n = in.take(in.u8() % orb::LinkChannel::kMaxRequestData + 1, bytes);
            const int16_t handle = channel.write(bytes, static_cast<uint16_t>(n));
            channel.writeStatus(handle);
            break;
        }
        case 3: channel.read(buffer, static_cast<uint16_t>(in.u8() % orb::LinkChannel::kMaxRequestData + 1)); break;
        default: channel.control(op, static_cast<uint16_t>(op << 4)); break;
        }
    }
    return 0;
}
