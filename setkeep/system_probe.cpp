/*
 * Checks a link end to end on a worker thread. waitForSystemReady polls a readiness test, with an
 * optional early exit. probeSystem uses it to wait until the stack has its bus address, then reads
 * the node's address and reported language and sends one request to the system object. The counts
 * from the reply are copied into the result before the reply is released.
 */
#include "setkeep/system_probe.h"

#include "config/languages.h"
#include "config/service_client.h"
#include "fieldbus/parameter_record.h"
#include "fieldbus/service_requests.h"
#include "platform/clock.h"
#include "setkeep/config_transfer.h"

namespace orb {

namespace {
constexpr int16_t kComponentListService = 280;
}

bool waitForSystemReady(const std::function<bool()>& isReady, int attempts, uint32_t stepMs,
                        const std::function<bool()>& giveUp)
{
    // The first check costs no sleep. With attempts = 3 and stepMs = 100 there are four checks and
    // at most three 100 ms sleeps.
    if (isReady())
        return true;
    for (int i = 0; i < attempts; ++i) {
        // An empty giveUp is skipped. One that returns true ends the wait with false before the
        // next sleep.
        if (giveUp && giveUp())
            return false;
        platform::sleepMs(stepMs);
        if (isReady())
            return true;
    }
    return false;
}

ProbeResult probeSystem(fieldbus::Stack& stack)
{
    ProbeResult result;
    StackServiceClient client{stack};
    const auto lost = [&client] { return client.connectionLost(); };
    const auto ready = [&stack] { return isSystemReadyOn(stack); };
    result.ready =
        waitForSystemReady(ready, ConfigTransfer::kReadReadyAttempts, ConfigTransfer::kReadyStepMs, lost);
    // Taken even when the wait succeeded, so when ready is false the caller can tell a timeout
    // from a dropped connection.
    result.connectionLost = lost();
    if (!result.ready)
        return result;
    result.busAddress = fieldbus::ownBusAddress(stack);
    if (const SystemLanguage* language = stackLanguage(stack)) {
        result.languageCode = language->code();
        result.codePage = language->codePage();
    }

    ParameterRecord request;
    request.object = ConfigTransfer::kSystemObject;
    request.service = kComponentListService;
    ParameterRecord reply;
    // A zero return from requestWithReply counts as no reply; the reply's status is still copied
    // either way.
    result.answered = client.requestWithReply(request, reply, fieldbus::kServiceTimeoutMs) != 0;
    result.status = reply.status;
    // This replaces the value taken after the wait, so from here connectionLost follows only the
    // request's status.
    result.connectionLost = reply.status == ServiceClient::kConnectionLost;
    if (result.answered) {
        result.stringCount = reply.stringCount;
        result.integerCount = reply.integerCount;
        result.realCount = reply.realCount;
        // The counts are copied out before the release, and only an answered reply is released.
        client.releaseReply(reply);
    }
    return result;
}

ProbeResult probeSystem() { return probeSystem(processStack()); }

} // namespace orb
