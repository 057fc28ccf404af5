// Fuzz target: telegram sequences offered to our bus node through the whole
// stack. The first byte may queue an outbound request to object 9, service
// 302 (requesting side), a second one behind or before it, let an elapsed
// byte of 0xFF cancel the first, and may have the node take address 5 first,
// so that answers from 9 to 5 reach the answer reassembly; the rest is split into
// telegrams, each behind a byte of elapsed stack time and a length byte, and
// every telegram is followed by scheduler passes, so the addressing, the life
// checks and both sides of the segmented transfer walk their states instead
// of parsing one telegram.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fieldbus/bus_master.h"
#include "fieldbus/driver_adapter.h"
#include "fieldbus/parameter_record.h"
#include "fieldbus/requesting_side.h"
#include "fieldbus/scheduler.h"
#include "fieldbus/soft_timers.h"
#include "fieldbus/stack.h"
#include "link/bus_driver.h"
#include "platform/clock.h"

namespace {

constexpr uint32_t kIdentity = 65537;
constexpr uint32_t kSerial = 99012345;
constexpr uint16_t kOwnAddress = 5;

// The system's telegram that gives our node kOwnAddress: to every node
// without an address, from the master (1), assignment command, identity,
// serial number, address.
constexpr uint8_t kAssignAddress[] = {0x00, 0xC0, 0x00, 0x01, 0x81,
                                      0x00, 0x01, 0x00, 0x01, // kIdentity
                                      0x05, 0xE6, 0xCE, 0xF9, // kSerial
                                      0x00, kOwnAddress};
static_assert(kIdentity == 0x00010001 && kSerial == 0x05E6CEF9);

// Hands out at most one telegram per read; every write goes out.
class OneTelegramDriver final : public orb::BusDriver {
public:
    int16_t open() override { return 1; }
    int16_t close() override { return 1; }
    int16_t write(const uint8_t*, uint16_t) override { return ++handle_ > 1000 ? handle_ = 1 : handle_; }
    int16_t read(uint8_t* buffer, uint16_t capacity) override
    {
        if (!telegram_)
            return 0;
        const uint16_t n = std::min<uint16_t>(length_, capacity);
        std::memcpy(buffer, telegram_, n);
        telegram_ = nullptr;
        return static_cast<int16_t>(n);
    }
    int16_t writeStatus(int16_t) override { return status_; }
    int16_t control(uint16_t, uint16_t) override { return 1; }
    int16_t queryInfo(uint32_t*) override { return 0; }

    void offer(const uint8_t* telegram, uint16_t length)
    {
        telegram_ = telegram;
        length_ = length;
    }
    int16_t status_ = orb::fieldbus::TransmitStatus::Sent;

private:
    const uint8_t* telegram_ = nullptr;
    uint16_t length_ = 0;
    int16_t handle_ = 0;
};

void consumeAll(orb::fieldbus::Stack&, orb::fieldbus::StackEvent& event)
{
    if (event.code == orb::fieldbus::EventCode::InboundRequest || event.code == orb::fieldbus::EventCode::AnswerReady)
        orb::fieldbus::consumeEvent(event);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace orb::fieldbus;
    if (size < 1 || size > 16384)
        return 0;
    // Stack time runs on pendingTicks below; the program clock stands still.
    static const bool clock = [] {
        platform::VirtualClock::install(platform::VirtualClock::Mode::Manual);
        return true;
    }();
    (void)clock;

    OneTelegramDriver driver;
    Stack stack; // each input starts from a fresh stack
    registerDriver(stack, &driver);
    initBusMaster(stack, kIdentity, kSerial, 1);
    startNodeLayer(stack);
    startTimers(stack);
    addListener(stack, consumeAll);

    const uint8_t control = data[0];
    uint32_t requestId = 0;
    if (control & 1) {
        static char text[300];
        std::memset(text, 'q', sizeof text - 1);
        char* strings[1] = {text};
        int32_t integers[2] = {7, -1};
        orb::ParameterRecord record;
        record.object = 9;
        record.service = 302;
        record.strings = (control & 2) ? strings : nullptr;
        record.stringCount = (control & 2) ? 1 : 0;
        record.integers = integers;
        record.integerCount = 2;
        requestId = queueRequest(stack, 2, (control & 4) != 0, record);
        // A second request behind it, or one that overtakes it.
        if (control & 64)
            queueRequest(stack, (control & 128) ? 1 : 3, true, record);
    }
    if (control & 8)
        driver.status_ = TransmitStatus::Failed;

    if (control & 16) {
        driver.offer(kAssignAddress, sizeof kAssignAddress);
        for (int i = 0; i < 3; ++i)
            runPass(stack);
    }

    size_t at = 1;
    while (at + 2 <= size) {
        const uint8_t elapsed = data[at];
        const uint16_t length = std::min<size_t>(data[at + 1], size - at - 2);
        driver.offer(data + at + 2, length);
        at += 2 + length;
        addTicks(stack, static_cast<uint32_t>(elapsed) * 100);
        // An elapsed byte of 0xFF: the tool cancels its first request.
        if (elapsed == 0xFF && (control & 32))
            cancelRequest(stack, requestId);
        for (int i = 0; i < 3; ++i)
            runPass(stack);
    }
    // Let the time-outs run out so that every transfer ends.
    for (int i = 0; i < 4; ++i) {
        addTicks(stack, 100000);
        runPass(stack);
    }

    stopNodeLayer(stack);
    stopTimers(stack);
    unregisterDriver(stack);
    return 0;
}
