// The stack's face to application threads: five request slots, the blocking
// requests with their time-outs, readiness, and the stack thread's first and
// last steps. requestWithReply/WithoutReply: any thread but the stack's.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

#include "fieldbus/parameter_record.h"
#include "platform/event.h"

namespace orb::fieldbus {

class Stack;
struct BusMaster;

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

struct RequestSlot {
    uint8_t inUse = 0;
    uint8_t copyReply = 0;
    uint32_t queueId = 0;            // 0 while not yet queued
    ParameterRecord requestCopy;     // owns its lists until queued
    ParameterRecord* reply = nullptr;
    platform::ManualResetEvent* wakeUp = nullptr;
    // The caller gave up after the request was queued; the stack thread
    // cancels it (the outbound queue is the stack thread's alone).
    uint8_t withdrawn = 0;
};

// One stack's request slots and what other threads may ask of it.
struct RequestState {
    // Guarded by slotLock.
    RequestSlot requestSlots[kRequestSlots];
    platform::TimedMutex slotLock;
    // The lock "exists" from initRequestSlots to failPendingRequests.
    std::atomic<bool> lockCreated{false};
    std::atomic<std::thread::id> stackThread{};
    std::atomic<BusMaster*> publishedMaster{nullptr};
    // Readiness as the stack thread last saw it, for callers on other threads.
    std::atomic<bool> readySnapshot{false};
    std::atomic<uint16_t> addressSnapshot{0};
    // Set by the stack thread once the driver's line is gone; until the next
    // start every request fails at once.
    std::atomic<bool> connectionLost{false};
    // A stack thread is bringing the master up, running it or shutting it down.
    std::atomic<bool> threadOwnsMaster{false};

    RequestState() = default;
    RequestState(const RequestState&) = delete;
    RequestState& operator=(const RequestState&) = delete;
    ~RequestState();
};

// 1 when a reply record was delivered (check its status), else 0. On 1 the
// caller owns the reply's lists and hands the record to releaseReply. On 0
// the reply's status tells why when the stack knows: ConnectionLost (at once,
// also for every later request of the run), ShutDown, NotQueued, CopyFailed;
// a request that ran into its time-out keeps the status it was given.
int requestWithReply(Stack& stack, const ParameterRecord& request, ParameterRecord& reply, uint32_t timeoutMs);
int requestWithoutReply(Stack& stack, const ParameterRecord& request, uint32_t timeoutMs);
void releaseReply(ParameterRecord& reply);

// Stack thread: first and last steps.
void initRequestSlots(Stack& stack);
void failPendingRequests(Stack& stack);
// Stack thread, before its bring-up and after its shut-down: while it holds
// the master, other threads see readiness only through its snapshot, never
// the master it is changing.
void claimStackThread(Stack& stack);
void releaseStackThread(Stack& stack);

// True from the moment the stack saw its line gone until its next start.
bool isConnectionLost(Stack& stack);

// True when the published master is initialised and running and the node has
// a bus address.
bool isStackReady(Stack& stack);
// The node's bus address as the stack thread last saw it; 0 while not ready.
uint16_t ownBusAddress(Stack& stack);
// Publish hook for initBusMaster: keeps the master under "BUS_MASTER_2".
int publishBusMaster(Stack& stack, const char* name, BusMaster* master);
void clearPublishedBusMaster(Stack& stack);

} // namespace orb::fieldbus
