/*
 * Tests the stack's event queue, its listener dispatch and its task lists through free functions
 * on the fixture's Stack. reset() runs before and after each test, so listeners, the three task
 * lists, the queue, the overflow handler and the calls log never carry over from one test to the
 * next. Listeners and tasks log their names in calls, and a test checks order by comparing that
 * log. Queue tests post events built by event() and read them back through drainParams.
 */
#include "fieldbus/scheduler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "fieldbus/parameter_record.h"
#include "fieldbus/stack.h"

using namespace orb::fieldbus;
using orb::ParameterRecord;

namespace {

// Listeners and tasks are plain functions that get only the stack and the event, so they log
// through this global instead of a capture.
std::vector<std::string> calls;

class Scheduler : public ::testing::Test {
protected:
    Stack stack;
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    void reset()
    {
        clearListeners(stack);
        // Three lists, because the index test below shows -1 and 3 refused with -2.
        for (int i = 0; i < 3; ++i)
            clearTasks(stack, i);
        freeQueue(stack);
        setOverflowHandler(stack, nullptr);
        calls.clear();
    }
};

StackEvent event(int32_t code, intptr_t param = 0, int32_t priority = 1)
{
    StackEvent e;
    e.code = code;
    e.param = param;
    e.priority = priority;
    return e;
}

// Takes events until takeEvent returns 0 and keeps their params in the order the queue yields
// them, so the queue is empty afterwards.
std::vector<intptr_t> drainParams(Stack& stack)
{
    std::vector<intptr_t> params;
    StackEvent e;
    while (takeEvent(stack, e))
        params.push_back(e.param);
    return params;
}

} // namespace

TEST_F(Scheduler, QueueYieldsHigherPriorityFirstAndKeepsPostingOrderWithinOne)
{
    // given priorities 1, 3, 1, 3 posted in this order
    const int32_t priorities[] = {1, 3, 1, 3};
    // Params 2 and 4 carry priority 3, so they must drain before params 1 and 3.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(postEvent(stack, event(-3, i + 1, priorities[i])), 0);
    // then the two 3s in posting order, then the two 1s
    EXPECT_EQ(drainParams(stack), (std::vector<intptr_t>{2, 4, 1, 3}));
    // Preset to non-zero values so the checks prove that a take on an empty queue returns 0 and
    // also zeroes the code and param.
    StackEvent e = event(-3, 9);
    EXPECT_EQ(takeEvent(stack, e), 0);
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.param, 0);
}

const StackEvent* overflowSeen = nullptr;
StackEvent overflowCopy;
// Keeps a copy so the test can read the event after postEvent returns, whatever the lifetime of
// the handler's argument.
void recordOverflow(Stack&, const StackEvent& e)
{
    overflowCopy = e;
    overflowSeen = &overflowCopy;
}

TEST_F(Scheduler, FullQueueRefusesTheEventAndHandsItToTheOverflowHandler)
{
    setOverflowHandler(stack, recordOverflow);
    overflowSeen = nullptr;
    for (int i = 1; i <= 30; ++i)
        ASSERT_EQ(postEvent(stack, event(-3, i)), 0) << i;
    // Priority 5 outranks every queued event, yet the event is refused with 1 instead of
    // displacing one of the thirty.
    EXPECT_EQ(postEvent(stack, event(-3, 99, 5)), 1);
    ASSERT_NE(overflowSeen, nullptr);
    EXPECT_EQ(overflowSeen->param, 99);
    EXPECT_EQ(queueCount(stack), 30);
    std::vector<intptr_t> params = drainParams(stack);
    ASSERT_EQ(params.size(), 30u);
    EXPECT_EQ(params.front(), 1);
    EXPECT_EQ(params.back(), 30);
}

