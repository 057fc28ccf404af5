// The stack's event record, copied by value through the event queue and the
// listener list, and the shape of listeners and tasks: both are told which
// stack calls them. Stack thread only.
#pragma once
#include <cstdint>

namespace orb::fieldbus {

class Stack;

namespace EventCode {
constexpr int32_t None = 0;            // also: consumed by a listener
constexpr int32_t ListenerAdded = -1;
constexpr int32_t ListenerRemoved = -2;
constexpr int32_t TimerExpired = -3;   // param = timer id
constexpr int32_t InboundRequest = -6; // param = ParameterRecord*, extra = destination address
constexpr int32_t AnswerReady = -7;    // param = ParameterRecord* (malloc'd, owned by the event)
} // namespace EventCode

struct StackEvent {
    int32_t code = 0;
    intptr_t param = 0; // timer id, or a ParameterRecord* for -6 and -7
    int32_t priority = 0;
    int32_t extra = 0;
};

using Listener = void (*)(Stack& stack, StackEvent& event);
using Task = void (*)(Stack& stack);

} // namespace orb::fieldbus
