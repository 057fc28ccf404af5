/*
 * Runs the stack's cooperative loop from a listener list, kTaskLists task lists and a malloc'd
 * event queue kept in priority order. runPass drives one round: it runs task list 0, then takes
 * each queued event from the front and offers it to listeners until one empties it, then runs task
 * list 1. Every walk over a list goes through RunScope, whose cursor FnList moves when entries are
 * appended or removed mid-walk, so callbacks may change the list that is calling them. An
 * AnswerReady event owns its record until consumeEvent frees it.
 */
#include "fieldbus/scheduler.h"

#include <cstdlib>
#include <new>

#include "fieldbus/parameter_record.h"
#include "fieldbus/stack.h"

namespace orb::fieldbus {
namespace {

// Registers a run's cursor for as long as the run lasts.
template <typename Fn>
struct RunScope {
    FnList<Fn>& list;
    typename FnList<Fn>::Cursor cursor;
    // The destructor unlinks the cursor again, which the compiler does not
    // follow through the stack's state.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
    // The cursor starts at the list head and links to the enclosing run, so nested runs of the
    // same list form a stack with this one innermost.
    explicit RunScope(FnList<Fn>& l) : list(l), cursor{l.head, l.runs} { l.runs = &cursor; }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    // Pops this run. Scopes end in reverse order, so the run removed here is always the innermost
    // one.
    ~RunScope() { list.runs = cursor.outer; }
    // The next function to call, with the cursor already moved past it.
    Fn next()
    {
        auto* e = cursor.next;
        if (!e)
            return nullptr;
        cursor.next = e->next;
        return e->fn;
    }
};

// The capacity postEvent allocates when the queue has no buffer yet.
constexpr int kDefaultQueueCapacity = 30;
constexpr int kMaxQueueCapacity = 100;

bool validTaskList(int index) { return index >= 0 && index < kTaskLists; }

// Queued answers own their record; dropping them unread must not leak it.
void releaseQueued(EventQueue& queue)
{
    for (int i = 0; i < queue.length; ++i)
        consumeEvent(queue.events[i]);
    queue.length = 0;
}

} // namespace

// ---- Listeners ----

int addListener(Stack& stack, Listener fn) { return stack.scheduler.listeners.append(fn); }

// The listener is announced only after it was appended. ListenerAdded goes to the new listener
// alone, not to the whole list.
int addListenerAnnounced(Stack& stack, Listener fn)
{
    int result = addListener(stack, fn);
    if (result != 0)
        return result; // not in the list: it must not start timers nobody handles
    StackEvent added{};
    added.code = EventCode::ListenerAdded;
    fn(stack, added);
    return result;
}

int removeListener(Stack& stack, Listener fn) { return stack.scheduler.listeners.remove(fn); }

int hasListener(Stack& stack, Listener fn) { return stack.scheduler.listeners.find(fn) ? 1 : 0; }

// The listener still gets ListenerRemoved while it is registered, so it can clean up before it is
// unlinked. It returns -1 without calling anything when the listener is absent.
int removeListenerAnnounced(Stack& stack, Listener fn)
{
    if (!stack.scheduler.listeners.find(fn))
        return -1;
    StackEvent removing{};
    removing.code = EventCode::ListenerRemoved;
    fn(stack, removing);
    removeListener(stack, fn);
    return 0;
}

void clearListeners(Stack& stack) { stack.scheduler.listeners.clear(); }

// Stops at the end of the list or as soon as a listener sets the code to None, so later listeners
// never see a claimed event.
void dispatchEvent(Stack& stack, StackEvent& event)
{
    RunScope<Listener> run(stack.scheduler.listeners);
    while (event.code != EventCode::None) {
        Listener fn = run.next();
        if (!fn)
            break;
        fn(stack, event);
    }
}

// Works like dispatchEvent but returns the listener that claimed the event, or nullptr when the
// list ran out with the event still set.
Listener offerEvent(Stack& stack, StackEvent& event)
{
    RunScope<Listener> run(stack.scheduler.listeners);
    while (Listener fn = run.next()) {
        fn(stack, event);
        if (event.code == EventCode::None)
            return fn;
    }
    return nullptr;
}

void consumeEvent(StackEvent& event)
{
    // For AnswerReady, param carries a malloc'd ParameterRecord pointer, and zero means there is
    // no record. The record's lists are freed before the record itself.
    if (event.code == EventCode::AnswerReady && event.param != 0) {
        auto* record = reinterpret_cast<ParameterRecord*>(event.param);
        freeLists(*record);
        std::free(record);
    }
    event = StackEvent{};
}

// ---- Task lists ----

int addTask(Stack& stack, int index, Task fn)
{
    // An out-of-range index gives -2, which keeps it apart from the list's own -1 for a failed
    // allocation or a missing entry.
    if (!validTaskList(index))
        return -2;
    return stack.scheduler.tasks[index].append(fn);
}

int removeTask(Stack& stack, int index, Task fn)
{
    if (!validTaskList(index))
        return -2;
    return stack.scheduler.tasks[index].remove(fn);
}

int clearTasks(Stack& stack, int index)
{
    if (!validTaskList(index))
        return -2;
    stack.scheduler.tasks[index].clear();
    return 0;
}

int runTasks(Stack& stack, int index)
{
    if (!validTaskList(index))
        return -2;
    // A task appended while the run has not yet reached its place is still called in this run. A
    // task removed before its turn is skipped.
    RunScope<Task> run(stack.scheduler.tasks[index]);
    while (Task fn = run.next())
        fn(stack);
    return 0;
}

// ---- Event queue ----

int setQueueCapacity(Stack& stack, int n)
{
    auto& [queue, queueCap, queueLen, overflowHandler] = stack.scheduler.queue;
    // Pending events are dropped, and their records freed, before the buffer is replaced. n must
    // lie in 1..kMaxQueueCapacity.
    releaseQueued(stack.scheduler.queue);
    if (n < 1 || n > kMaxQueueCapacity)
        return 1;
    std::free(queue);
    queue = static_cast<StackEvent*>(std::malloc(sizeof(StackEvent) * static_cast<size_t>(n)));
    // If the allocation fails, capacity becomes 0 with no buffer, and the next postEvent tries
    // again with the default.
    queueCap = queue ? n : 0;
    return queue ? 0 : 1;
}

void freeQueue(Stack& stack)
{
    auto& [queue, queueCap, queueLen, overflowHandler] = stack.scheduler.queue;
    releaseQueued(stack.scheduler.queue);
    std::free(queue);
    queue = nullptr;
    queueCap = 0;
}

int postEvent(Stack& stack, const StackEvent& event)
{
    auto& [queue, queueCap, queueLen, overflowHandler] = stack.scheduler.queue;
    if (!queue && setQueueCapacity(stack, kDefaultQueueCapacity) != 0)
        return 1;
    // A full queue only shows the event to the overflow handler. The post still fails with 1.
    if (queueLen >= queueCap) {
        if (overflowHandler)
            overflowHandler(stack, event);
        return 1;
    }
    // After the last event of equal or higher priority: FIFO within a priority.
    int at = queueLen;
    // Higher priority values sit nearer the front. Example: with priorities [3,2,2], a new 2 stops
    // at index 3, while a new 3 shifts both 2s and lands at index 1.
    while (at > 0 && queue[at - 1].priority < event.priority) {
        queue[at] = queue[at - 1];
        --at;
    }
    queue[at] = event;
    ++queueLen;
    return 0;
}

int takeEvent(Stack& stack, StackEvent& out)
{
    auto& [queue, queueCap, queueLen, overflowHandler] = stack.scheduler.queue;
    if (queueLen == 0) {
        out = StackEvent{};
        return 0;
    }
    // The front holds the highest priority, oldest first. The rest shift down one place.
    out = queue[0];
    for (int i = 1; i < queueLen; ++i)
        queue[i - 1] = queue[i];
    --queueLen;
    return 1;
}

int purgeEvents(Stack& stack, EventTest keep)
{
    auto& [queue, queueCap, queueLen, overflowHandler] = stack.scheduler.queue;
    int kept = 0;
    // Compacts the queue in place and keeps the order. A non-zero keep result retains the event,
    // and the count removed is returned.
    for (int i = 0; i < queueLen; ++i)
        if (keep(stack, queue[i]) != 0)
            queue[kept++] = queue[i];
    int removed = queueLen - kept;
    queueLen = kept;
    return removed;
}

int findEvent(Stack& stack, EventTest test)
{
    auto& [queue, queueCap, queueLen, overflowHandler] = stack.scheduler.queue;
    // Here a test result of 0 counts as a match, the opposite sense to purgeEvents' keep.
    for (int i = 0; i < queueLen; ++i)
        if (test(stack, queue[i]) == 0)
            return 1;
    return 0;
}

void setOverflowHandler(Stack& stack, OverflowHandler fn) { stack.scheduler.queue.overflowHandler = fn; }

int queueCount(Stack& stack) { return stack.scheduler.queue.length; }

// ---- Pass ----

void runPass(Stack& stack)
{
    runTasks(stack, 0);
    StackEvent event;
    // Events posted by listeners during the pass are taken in this same loop, so it runs until the
    // queue is empty.
    while (takeEvent(stack, event)) {
        dispatchEvent(stack, event);
        // An event that no listener claimed is consumed here so its AnswerReady record is freed.
        if (event.code != EventCode::None)
            consumeEvent(event);
    }
    runTasks(stack, 1);
}

SchedulerState::~SchedulerState()
{
    // The listener and task lists free themselves through FnList's destructor. Only the queue
    // needs releasing here.
    releaseQueued(queue);
    std::free(queue.events);
}

} // namespace orb::fieldbus
