// Cooperative scheduler of the field protocol stack: listener list, three
// task lists, the priority event queue and one scheduler pass.
// Module state; stack thread only (start-up may call it before that thread runs).
#pragma once
#include "fieldbus/stack_event.h"

namespace orb::fieldbus {

// Listeners
int addListener(Listener fn);
int addListenerAnnounced(Listener fn);
int removeListener(Listener fn);
int hasListener(Listener fn);
int removeListenerAnnounced(Listener fn);
void clearListeners();
void dispatchEvent(StackEvent& event);
Listener offerEvent(StackEvent& event);
// Frees the record of a -7 event, then empties the event.
void consumeEvent(StackEvent& event);

// Task lists 0..2 (other indices give -2)
int addTask(int index, Task fn);
int removeTask(int index, Task fn);
int clearTasks(int index);
int runTasks(int index);

// Event queue
int setQueueCapacity(int n);
void freeQueue();
int postEvent(const StackEvent& event);
int takeEvent(StackEvent& out);
int purgeEvents(int (*keep)(const StackEvent&));
int findEvent(int (*test)(const StackEvent&));
void setOverflowHandler(void (*fn)(const StackEvent&));
int queueCount();

// One pass: task list 0, then every queued event, then task list 1.
void runPass();

} // namespace orb::fieldbus
