#include "fieldbus/service_requests.h"

#include <atomic>
#include <cstring>
#include <new>
#include <thread>

#include "fieldbus/bus_master.h"
#include "fieldbus/requesting_side.h"
#include "fieldbus/scheduler.h"
#include "platform/event.h"

namespace orb::fieldbus {
namespace {

constexpr uint32_t kSubmitLockMs = 200;
constexpr uint32_t kMoverLockMs = 1000;
constexpr uint32_t kReplyLockMs = 1000;
constexpr uint32_t kWithdrawLockMs = 1000;
constexpr uint32_t kShutdownLockMs = 5000;
constexpr int32_t kRequestPriority = 2;
constexpr char kBusMasterName[] = "BUS_MASTER_2";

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

// Guarded by slotLock.
RequestSlot slots[kRequestSlots];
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

bool lockSlots(uint32_t timeoutMs)
{
    if (!lockCreated.load())
        return false;
    if (!slotLock.lock(timeoutMs))
        return false;
    if (!lockCreated.load()) {
        slotLock.unlock();
        return false;
    }
    return true;
}

bool masterReady(const BusMaster* m)
{
    return m && m->initialised && m->running && m->nodes && m->nodeCount > 0 && m->nodes[0].ownAddress != 0;
}

void refreshReadiness()
{
    BusMaster* m = publishedMaster.load();
    readySnapshot.store(masterReady(m));
    addressSnapshot.store(m && m->nodes && m->nodeCount > 0 ? m->nodes[0].ownAddress : 0);
}

void freeSlot(RequestSlot& slot)
{
    freeLists(slot.requestCopy);
    slot = RequestSlot{};
}

// Wakes every waiting caller with `status` and frees its slot; with the
// lock held.
void failSlots(int16_t status)
{
    for (RequestSlot& slot : slots) {
        if (!slot.inUse)
            continue;
        if (slot.queueId != 0)
            cancelRequest(slot.queueId);
        if (!slot.withdrawn) {
            slot.reply->status = status;
            slot.wakeUp->set();
        }
        freeSlot(slot);
    }
}

void slotMover()
{
    refreshReadiness();
    const bool lost = driverConnectionLost();
    if (lost)
        connectionLost.store(true);
    if (!lockSlots(kMoverLockMs))
        return;
    if (lost) {
        failSlots(ReplyStatus::ConnectionLost);
        slotLock.unlock();
        return;
    }
    for (RequestSlot& slot : slots) {
        if (!slot.inUse)
            continue;
        if (slot.withdrawn) {
            cancelRequest(slot.queueId);
            freeSlot(slot);
            continue;
        }
        if (slot.queueId != 0)
            continue;
        uint32_t id = queueRequest(kRequestPriority, slot.copyReply == 1, slot.requestCopy);
        slot.queueId = id;
        slot.requestCopy.requestId = id;
        freeLists(slot.requestCopy); // the encoded form travels with the queue
        if (id == 0) {
            ParameterRecord* reply = slot.reply;
            platform::ManualResetEvent* wakeUp = slot.wakeUp;
            freeSlot(slot);
            reply->status = ReplyStatus::NotQueued;
            wakeUp->set();
        }
    }
    slotLock.unlock();
}

void replyListener(StackEvent& event)
{
    if (event.code != EventCode::AnswerReady || event.param == 0)
        return;
    // Not getting the lock leaves the event: the pass frees it and the caller runs into its time-out.
    if (!lockSlots(kReplyLockMs))
        return;
    auto* answer = reinterpret_cast<ParameterRecord*>(event.param);
    for (RequestSlot& slot : slots) {
        if (!slot.inUse || slot.queueId == 0 || slot.queueId != answer->requestId)
            continue;
        if (slot.withdrawn) {
            freeSlot(slot); // its caller has gone; the pass frees the answer
            break;
        }
        ParameterRecord* reply = slot.reply;
        platform::ManualResetEvent* wakeUp = slot.wakeUp;
        bool copy = slot.copyReply != 0;
        freeSlot(slot);
        reply->object = answer->object;
        reply->service = answer->service;
        reply->status = answer->status;
        reply->requestId = answer->requestId;
        if (copy && !copyLists(*reply, *answer)) {
            resetLists(*reply);
            reply->status = ReplyStatus::CopyFailed;
        }
        consumeEvent(event);
        wakeUp->set();
        break;
    }
    slotLock.unlock();
}

// The caller's time-out. True when the request was withdrawn; false when the
// stack had already delivered it (its event is set and the reply written).
bool withdraw(platform::ManualResetEvent* wakeUp)
{
    // The slot points into the caller's frame, so the caller must not leave
    // before it is withdrawn: keep asking for the lock while it exists.
    bool locked = false;
    while (lockCreated.load() && !(locked = slotLock.lock(kWithdrawLockMs))) {
    }
    if (!locked)
        return false; // shut down: every slot was failed and its caller woken
    if (!lockCreated.load()) {
        slotLock.unlock();
        return false;
    }
    bool withdrawn = false;
    for (RequestSlot& slot : slots) {
        if (!slot.inUse || slot.withdrawn || slot.wakeUp != wakeUp)
            continue;
        if (slot.queueId != 0) {
            slot.withdrawn = 1;
            slot.reply = nullptr;
            slot.wakeUp = nullptr;
        } else {
            freeSlot(slot);
        }
        withdrawn = true;
        break;
    }
    slotLock.unlock();
    return withdrawn;
}

int submitAndWait(const ParameterRecord& request, ParameterRecord& reply, uint32_t timeoutMs, bool copyReply)
{
    if (stackThread.load() == std::this_thread::get_id())
        return 0; // the stack could never answer while its own thread waits here
    if (connectionLost.load()) {
        reply.status = ReplyStatus::ConnectionLost;
        return 0;
    }
    auto* wakeUp = new (std::nothrow) platform::ManualResetEvent(false);
    if (!wakeUp)
        return 0;
    bool taken = false;
    for (RequestSlot& slot : slots) {
        if (!lockSlots(kSubmitLockMs))
            continue;
        if (!slot.inUse) {
            slot.requestCopy = ParameterRecord{};
            slot.requestCopy.object = request.object;
            slot.requestCopy.service = request.service;
            slot.requestCopy.status = request.status;
            slot.requestCopy.requestId = request.requestId;
            if (copyLists(slot.requestCopy, request)) {
                slot.reply = &reply;
                slot.wakeUp = wakeUp;
                slot.copyReply = copyReply ? 1 : 0;
                slot.queueId = 0;
                slot.withdrawn = 0;
                slot.inUse = 1;
                taken = true;
            } else {
                slot.requestCopy = ParameterRecord{};
            }
        }
        slotLock.unlock();
        if (taken)
            break;
    }
    if (!taken) {
        delete wakeUp;
        if (connectionLost.load())
            reply.status = ReplyStatus::ConnectionLost;
        else if (!lockCreated.load())
            reply.status = ReplyStatus::ShutDown; // no stack to ask
        return 0;
    }
    if (!wakeUp->wait(timeoutMs) && withdraw(wakeUp)) {
        delete wakeUp;
        return 0;
    }
    delete wakeUp;
    int16_t status = reply.status;
    return (status == ReplyStatus::NotQueued || status == ReplyStatus::CopyFailed || status == ReplyStatus::ShutDown ||
            status == ReplyStatus::ConnectionLost)
        ? 0
        : 1;
}

} // namespace

int requestWithReply(const ParameterRecord& request, ParameterRecord& reply, uint32_t timeoutMs)
{
    return submitAndWait(request, reply, timeoutMs, true);
}

int requestWithoutReply(const ParameterRecord& request, uint32_t timeoutMs)
{
    ParameterRecord reply;
    if (!submitAndWait(request, reply, timeoutMs, false))
        return 0;
    return reply.status == ReplyStatus::Ok ? 1 : 0;
}

void releaseReply(ParameterRecord& reply) { freeLists(reply); }

void initRequestSlots()
{
    if (lockCreated.load())
        return;
    slotLock.lock(platform::kInfinite);
    stackThread.store(std::this_thread::get_id());
    connectionLost.store(false);
    for (RequestSlot& slot : slots)
        slot = RequestSlot{};
    addListener(replyListener);
    addTask(0, slotMover);
    refreshReadiness();
    lockCreated.store(true);
    slotLock.unlock();
}

void failPendingRequests()
{
    bool locked = lockCreated.load() && slotLock.lock(kShutdownLockMs);
    failSlots(connectionLost.load() ? ReplyStatus::ConnectionLost : ReplyStatus::ShutDown);
    removeTask(0, slotMover);
    removeListener(replyListener);
    readySnapshot.store(false);
    addressSnapshot.store(0);
    lockCreated.store(false);
    if (locked)
        slotLock.unlock();
}

bool isConnectionLost() { return connectionLost.load(); }

void claimStackThread()
{
    readySnapshot.store(false);
    addressSnapshot.store(0);
    threadOwnsMaster.store(true);
}

void releaseStackThread()
{
    readySnapshot.store(false);
    addressSnapshot.store(0);
    threadOwnsMaster.store(false);
}

bool isStackReady()
{
    // While the stack thread runs, its fields are its own: read its snapshot.
    if (lockCreated.load() || threadOwnsMaster.load())
        return readySnapshot.load();
    return masterReady(publishedMaster.load());
}

uint16_t ownBusAddress()
{
    return isStackReady() ? addressSnapshot.load() : 0;
}

int publishBusMaster(const char* name, BusMaster* master)
{
    if (!name || std::strcmp(name, kBusMasterName) != 0)
        return -1;
    publishedMaster.store(master);
    return 0;
}

void clearPublishedBusMaster() { publishedMaster.store(nullptr); }

} // namespace orb::fieldbus
