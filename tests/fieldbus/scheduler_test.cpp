#include "fieldbus/scheduler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "fieldbus/parameter_record.h"

using namespace orb::fieldbus;
using orb::ParameterRecord;

namespace {

std::vector<std::string> calls;

class Scheduler : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        clearListeners();
        for (int i = 0; i < 3; ++i)
            clearTasks(i);
        freeQueue();
        setOverflowHandler(nullptr);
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

std::vector<intptr_t> drainParams()
{
    std::vector<intptr_t> params;
    StackEvent e;
    while (takeEvent(e))
        params.push_back(e.param);
    return params;
}

} // namespace

TEST_F(Scheduler, QueueYieldsHigherPriorityFirstAndKeepsPostingOrderWithinOne)
{
    // given priorities 1, 3, 1, 3 posted in this order
    const int32_t priorities[] = {1, 3, 1, 3};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(postEvent(event(-3, i + 1, priorities[i])), 0);
    // then the two 3s in posting order, then the two 1s
    EXPECT_EQ(drainParams(), (std::vector<intptr_t>{2, 4, 1, 3}));
    StackEvent e = event(-3, 9);
    EXPECT_EQ(takeEvent(e), 0);
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.param, 0);
}

const StackEvent* overflowSeen = nullptr;
StackEvent overflowCopy;
void recordOverflow(const StackEvent& e)
{
    overflowCopy = e;
    overflowSeen = &overflowCopy;
}

TEST_F(Scheduler, FullQueueRefusesTheEventAndHandsItToTheOverflowHandler)
{
    setOverflowHandler(recordOverflow);
    overflowSeen = nullptr;
    for (int i = 1; i <= 30; ++i)
        ASSERT_EQ(postEvent(event(-3, i)), 0) << i;
    EXPECT_EQ(postEvent(event(-3, 99, 5)), 1);
    ASSERT_NE(overflowSeen, nullptr);
    EXPECT_EQ(overflowSeen->param, 99);
    EXPECT_EQ(queueCount(), 30);
    std::vector<intptr_t> params = drainParams();
    ASSERT_EQ(params.size(), 30u);
    EXPECT_EQ(params.front(), 1);
    EXPECT_EQ(params.back(), 30);
}

TEST_F(Scheduler, CapacityOutsideOneToHundredIsRefusedAndEmptiesTheQueue)
{
    ASSERT_EQ(setQueueCapacity(2), 0);
    for (int refused : {0, 101, -1}) {
        postEvent(event(-3, 1));
        EXPECT_EQ(setQueueCapacity(refused), 1) << refused;
        EXPECT_EQ(queueCount(), 0) << refused;
    }
    // the old array of two stays in use
    EXPECT_EQ(postEvent(event(-3, 1)), 0);
    EXPECT_EQ(postEvent(event(-3, 2)), 0);
    EXPECT_EQ(postEvent(event(-3, 3)), 1);
    for (int accepted : {1, 100})
        EXPECT_EQ(setQueueCapacity(accepted), 0) << accepted;
}

int keepOdd(const StackEvent& e) { return e.param % 2; }
int isFour(const StackEvent& e) { return e.param == 4 ? 0 : 1; }
int isSeven(const StackEvent& e) { return e.param == 7 ? 0 : 1; }

TEST_F(Scheduler, PurgeRemovesEventsItsTestRejectsAndFindReportsAMatch)
{
    for (int i = 1; i <= 5; ++i)
        postEvent(event(-3, i));
    EXPECT_EQ(findEvent(isFour), 1);
    EXPECT_EQ(findEvent(isSeven), 0);
    EXPECT_EQ(purgeEvents(keepOdd), 2);
    EXPECT_EQ(drainParams(), (std::vector<intptr_t>{1, 3, 5}));
}

