#include "fieldbus/service_requests.h"

namespace orb::fieldbus {

int requestWithReply(const ParameterRecord&, ParameterRecord&, uint32_t) { return 0; }
int requestWithoutReply(const ParameterRecord&, uint32_t) { return 0; }
void releaseReply(ParameterRecord& reply) { freeLists(reply); }
void initRequestSlots() {}
void failPendingRequests() {}
bool isStackReady() { return false; }
int publishBusMaster(const char*, BusMaster*) { return 0; }
void clearPublishedBusMaster() {}

} // namespace orb::fieldbus
