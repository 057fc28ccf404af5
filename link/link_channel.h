// Request/reply link frames (command, sequence, length, data) over a
// BusDevice: the field protocol stack's bus driver. Called on one thread at a
// time (start-up, then the stack's thread); the device is not owned.
#pragma once
#include <cstdint>
#include "link/bus_device.h"
#include "link/bus_driver.h"
#include "platform/event.h"

namespace orb {

namespace link_command {
constexpr uint8_t kOpen = 0;
constexpr uint8_t kClose = 1;
constexpr uint8_t kWrite = 2;
constexpr uint8_t kRead = 3;
constexpr uint8_t kControl = 4;
} // namespace link_command

class LinkChannel : public BusDriver {
public:
    static constexpr int kHeaderSize = 3;
    static constexpr int kMaxRequestData = 160;
    static constexpr int kRequestSize = kHeaderSize + kMaxRequestData; // 163
    static constexpr int kReplySize = 160;
    static constexpr uint32_t kAttemptMs = 5000;
    static constexpr int kAttempts = 2;
    static constexpr uint32_t kOpenDelayMs = 50;
    static constexpr uint32_t kStopGraceMs = 200;

    LinkChannel() = default;
    LinkChannel(const LinkChannel&) = delete;
    LinkChannel& operator=(const LinkChannel&) = delete;

    void setDevice(BusDevice* device);
    // The owner's stop and abort, set from any thread. Once stop is set, an
    // exchange waits at most kStopGraceMs more for its reply and is not sent
    // again: a live system has answered by then, a silent one never will.
    // Once abort is set every exchange gives up at once. Not owned; they must
    // outlive the channel's use. Null: none.
    void setStopEvents(platform::ManualResetEvent* stop, platform::ManualResetEvent* abort);
    bool connectionLost() const override;

    int16_t open() override;
    int16_t close() override;
    int16_t write(const uint8_t* bytes, uint16_t length) override;
    int16_t read(uint8_t* buffer, uint16_t capacity) override;
    int16_t writeStatus(int16_t handle) override;
    int16_t control(uint16_t ownAddress, uint16_t groupAddress) override;
    int16_t queryInfo(uint32_t* record4) override;
    ~LinkChannel() override = default;

    bool isOpen() const { return isOpen_; }
    uint8_t sequence() const { return sequence_; }

private:
    void buildRequest(uint8_t command, const uint8_t* data, int length);
    bool exchange();
    bool waitWritten(int32_t requestId, uint32_t t0, bool& failed);
    bool awaitReply(uint32_t t0);
    // An abort was asked for, or the connection is gone: nothing more can
    // come of waiting.
    bool givenUp() const;
    bool stopping() const { return stop_ && stop_->isSet(); }
    // Milliseconds the attempt begun at t0 may still wait: the rest of its
    // kAttemptMs, cut to the stop grace once a stop was seen; 0 when over.
    uint32_t waitLeft(uint32_t t0);
    bool replyMatches() const;
    // Data bytes of the last reply, at replyData(); 0 when it carries none or
    // announces more bytes than were received.
    int replyDataLength() const;
    const uint8_t* replyData() const { return reply_ + kHeaderSize; }

    BusDevice* device_ = nullptr;
    platform::ManualResetEvent* stop_ = nullptr;
    platform::ManualResetEvent* abort_ = nullptr;
    // When this exchange first saw the stop; valid while stopSeen_.
    bool stopSeen_ = false;
    uint32_t stopSeenAt_ = 0;
    bool isOpen_ = false;
    uint8_t sequence_ = 0;
    uint8_t lastCommand_ = 0;
    int16_t lastWriteResult_ = 0;
    uint8_t request_[kRequestSize] = {};
    int requestLength_ = 0;
    uint8_t reply_[kReplySize] = {};
    uint32_t replyLength_ = 0;
};

} // namespace orb