TEST_F(Scheduler, CapacityOutsideOneToHundredIsRefusedAndEmptiesTheQueue)
{
    ASSERT_EQ(setQueueCapacity(stack, 2), 0);
    for (int refused : {0, 101, -1}) {
        // Posting first gives each refusal something to discard: a refused capacity returns 1 and
        // still leaves the queue empty.
        postEvent(stack, event(-3, 1));
        EXPECT_EQ(setQueueCapacity(stack, refused), 1) << refused;
        EXPECT_EQ(queueCount(stack), 0) << refused;
    }
    // the old array of two stays in use
    EXPECT_EQ(postEvent(stack, event(-3, 1)), 0);
    EXPECT_EQ(postEvent(stack, event(-3, 2)), 0);
    EXPECT_EQ(postEvent(stack, event(-3, 3)), 1);
    for (int accepted : {1, 100})
        EXPECT_EQ(setQueueCapacity(stack, accepted), 0) << accepted;
}

// These tests answer 0 for a match. findEvent returns 1 when some event gets 0, and purgeEvents
// removes the events that get 0 and returns their count. Of params 1 to 5, keepOdd gives 0 for 2
// and 4, so purge returns 2 and leaves 1, 3 and 5.
int keepOdd(Stack&, const StackEvent& e) { return e.param % 2; }
int isFour(Stack&, const StackEvent& e) { return e.param == 4 ? 0 : 1; }
int isSeven(Stack&, const StackEvent& e) { return e.param == 7 ? 0 : 1; }

TEST_F(Scheduler, PurgeRemovesEventsItsTestRejectsAndFindReportsAMatch)
{
    for (int i = 1; i <= 5; ++i)
        postEvent(stack, event(-3, i));
    EXPECT_EQ(findEvent(stack, isFour), 1);
    EXPECT_EQ(findEvent(stack, isSeven), 0);
    EXPECT_EQ(purgeEvents(stack, keepOdd), 2);
    EXPECT_EQ(drainParams(stack), (std::vector<intptr_t>{1, 3, 5}));
}

void listenerA(Stack&, StackEvent&) { calls.push_back("A"); }
void listenerB(Stack&, StackEvent&) { calls.push_back("B"); }
void listenerC(Stack&, StackEvent&) { calls.push_back("C"); }
void removesItself(Stack& stack, StackEvent&)
{
    calls.push_back("self");
    removeListener(stack, removesItself);
}
void removesB(Stack& stack, StackEvent&)
{
    calls.push_back("removesB");
    removeListener(stack, listenerB);
}
// consumeEvent stops dispatch, so later listeners never run and offerEvent sees code 0.
void consumes(Stack&, StackEvent& e)
{
    calls.push_back("consumes");
    consumeEvent(e);
}

TEST_F(Scheduler, DispatchSurvivesListenersRemovingThemselvesOrOthers)
{
    struct Case {
        std::vector<Listener> listeners;
        std::vector<std::string> first;  // calls of the first dispatch
        std::vector<std::string> second; // calls of a second dispatch
    } cases[] = {
        {{listenerA, removesItself, listenerB}, {"A", "self", "B"}, {"A", "B"}},
        {{removesB, listenerB, listenerC}, {"removesB", "C"}, {"removesB", "C"}},
        {{listenerA, consumes, listenerB}, {"A", "consumes"}, {"A", "consumes"}},
    };
    for (const Case& c : cases) {
        clearListeners(stack);
        for (Listener fn : c.listeners)
            addListener(stack, fn);
        // A second dispatch shows whether a removal made during the first one persisted, while
        // consumes blocks listenerB on every dispatch, not just once.
        for (const auto* expected : {&c.first, &c.second}) {
            calls.clear();
            StackEvent e = event(-3, 1);
            dispatchEvent(stack, e);
            EXPECT_EQ(calls, *expected);
        }
    }
}

TEST_F(Scheduler, OfferReturnsTheListenerThatConsumedTheEvent)
{
    addListener(stack, listenerA);
    StackEvent e = event(-6);
    EXPECT_EQ(offerEvent(stack, e), nullptr);
    addListener(stack, consumes);
    addListener(stack, listenerB);
    e = event(-6);
    EXPECT_EQ(offerEvent(stack, e), &consumes);
    EXPECT_EQ(e.code, 0);
}

std::vector<int32_t> announced;
void announcedListener(Stack&, StackEvent& e) { announced.push_back(e.code); }