void listenerA(StackEvent&) { calls.push_back("A"); }
void listenerB(StackEvent&) { calls.push_back("B"); }
void listenerC(StackEvent&) { calls.push_back("C"); }
void removesItself(StackEvent&)
{
    calls.push_back("self");
    removeListener(removesItself);
}
void removesB(StackEvent&)
{
    calls.push_back("removesB");
    removeListener(listenerB);
}
void consumes(StackEvent& e)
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
        clearListeners();
        for (Listener fn : c.listeners)
            addListener(fn);
        for (const auto* expected : {&c.first, &c.second}) {
            calls.clear();
            StackEvent e = event(-3, 1);
            dispatchEvent(e);
            EXPECT_EQ(calls, *expected);
        }
    }
}

TEST_F(Scheduler, OfferReturnsTheListenerThatConsumedTheEvent)
{
    addListener(listenerA);
    StackEvent e = event(-6);
    EXPECT_EQ(offerEvent(e), nullptr);
    addListener(consumes);
    addListener(listenerB);
    e = event(-6);
    EXPECT_EQ(offerEvent(e), &consumes);
    EXPECT_EQ(e.code, 0);
}

std::vector<int32_t> announced;
void announcedListener(StackEvent& e) { announced.push_back(e.code); }

TEST_F(Scheduler, AnnouncedAddAndRemoveCallTheListenerWithStartAndStopEvents)
{
    announced.clear();
    EXPECT_EQ(addListenerAnnounced(announcedListener), 0);
    EXPECT_EQ(hasListener(announcedListener), 1);
    EXPECT_EQ(removeListenerAnnounced(announcedListener), 0);
    EXPECT_EQ(hasListener(announcedListener), 0);
    EXPECT_EQ(removeListenerAnnounced(announcedListener), -1);
    EXPECT_EQ(removeListener(announcedListener), -1);
    EXPECT_EQ(announced, (std::vector<int32_t>{-1, -2}));
}

void taskA() { calls.push_back("A"); }
void taskLate() { calls.push_back("late"); }
void taskAppendsLate()
{
    calls.push_back("appends");
    addTask(0, taskLate);
}
void taskRemovesItself()
{
    calls.push_back("self");
    removeTask(0, taskRemovesItself);
}

TEST_F(Scheduler, TasksAppendedDuringARunAreReachedInThatRun)
{
    // given the appending task last, so the run has already passed the end
    addTask(0, taskRemovesItself);
    addTask(0, taskA);
    addTask(0, taskAppendsLate);
    runTasks(0);
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "A", "appends", "late"}));
    removeTask(0, taskAppendsLate);
    calls.clear();
    runTasks(0);
    EXPECT_EQ(calls, (std::vector<std::string>{"A", "late"}));
}

TEST_F(Scheduler, TaskListIndexOutsideZeroToTwoIsRefused)
{
    for (int index : {-1, 3}) {
        EXPECT_EQ(addTask(index, taskA), -2);
        EXPECT_EQ(removeTask(index, taskA), -2);
        EXPECT_EQ(clearTasks(index), -2);
        EXPECT_EQ(runTasks(index), -2);
    }
    EXPECT_EQ(removeTask(0, taskA), -1);
}

void task0() { calls.push_back("tasks0"); }
void task1() { calls.push_back("tasks1"); }
void task2() { calls.push_back("tasks2"); }
void eventListener(StackEvent& e)
{
    calls.push_back(e.code == EventCode::AnswerReady ? "answer" : "event" + std::to_string(e.param));
}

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
    addTask(0, task0);
    addTask(1, task1);
    addTask(2, task2);
    addListener(eventListener);
    postEvent(event(-3, 1));
    postEvent(event(-3, 2));
    // an unclaimed answer is freed by the pass (checked by the leak sanitizer)
    postEvent(event(EventCode::AnswerReady, reinterpret_cast<intptr_t>(answerRecord())));
    runPass();
    EXPECT_EQ(calls, (std::vector<std::string>{"tasks0", "event1", "event2", "answer", "tasks1"}));
    EXPECT_EQ(queueCount(), 0);
    // answers still queued when the queue goes are freed with it
    postEvent(event(EventCode::AnswerReady, reinterpret_cast<intptr_t>(answerRecord())));
    freeQueue();
    EXPECT_EQ(queueCount(), 0);
}
