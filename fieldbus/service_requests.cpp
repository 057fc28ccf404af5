/*
 * Lets application threads run service requests on the stack and block for the answer.
 * submitAndWait copies a request into a free slot under slotLock and waits on its own event. On
 * the stack thread, slotMover (task list 0) queues new slots, cancels withdrawn ones and fails all
 * slots when the line is lost. replyListener matches answers to slots by request id, fills the
 * caller's reply and wakes the caller. lockCreated marks the span from initRequestSlots to
 * failPendingRequests. The stack thread also publishes readiness snapshots for other threads.
 */
#include "fieldbus/service_requests.h"

#include <atomic>
#include <cstring>
#include <new>
#include <thread>

#include "fieldbus/bus_master.h"
#include "fieldbus/request_queue.h"
#include "fieldbus/scheduler.h"
#include "fieldbus/stack.h"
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

// lockCreated is checked again after locking because failPendingRequests may have ended the slots
// while this thread waited. False then means the stack is gone, not only that the lock timed out.
bool lockSlots(Stack& stack, uint32_t timeoutMs)
{
    auto& slotLock = stack.requests.slotLock;
    auto& lockCreated = stack.requests.lockCreated;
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

// Ready means an initialised, running master with at least one node whose own address is non-zero.
bool masterReady(const BusMaster* m)
{
    return m && m->initialised && m->running && m->nodes && m->nodeCount > 0 && m->nodes[0].ownAddress != 0;
}

// Runs on the stack thread in each pass, so the atomic snapshots carry the master's state to
// threads that must not read the master itself.
void refreshReadiness(Stack& stack)
{
    auto& publishedMaster = stack.requests.publishedMaster;
    auto& readySnapshot = stack.requests.readySnapshot;
    auto& addressSnapshot = stack.requests.addressSnapshot;
    BusMaster* m = publishedMaster.load();
    readySnapshot.store(masterReady(m));
    addressSnapshot.store(m && m->nodes && m->nodeCount > 0 ? m->nodes[0].ownAddress : 0);
}

// Frees any request lists the copy still owns and resets every field, which also sets inUse back
// to 0.
void freeSlot(RequestSlot& slot)
{
    freeLists(slot.requestCopy);
    slot = RequestSlot{};
}

// Wakes every waiting caller with `status` and frees its slot; with the
// lock held.
void failSlots(Stack& stack, int16_t status)
{
    auto& slots = stack.requests.requestSlots;
    for (RequestSlot& slot : slots) {
        if (!slot.inUse)
            continue;
        // A queued request is cancelled too, so no answer arrives later for a slot that has been
        // freed.
        if (slot.queueId != 0)
            cancelRequest(stack, slot.queueId);
        // Withdrawn slots no longer hold a reply or wakeUp, so only callers still waiting are
        // told.
        if (!slot.withdrawn) {
            slot.reply->status = status;
            slot.wakeUp->set();
        }
        freeSlot(slot);
    }
}

void slotMover(Stack& stack)
{
    auto& slots = stack.requests.requestSlots;
    auto& slotLock = stack.requests.slotLock;
    auto& connectionLost = stack.requests.connectionLost;
    refreshReadiness(stack);
    // The flag is raised before locking, so new submits fail at once even when this pass cannot
    // get the lock.
    const bool lost = driverConnectionLost(stack);
    if (lost)
        connectionLost.store(true);
    if (!lockSlots(stack, kMoverLockMs))
        return;
    if (lost) {
        failSlots(stack, ReplyStatus::ConnectionLost);
        slotLock.unlock();
        return;
    }
    for (RequestSlot& slot : slots) {
        if (!slot.inUse)
            continue;
        if (slot.withdrawn) {
            // The caller gave up after the request was queued. The request is cancelled here
            // because only the stack thread touches the outbound queue.
            cancelRequest(stack, slot.queueId);
            freeSlot(slot);
            continue;
        }
        // Already queued: this slot waits for replyListener.
        if (slot.queueId != 0)
            continue;
        uint32_t id = queueRequest(stack, kRequestPriority, slot.copyReply == 1, slot.requestCopy);
        slot.queueId = id;
        slot.requestCopy.requestId = id;
        freeLists(slot.requestCopy); // the encoded form travels with the queue
        // An id of 0 means queueRequest refused the request. reply and wakeUp are read before
        // freeSlot clears them, and the event is set only after the status is written, so the
        // woken caller reads the final status.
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

void replyListener(Stack& stack, StackEvent& event)
{
    auto& slots = stack.requests.requestSlots;
    auto& slotLock = stack.requests.slotLock;
    // Only answer events that carry a record matter here. Any other event passes on to later
    // listeners unchanged.
    if (event.code != EventCode::AnswerReady || event.param == 0)
        return;
    // Not getting the lock leaves the event: the pass frees it and the caller runs into its time-out.
    if (!lockSlots(stack, kReplyLockMs))
        return;
    auto* answer = reinterpret_cast<ParameterRecord*>(event.param);
    for (RequestSlot& slot : slots) {
        // Slots are matched by the id queueRequest returned. A slot not yet queued has queueId 0
        // and never matches.
        if (!slot.inUse || slot.queueId == 0 || slot.queueId != answer->requestId)
            continue;
        if (slot.withdrawn) {
            freeSlot(slot); // its caller has gone; the pass frees the answer
            break;
        }
        ParameterRecord* reply = slot.reply;
        platform::ManualResetEvent* wakeUp = slot.wakeUp;
        bool copy = slot.copyReply != 0;
        // The slot is freed before the reply is written, with its pointers saved first. A late
        // withdraw then finds no slot and knows the answer was delivered.
        freeSlot(slot);
        reply->object = answer->object;
        reply->service = answer->service;
        reply->status = answer->status;
        reply->requestId = answer->requestId;
        // Without copyReply, only the four header fields reach the caller. With it, a failed list
        // copy leaves no partial lists and reports CopyFailed.
        if (copy && !copyLists(*reply, *answer)) {
            resetLists(*reply);
            reply->status = ReplyStatus::CopyFailed;
        }
        // Freeing the answer also empties the event, so dispatchEvent stops here and runPass does
        // not free it a second time.
        consumeEvent(event);
        wakeUp->set();
        break;
    }
    slotLock.unlock();
}

// The caller's time-out. True when the request was withdrawn; false when the
// stack had already delivered it (its event is set and the reply written).
bool withdraw(Stack& stack, platform::ManualResetEvent* wakeUp)
{
    auto& slots = stack.requests.requestSlots;
    auto& slotLock = stack.requests.slotLock;
    auto& lockCreated = stack.requests.lockCreated;
    // The slot points into the caller's frame, so the caller must not leave
    // before it is withdrawn: keep asking for the lock while it exists.
    bool locked = false;
    // Retries one-second waits until the lock is taken or lockCreated clears.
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
        // The wakeUp event is allocated per call, so its address picks out this caller's slot.
        if (!slot.inUse || slot.withdrawn || slot.wakeUp != wakeUp)
            continue;
        // A queued slot stays marked withdrawn for the stack thread to cancel, with every pointer
        // into the caller's frame dropped. An unqueued slot has nothing to cancel and is freed
        // here.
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
    // If no slot matched, the stack already freed it and woke the caller, so the reply holds the
    // outcome.
    slotLock.unlock();
    return withdrawn;
}

int submitAndWait(Stack& stack, const ParameterRecord& request, ParameterRecord& reply, uint32_t timeoutMs, bool copyReply)
{
    auto& slots = stack.requests.requestSlots;
    auto& slotLock = stack.requests.slotLock;
    auto& lockCreated = stack.requests.lockCreated;
    auto& stackThread = stack.requests.stackThread;
    auto& connectionLost = stack.requests.connectionLost;
    if (stackThread.load() == std::this_thread::get_id())
        return 0; // the stack could never answer while its own thread waits here
    if (connectionLost.load()) {
        reply.status = ReplyStatus::ConnectionLost;
        return 0;
    }
    // Allocated per call. withdraw clears or frees the slot pointing at it before it is deleted.
    auto* wakeUp = new (std::nothrow) platform::ManualResetEvent(false);
    if (!wakeUp)
        return 0;
    bool taken = false;
    // Each slot gets its own lock attempt of kSubmitLockMs. A slot whose lock times out is
    // skipped, and the loop stops at the first slot taken.
    for (RequestSlot& slot : slots) {
        if (!lockSlots(stack, kSubmitLockMs))
            continue;
        if (!slot.inUse) {
            // The copy starts from the scalar fields with empty lists. A failed list copy resets
            // it, and the next slot is tried.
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
                // inUse is set last, under the lock, once every other field is filled.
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
        // With no slot taken, the status names the cause when it is known, checking ConnectionLost
        // before ShutDown. A full set of slots leaves the status as it was.
        if (connectionLost.load())
            reply.status = ReplyStatus::ConnectionLost;
        else if (!lockCreated.load())
            reply.status = ReplyStatus::ShutDown; // no stack to ask
        return 0;
    }
    // On time-out, a successful withdraw ends the call with 0 and the reply untouched. If withdraw
    // fails, the stack has already written the reply, so it is read below.
    if (!wakeUp->wait(timeoutMs) && withdraw(stack, wakeUp)) {
        delete wakeUp;
        return 0;
    }
    delete wakeUp;
    int16_t status = reply.status;
    // The statuses this side sets itself give 0. Any status taken from an answer, error codes
    // included, gives 1.
    return (status == ReplyStatus::NotQueued || status == ReplyStatus::CopyFailed || status == ReplyStatus::ShutDown ||
            status == ReplyStatus::ConnectionLost)
        ? 0
        : 1;
}

} // namespace

int requestWithReply(Stack& stack, const ParameterRecord& request, ParameterRecord& reply, uint32_t timeoutMs)
{
    return submitAndWait(stack, request, reply, timeoutMs, true);
}

int requestWithoutReply(Stack& stack, const ParameterRecord& request, uint32_t timeoutMs)
{
    ParameterRecord reply;
    // Returns 1 only when the request was delivered and the answer's status is Ok.
    if (!submitAndWait(stack, request, reply, timeoutMs, false))
        return 0;
    return reply.status == ReplyStatus::Ok ? 1 : 0;
}

void releaseReply(ParameterRecord& reply) { freeLists(reply); }

void initRequestSlots(Stack& stack)
{
    auto& slots = stack.requests.requestSlots;
    auto& slotLock = stack.requests.slotLock;
    auto& lockCreated = stack.requests.lockCreated;
    auto& stackThread = stack.requests.stackThread;
    auto& connectionLost = stack.requests.connectionLost;
    // A second call while the slots exist does nothing.
    if (lockCreated.load())
        return;
    // The lock is held while the slots are reset and the hooks added, so lockCreated turns true
    // only once everything is in place.
    slotLock.lock(platform::kInfinite);
    // submitAndWait compares against this id to refuse calls made from the stack thread itself.
    stackThread.store(std::this_thread::get_id());
    connectionLost.store(false);
    for (RequestSlot& slot : slots)
        slot = RequestSlot{};
    addListener(stack, replyListener);
    addTask(stack, 0, slotMover);
    refreshReadiness(stack);
    lockCreated.store(true);
    slotLock.unlock();
}

void failPendingRequests(Stack& stack)
{
    auto& slotLock = stack.requests.slotLock;
    auto& lockCreated = stack.requests.lockCreated;
    auto& readySnapshot = stack.requests.readySnapshot;
    auto& addressSnapshot = stack.requests.addressSnapshot;
    auto& connectionLost = stack.requests.connectionLost;
    // Shutdown goes on even when the lock cannot be had within kShutdownLockMs.
    bool locked = lockCreated.load() && slotLock.lock(kShutdownLockMs);
    failSlots(stack, connectionLost.load() ? ReplyStatus::ConnectionLost : ReplyStatus::ShutDown);
    removeTask(stack, 0, slotMover);
    removeListener(stack, replyListener);
    readySnapshot.store(false);
    addressSnapshot.store(0);
    // Clearing lockCreated ends withdraw's wait loop and makes lockSlots fail in other threads
    // even after they get the lock.
    lockCreated.store(false);
    if (locked)
        slotLock.unlock();
}

bool isConnectionLost(Stack& stack) { return stack.requests.connectionLost.load(); }

namespace {

// The bus master's fields change hands between the stack thread and the
// others; the snapshot starts empty either way.
void handOverMaster(Stack& stack, bool toStackThread)
{
    // The snapshots read as not ready until refreshReadiness runs on the new owner's side.
    stack.requests.readySnapshot.store(false);
    stack.requests.addressSnapshot.store(0);
    stack.requests.threadOwnsMaster.store(toStackThread);
}

} // namespace

void claimStackThread(Stack& stack) { handOverMaster(stack, true); }

void releaseStackThread(Stack& stack) { handOverMaster(stack, false); }

bool isStackReady(Stack& stack)
{
    auto& lockCreated = stack.requests.lockCreated;
    auto& publishedMaster = stack.requests.publishedMaster;
    auto& readySnapshot = stack.requests.readySnapshot;
    auto& threadOwnsMaster = stack.requests.threadOwnsMaster;
    // While the stack thread runs, its fields are its own: read its snapshot.
    if (lockCreated.load() || threadOwnsMaster.load())
        return readySnapshot.load();
    // With no stack thread holding the master, it is read directly.
    return masterReady(publishedMaster.load());
}

uint16_t ownBusAddress(Stack& stack)
{
    auto& addressSnapshot = stack.requests.addressSnapshot;
    return isStackReady(stack) ? addressSnapshot.load() : 0;
}

int publishBusMaster(Stack& stack, const char* name, BusMaster* master)
{
    auto& publishedMaster = stack.requests.publishedMaster;
    // Only kBusMasterName is accepted. A null or different name gives -1 and leaves the published
    // master as it was.
    if (!name || std::strcmp(name, kBusMasterName) != 0)
        return -1;
    publishedMaster.store(master);
    return 0;
}

void clearPublishedBusMaster(Stack& stack) { stack.requests.publishedMaster.store(nullptr); }

RequestState::~RequestState()
{
    // Slots that were never queued still own their request lists.
    for (RequestSlot& slot : requestSlots)
        freeLists(slot.requestCopy);
}

} // namespace orb::fieldbus
