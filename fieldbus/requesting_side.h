// Requesting side: the outbound request queue and its manager, and the
// outbound transfer that sends request segments, polls for the answer and
// completes with a result (-7 events). Stack thread only.
#pragma once
#include <cstdint>
#include "fieldbus/parameter_record.h"
#include "fieldbus/bus_master.h"
#include "fieldbus/transfer_telegram.h"

namespace orb::fieldbus {

namespace OutFlag {
constexpr uint8_t Unconfirmed = 0x01;
constexpr uint8_t Confirmed = 0x02;
constexpr uint8_t Abort = 0x04;
constexpr uint8_t Finished10 = 0x10;
constexpr uint8_t Finished = 0x20;
constexpr uint8_t Success = 0x40;
constexpr uint8_t Failed = 0x80;
} // namespace OutFlag

namespace OutPhase {
constexpr uint16_t Idle = 0;
constexpr uint16_t SendingRequest = 1;
constexpr uint16_t LastUnconfirmedOnWay = 2;
constexpr uint16_t FetchingAnswer = 3;
constexpr uint16_t EndDue = 4;
} // namespace OutPhase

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
