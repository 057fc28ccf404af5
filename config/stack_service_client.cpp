// The service client that goes through a field protocol stack, and the
// process's own stack.
#include "config/languages.h"
#include "config/service_client.h"
#include "fieldbus/service_requests.h"
#include "fieldbus/stack.h"

namespace orb {

int StackServiceClient::requestWithReply(const ParameterRecord& request, ParameterRecord& reply, uint32_t timeoutMs)
{
    return fieldbus::requestWithReply(stack_, request, reply, timeoutMs);
}

int StackServiceClient::requestWithoutReply(const ParameterRecord& request, uint32_t timeoutMs)
{
    return fieldbus::requestWithoutReply(stack_, request, timeoutMs);
}

void StackServiceClient::releaseReply(ParameterRecord& reply) { fieldbus::releaseReply(reply); }

bool StackServiceClient::connectionLost() const { return fieldbus::isConnectionLost(stack_); }

fieldbus::Stack& processStack()
{
    // The language first: the stack's listener refers to it until the end.
    static SystemLanguage language;
    static fieldbus::Stack stack{languageApplication(language)};
    return stack;
}

ServiceClient& stackServiceClient()
{
    static StackServiceClient client{processStack()};
    return client;
}

} // namespace orb
