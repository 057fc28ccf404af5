// How the report and the transfer workflow make blocking service requests:
// an operation table, so tests can answer from a fake instead of the stack.
// Called on worker threads.
#pragma once
#include <cstdint>
#include "fieldbus/parameter_record.h"

namespace orb {

class ServiceClient {
public:
    // 1 when a reply was delivered (its status still to be checked), else 0.
    virtual int requestWithReply(const ParameterRecord& request, ParameterRecord& reply, uint32_t timeoutMs) = 0;
    // 1 when the unconfirmed request went out completely with status 0.
    virtual int requestWithoutReply(const ParameterRecord& request, uint32_t timeoutMs) = 0;
    virtual void releaseReply(ParameterRecord& reply) = 0;
    virtual ~ServiceClient() = default;
};

// The client that goes through the field protocol stack.
ServiceClient& stackServiceClient();

} // namespace orb