TEST_F(Scheduler, AnnouncedAddAndRemoveCallTheListenerWithStartAndStopEvents)
{
    announced.clear();
    // The announced forms call the listener itself, with code -1 when it is added and -2 when it
    // is removed. Removing an absent listener returns -1 without a call, so announced ends with
    // exactly two codes.
    EXPECT_EQ(addListenerAnnounced(stack, announcedListener), 0);
    EXPECT_EQ(hasListener(stack, announcedListener), 1);
    EXPECT_EQ(removeListenerAnnounced(stack, announcedListener), 0);
    EXPECT_EQ(hasListener(stack, announcedListener), 0);
    EXPECT_EQ(removeListenerAnnounced(stack, announcedListener), -1);
    EXPECT_EQ(removeListener(stack, announcedListener), -1);
    EXPECT_EQ(announced, (std::vector<int32_t>{-1, -2}));
}

void taskA(Stack&) { calls.push_back("A"); }
void taskLate(Stack&) { calls.push_back("late"); }
void taskAppendsLate(Stack& stack)
{
    calls.push_back("appends");
    addTask(stack, 0, taskLate);
}
void taskRemovesItself(Stack& stack)
{
    calls.push_back("self");
    removeTask(stack, 0, taskRemovesItself);
}

TEST_F(Scheduler, TasksAppendedDuringARunAreReachedInThatRun)
{
    // given the appending task last, so the run has already passed the end
    addTask(stack, 0, taskRemovesItself);
    addTask(stack, 0, taskA);
    addTask(stack, 0, taskAppendsLate);
    // self removes itself mid-run, and late, appended by the last task, still runs in this same
    // run. Once taskAppendsLate is removed, the second run holds only A and late.
    runTasks(stack, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "A", "appends", "late"}));
    removeTask(stack, 0, taskAppendsLate);
    calls.clear();
    runTasks(stack, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"A", "late"}));
}

TEST_F(Scheduler, TaskListIndexOutsideZeroToTwoIsRefused)
{
    for (int index : {-1, 3}) {
        EXPECT_EQ(addTask(stack, index, taskA), -2);
        EXPECT_EQ(removeTask(stack, index, taskA), -2);
        EXPECT_EQ(clearTasks(stack, index), -2);
        EXPECT_EQ(runTasks(stack, index), -2);
    }
    EXPECT_EQ(removeTask(stack, 0, taskA), -1);
}

void task0(Stack&) { calls.push_back("tasks0"); }
void task1(Stack&) { calls.push_back("tasks1"); }
void task2(Stack&) { calls.push_back("tasks2"); }
void eventListener(Stack&, StackEvent& e)
{
    calls.push_back(e.code == EventCode::AnswerReady ? "answer" : "event" + std::to_string(e.param));
}

// Two integers, with lists from allocateLists. The test never frees the record, because it goes to
// the stack as the param of an AnswerReady event.
ParameterRecord* answerRecord()
{
    auto* record = static_cast<ParameterRecord*>(std::malloc(sizeof(ParameterRecord)));
    new (record) ParameterRecord;
    record->integerCount = 2;
    allocateLists(*record, 0);
    return record;
}

TEST_F(Scheduler, PassRunsListZeroThenEveryEventThenListOne)
{
    addTask(stack, 0, task0);
    addTask(stack, 1, task1);
    addTask(stack, 2, task2);
    addListener(stack, eventListener);
    postEvent(stack, event(-3, 1));
    postEvent(stack, event(-3, 2));
    // an unclaimed answer is freed by the pass (checked by the leak sanitizer)
    postEvent(stack, event(EventCode::AnswerReady, reinterpret_cast<intptr_t>(answerRecord())));
    // A pass runs list 0, then every queued event in posting order, then list 1. List 2 is not
    // run, so tasks2 never appears.
    runPass(stack);
    EXPECT_EQ(calls, (std::vector<std::string>{"tasks0", "event1", "event2", "answer", "tasks1"}));
    EXPECT_EQ(queueCount(stack), 0);
    // answers still queued when the queue goes are freed with it
    postEvent(stack, event(EventCode::AnswerReady, reinterpret_cast<intptr_t>(answerRecord())));
    freeQueue(stack);
    EXPECT_EQ(queueCount(stack), 0);
}
