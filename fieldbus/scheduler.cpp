#include "fieldbus/scheduler.h"

#include <cstdlib>
#include <new>

#include "fieldbus/parameter_record.h"

namespace orb::fieldbus {
namespace {

// One singly linked list of functions with the cursors of the runs that walk
// it. A run keeps "the next entry to call" in its cursor; unlinking an entry
// moves every cursor pointing at it on, and appending while a run has passed
// the end points that run at the new entry, so it is reached in the same run.
template <typename Fn>
struct FnList {
    struct Entry {
        Fn fn;
        Entry* next;
    };
    struct Cursor {
        Entry* next;
        Cursor* outer;
    };

    Entry* head = nullptr;
    Cursor* runs = nullptr; // innermost run first

    int append(Fn fn)
    {
        Entry* e = new (std::nothrow) Entry{fn, nullptr};
        if (!e)
            return -1;
        Entry** link = &head;
        while (*link)
            link = &(*link)->next;
        *link = e;
        for (Cursor* c = runs; c; c = c->outer)
            if (!c->next)
                c->next = e;
        return 0;
    }

    Entry* find(Fn fn) const
    {
        for (Entry* e = head; e; e = e->next)
            if (e->fn == fn)
                return e;
        return nullptr;
    }

    int remove(Fn fn)
    {
        for (Entry** link = &head; *link; link = &(*link)->next) {
            Entry* e = *link;
            if (e->fn != fn)
                continue;
            *link = e->next;
            for (Cursor* c = runs; c; c = c->outer)
                if (c->next == e)
                    c->next = e->next;
            delete e;
            return 0;
        }
        return -1;
    }

    void clear()
    {
        while (head) {
            Entry* e = head;
            head = e->next;
            delete e;
        }
        for (Cursor* c = runs; c; c = c->outer)
            c->next = nullptr;
    }
};

// Registers a run's cursor for as long as the run lasts.
template <typename Fn>
struct RunScope {
    FnList<Fn>& list;
    typename FnList<Fn>::Cursor cursor;
    explicit RunScope(FnList<Fn>& l) : list(l), cursor{l.head, l.runs} { l.runs = &cursor; }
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

constexpr int kTaskLists = 3;
constexpr int kDefaultQueueCapacity = 30;
constexpr int kMaxQueueCapacity = 100;

FnList<Listener> listeners;
FnList<Task> tasks[kTaskLists];

StackEvent* queue = nullptr;
int queueCap = 0;
int queueLen = 0;
void (*overflowHandler)(const StackEvent&) = nullptr;

bool validTaskList(int index) { return index >= 0 && index < kTaskLists; }

// Queued answers own their record; dropping them unread must not leak it.
void releaseQueued()
{
    for (int i = 0; i < queueLen; ++i)
        consumeEvent(queue[i]);
    queueLen = 0;
}

} // namespace

// ---- Listeners ----

int addListener(Listener fn) { return listeners.append(fn); }

int addListenerAnnounced(Listener fn)
{
    int result = addListener(fn);
    if (result != 0)
        return result; // not in the list: it must not start timers nobody handles
    StackEvent added{};
    added.code = EventCode::ListenerAdded;
    fn(added);
    return result;
}

int removeListener(Listener fn) { return listeners.remove(fn); }

int hasListener(Listener fn) { return listeners.find(fn) ? 1 : 0; }

int removeListenerAnnounced(Listener fn)
{
    if (!listeners.find(fn))
        return -1;
    StackEvent removing{};
    removing.code = EventCode::ListenerRemoved;
    fn(removing);
    removeListener(fn);
    return 0;
}

void clearListeners() { listeners.clear(); }

void dispatchEvent(StackEvent& event)
{
    RunScope<Listener> run(listeners);
    while (event.code != EventCode::None) {
        Listener fn = run.next();
        if (!fn)
            break;
        fn(event);
    }
}

Listener offerEvent(StackEvent& event)
{
    RunScope<Listener> run(listeners);
    while (Listener fn = run.next()) {
        fn(event);
        if (event.code == EventCode::None)
            return fn;
    }
    return nullptr;
}

void consumeEvent(StackEvent& event)
{
    if (event.code == EventCode::AnswerReady && event.param != 0) {
        auto* record = reinterpret_cast<ParameterRecord*>(event.param);
        freeLists(*record);
        std::free(record);
    }
    event = StackEvent{};
}

// ---- Task lists ----

int addTask(int index, Task fn)
{
    if (!validTaskList(index))
        return -2;
    return tasks[index].append(fn);
}

int removeTask(int index, Task fn)
{
    if (!validTaskList(index))
        return -2;
    return tasks[index].remove(fn);
}

int clearTasks(int index)
{
    if (!validTaskList(index))
        return -2;
    tasks[index].clear();
    return 0;
}

int runTasks(int index)
{
    if (!validTaskList(index))
        return -2;
    RunScope<Task> run(tasks[index]);
    while (Task fn = run.next())
        fn();
    return 0;
}

// ---- Event queue ----

int setQueueCapacity(int n)
{
    releaseQueued();
    if (n < 1 || n > kMaxQueueCapacity)
        return 1;
    std::free(queue);
    queue = static_cast<StackEvent*>(std::malloc(sizeof(StackEvent) * static_cast<size_t>(n)));
    queueCap = queue ? n : 0;
    return queue ? 0 : 1;
}

void freeQueue()
{
    releaseQueued();
    std::free(queue);
    queue = nullptr;
    queueCap = 0;
}

int postEvent(const StackEvent& event)
{
    if (!queue && setQueueCapacity(kDefaultQueueCapacity) != 0)
        return 1;
    if (queueLen >= queueCap) {
        if (overflowHandler)
            overflowHandler(event);
        return 1;
    }
    // After the last event of equal or higher priority: FIFO within a priority.
    int at = queueLen;
    while (at > 0 && queue[at - 1].priority < event.priority) {
        queue[at] = queue[at - 1];
        --at;
    }
    queue[at] = event;
    ++queueLen;
    return 0;
}

int takeEvent(StackEvent& out)
{
    if (queueLen == 0) {
        out = StackEvent{};
        return 0;
    }
    out = queue[0];
    for (int i = 1; i < queueLen; ++i)
        queue[i - 1] = queue[i];
    --queueLen;
    return 1;
}

int purgeEvents(int (*keep)(const StackEvent&))
{
    int kept = 0;
    for (int i = 0; i < queueLen; ++i)
        if (keep(queue[i]) != 0)
            queue[kept++] = queue[i];
    int removed = queueLen - kept;
    queueLen = kept;
    return removed;
}

int findEvent(int (*test)(const StackEvent&))
{
    for (int i = 0; i < queueLen; ++i)
        if (test(queue[i]) == 0)
            return 1;
    return 0;
}

void setOverflowHandler(void (*fn)(const StackEvent&)) { overflowHandler = fn; }

int queueCount() { return queueLen; }

// ---- Pass ----

void runPass()
{
    runTasks(0);
    StackEvent event;
    while (takeEvent(event)) {
        dispatchEvent(event);
        if (event.code != EventCode::None)
            consumeEvent(event);
    }
    runTasks(1);
}

} // namespace orb::fieldbus
