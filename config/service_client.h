// How the report and the transfer workflow make blocking service requests:
// an operation table, so tests can answer from a fake instead of the stack,
// and the client that asks a given stack. Called on worker threads.
#pragma once
#include <cstdint>
#include "fieldbus/parameter_record.h"
#include "fieldbus/service_requests.h"

namespace orb {

namespace fieldbus {
class Stack;
}

class ServiceClient {
public:
    // The reply status of a request that failed because the connection is
    // gone: at once, and so does every later one. Not "no answer" (a live
    // system that did not answer this one request).
    static constexpr int16_t kConnectionLost = fieldbus::ReplyStatus::ConnectionLost;
    // The reply status of a request refused because the stack is shut down.
    static constexpr int16_t kShutDown = fieldbus::ReplyStatus::ShutDown;

    // 1 when a reply was delivered (its status still to be checked), else 0;
    // on 0 the reply's status may say why (kConnectionLost, kShutDown).
    virtual int requestWithReply(const ParameterRecord& request, ParameterRecord& reply, uint32_t timeoutMs) = 0;
    // 1 when the unconfirmed request went out completely with status 0.
    virtual int requestWithoutReply(const ParameterRecord& request, uint32_t timeoutMs) = 0;
    virtual void releaseReply(ParameterRecord& reply) = 0;
    // True once the connection under the client is gone: every request
    // fails at once from then on.
    virtual bool connectionLost() const { return false; }
    virtual ~ServiceClient() = default;
};

// The client that goes through one field protocol stack, which must
// outlive it.
class StackServiceClient final : public ServiceClient {
public:
    explicit StackServiceClient(fieldbus::Stack& stack) : stack_(stack) {}
    int requestWithReply(const ParameterRecord& request, ParameterRecord& reply, uint32_t timeoutMs) override;
    int requestWithoutReply(const ParameterRecord& request, uint32_t timeoutMs) override;
    void releaseReply(ParameterRecord& reply) override;
    bool connectionLost() const override;

private:
    fieldbus::Stack& stack_;
};

// The process's own stack, with its language listener: the one that a
// front end with a single link at a time drives (StackLink's default).
fieldbus::Stack& processStack();
// The client of processStack().
ServiceClient& stackServiceClient();

} // namespace orb
