// Cooperative scheduler of the field protocol stack: listener list, three
// task lists, the priority event queue and one scheduler pass.
// The state is the stack's; stack thread only (start-up may call it before
// that thread runs).
#pragma once
#include <new>

#include "fieldbus/stack_event.h"

namespace orb::fieldbus {

// One singly linked list of functions with the cursors of the runs that walk
// it. A run keeps "the next entry to call" in its cursor; unlinking an entry
// moves every cursor pointing at it on, and appending while a run has passed
// the end points that run at the new entry, so it is reached in the same run.
template <typename Fn>
struct FnList {
    FnList() = default;
    FnList(const FnList&) = delete;
    FnList& operator=(const FnList&) = delete;
    ~FnList() { clear(); }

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

constexpr int kTaskLists = 3;

using EventTest = int (*)(Stack& stack, const StackEvent& event);
using OverflowHandler = void (*)(Stack& stack, const StackEvent& event);

// Kept sorted by priority; FIFO within one.
struct EventQueue {
    StackEvent* events = nullptr; // malloc'd
    int capacity = 0;
    int length = 0;
    OverflowHandler overflowHandler = nullptr;
};

struct SchedulerState {
    FnList<Listener> listeners;
    FnList<Task> tasks[kTaskLists];
    EventQueue queue;

    SchedulerState() = default;
    SchedulerState(const SchedulerState&) = delete;
    SchedulerState& operator=(const SchedulerState&) = delete;
    ~SchedulerState();
};

// Listeners
int addListener(Stack& stack, Listener fn);
int addListenerAnnounced(Stack& stack, Listener fn);
int removeListener(Stack& stack, Listener fn);
int hasListener(Stack& stack, Listener fn);
int removeListenerAnnounced(Stack& stack, Listener fn);
void clearListeners(Stack& stack);
void dispatchEvent(Stack& stack, StackEvent& event);
Listener offerEvent(Stack& stack, StackEvent& event);
// Frees the record of a -7 event, then empties the event.
void consumeEvent(StackEvent& event);

// Task lists 0..2 (other indices give -2)
int addTask(Stack& stack, int index, Task fn);
int removeTask(Stack& stack, int index, Task fn);
int clearTasks(Stack& stack, int index);
int runTasks(Stack& stack, int index);

// Event queue
int setQueueCapacity(Stack& stack, int n);
void freeQueue(Stack& stack);
int postEvent(Stack& stack, const StackEvent& event);
int takeEvent(Stack& stack, StackEvent& out);
int purgeEvents(Stack& stack, EventTest keep);
int findEvent(Stack& stack, EventTest test);
void setOverflowHandler(Stack& stack, OverflowHandler fn);
int queueCount(Stack& stack);

// One pass: task list 0, then every queued event, then task list 1.
void runPass(Stack& stack);

} // namespace orb::fieldbus
