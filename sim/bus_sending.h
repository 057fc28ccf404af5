// The sending side of one segmented transfer from a system node to the
// tool's node: the language report. Confirmed transfers wait for each
// acknowledgement and the final answer (the tool answers -8); unconfirmed
// ones go out at once. Called on the connection's thread.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/bus_telegram.h"
#include "sim/system_record.h"

namespace orb::sim {

class SendingSide {
public:
    static constexpr uint32_t kAnswerTimeoutMs = 5000;
    static constexpr int kMaxBusyPolls = 100;
    // Result while nothing has ended yet.
    static constexpr int kPending = 1;
    static constexpr int kNoAnswer = -7;
    static constexpr int kTooBusy = -3;

    SendingSide(uint16_t ownAddress) : own_(ownAddress) {}

    // Starts a transfer; its first telegrams are returned. False (nothing
    // sent) when one is still running or the record cannot be encoded.
    bool start(uint16_t destination, uint16_t service, const SimRecord& record, bool confirmed,
               uint32_t now, std::vector<Telegram>& out);
    // An answer telegram (class 0x20) addressed to our node; true if taken.
    bool onAnswer(const Telegram& t, uint32_t now, std::vector<Telegram>& out);
    void expire(uint32_t now);

    bool running() const { return phase_ != Phase::Idle; }
    // 0 done, a negative code (the tool's error answer, -7, -3), or kPending.
    int result() const { return result_; }

private:
    enum class Phase { Idle = 0, Sending = 1, FetchingAnswer = 3 };
    Telegram segmentTelegram();
    Telegram pollTelegram(uint8_t flags);
    void finish(int code) { result_ = code; phase_ = Phase::Idle; }

    uint16_t own_;
    Phase phase_ = Phase::Idle;
    uint16_t destination_ = 0, service_ = 0, transferNumber_ = 0;
    std::vector<uint8_t> transferred_;
    uint8_t segment_ = 1;
    uint8_t lastRequestSegment_ = 1;
    bool confirmed_ = true;
    int busyPolls_ = 0;
    uint32_t lastSent_ = 0;
    int result_ = kPending;
};

} // namespace orb::sim
