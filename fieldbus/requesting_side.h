// Requesting side: the outbound request queue and its manager, and the
// outbound transfer that sends request segments, polls for the answer and
// completes with a result (-7 events). Stack thread only.
#pragma once
#include <cstdint>
#include "fieldbus/parameter_record.h"
#include "fieldbus/bus_master.h"
#include "fieldbus/transfer_telegram.h"

namespace orb::fieldbus {

// outFlags: the manager starts a transfer with Unconfirmed or Confirmed and
// collects it once Finished is set; an aborted transfer finishes without a
// result, a completed one with HasResult and Success or Failed.
namespace OutFlag {
constexpr uint8_t Unconfirmed = 0x01; // no acknowledgement, no answer
constexpr uint8_t Confirmed = 0x02;   // the answer is wanted
constexpr uint8_t Abort = 0x04;       // the request in transfer was cancelled
constexpr uint8_t HasResult = 0x10;   // outResult holds the outcome
constexpr uint8_t Finished = 0x20;
constexpr uint8_t Success = 0x40;
constexpr uint8_t Failed = 0x80;      // code in outResult
} // namespace OutFlag

constexpr uint32_t kResponseTimeoutMs = 5000;
constexpr int kMaxQueuedRequests = 10;
constexpr int kMaxBusyPolls = 100;

uint32_t queueRequest(int32_t priority, bool withReply, const ParameterRecord& record);
int cancelRequest(uint32_t id);
void initOutboundManager();
void activateOutbound(BusNode* node);
void deactivateOutbound(BusNode* node);
int buildOutboundTelegram(BusNode* node);
void outboundTransmitted(BusNode* node, int sent);
int outboundAnswer(BusNode* node);

} // namespace orb::fieldbus
