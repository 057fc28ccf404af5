// The service client that goes through the field protocol stack.
#include "config/service_client.h"
#include "fieldbus/service_requests.h"

namespace orb {
namespace {

class StackServiceClient final : public ServiceClient {
public:
    int requestWithReply(const ParameterRecord& request, ParameterRecord& reply, uint32_t timeoutMs) override
    {
        return fieldbus::requestWithReply(request, reply, timeoutMs);
    }
    int requestWithoutReply(const ParameterRecord& request, uint32_t timeoutMs) override
    {
        return fieldbus::requestWithoutReply(request, timeoutMs);
    }
    void releaseReply(ParameterRecord& reply) override { fieldbus::releaseReply(reply); }
    bool connectionLost() const override { return fieldbus::isConnectionLost(); }
};

} // namespace

ServiceClient& stackServiceClient()
{
    static StackServiceClient client;
    return client;
}

} // namespace orb
