// Waiting for the system to take the tool in (its node has a bus address),
// and the probe that checks a link end to end with one component-list
// request. Both run on a worker thread while the stack's thread runs; the
// probe's result is a copy the caller owns.
#pragma once
#include <cstdint>
#include <functional>

#include "fieldbus/stack.h"

namespace orb {

// Checks isReady, then up to `attempts` more times `stepMs` apart; true as
// soon as it holds, false at once when giveUp (if given) holds.
bool waitForSystemReady(const std::function<bool()>& isReady, int attempts, uint32_t stepMs,
                        const std::function<bool()>& giveUp = {});

struct ProbeResult {
    bool ready = false;       // the node got its bus address in time
    bool connectionLost = false; // the connection went; nothing more was asked
    uint16_t busAddress = 0;
    int32_t languageCode = 0; // as the system last reported it
    int32_t codePage = 0;
    bool answered = false;    // the component list request got a reply
    int16_t status = 0;       // the reply's status
    int stringCount = 0;
    int integerCount = 0;
    int realCount = 0;
};

// Waits for the stack's readiness as a read does (no longer once the
// connection is gone), then asks the system object for its component list
// (service 280) once.
ProbeResult probeSystem(fieldbus::Stack& stack);
// The same through the process's own stack.
ProbeResult probeSystem();

} // namespace orb
