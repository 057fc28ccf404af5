// The stack's face to application threads: five request slots, the blocking
// requests with their time-outs, readiness, and the stack thread's first and
// last steps. requestWithReply/WithoutReply: any thread but the stack's.
#pragma once
#include <cstdint>
#include "fieldbus/parameter_record.h"

namespace orb::fieldbus {

namespace ReplyStatus {
constexpr int16_t Ok = 0;
constexpr int16_t NotQueued = -20;
constexpr int16_t CopyFailed = -21;
constexpr int16_t ShutDown = -22;
// The connection under the stack is gone: no answer can come any more, so
// the request failed at once instead of running into its time-out.
constexpr int16_t ConnectionLost = -23;
constexpr int16_t NoAnswer = -7;
constexpr int16_t Undecodable = -4;
constexpr int16_t Busy = -3;
constexpr int16_t NoMemory = -11;
} // namespace ReplyStatus

constexpr int kRequestSlots = 5;
constexpr uint32_t kServiceTimeoutMs = 30000;

// 1 when a reply record was delivered (check its status), else 0. On 1 the
// caller owns the reply's lists and hands the record to releaseReply. On 0
// the reply's status tells why when the stack knows: ConnectionLost (at once,
// also for every later request of the run), ShutDown, NotQueued, CopyFailed;
// a request that ran into its time-out keeps the status it was given.
int requestWithReply(const ParameterRecord& request, ParameterRecord& reply, uint32_t timeoutMs);
int requestWithoutReply(const ParameterRecord& request, uint32_t timeoutMs);
void releaseReply(ParameterRecord& reply);

// Stack thread: first and last steps.
void initRequestSlots();
void failPendingRequests();
// Stack thread, before its bring-up and after its shut-down: while it holds
// the master, other threads see readiness only through its snapshot, never
// the master it is changing.
void claimStackThread();
void releaseStackThread();

// True from the moment the stack saw its line gone until its next start.
bool isConnectionLost();

// True when the published master is initialised and running and the node has
// a bus address.
bool isStackReady();
// The node's bus address as the stack thread last saw it; 0 while not ready.
uint16_t ownBusAddress();
// Publish hook for initBusMaster: keeps the master under "BUS_MASTER_2".
int publishBusMaster(const char* name, struct BusMaster* master);
void clearPublishedBusMaster();

} // namespace orb::fieldbus
