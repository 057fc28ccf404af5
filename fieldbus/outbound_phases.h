// What each phase of the outbound transfer does at each of its events, as
// one table indexed by phase; the transfer's entry points dispatch through
// it. Stack thread only.
#pragma once
#include <cstdint>
#include "fieldbus/outbound_transfer.h"

namespace orb::fieldbus {

class Stack;

// A missing handler means the event changes nothing in that phase (and an
// answer is not ours).
struct PhaseHandlers {
    // Every pass and before a telegram is built, with the manager's flags.
    void (*onStep)(Stack& stack, uint8_t flags);
    // The command flags and data length of the telegram due; false when none.
    bool (*onBuild)(Stack& stack, uint8_t& flags, int& length);
    // The telegram built in this phase has left.
    void (*onSent)(Stack& stack);
    // An answer telegram for this transfer; false when it is not the awaited one.
    bool (*onAnswer)(Stack& stack, const TransferHeader& h, const uint8_t* data, bool expected);
    // No answer will come: its time ran out, or the telegram did not leave.
    void (*onTimeout)(Stack& stack);
};

// The handlers of a phase; all missing for a phase that does not exist.
const PhaseHandlers& handlersOf(uint16_t phase);

// The telegram did not leave, or its answer did not come: the phase's
// time-out handler runs and the transfer is idle. No end telegram follows,
// the server's slot times out.
void failTransfer(Stack& stack);

} // namespace orb::fieldbus
