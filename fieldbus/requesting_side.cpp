#include "fieldbus/requesting_side.h"

namespace orb::fieldbus {

uint32_t queueRequest(int32_t, bool, const ParameterRecord&) { return 0; }
int cancelRequest(uint32_t id) { return id == 0 ? 0 : 1; }
void initOutboundManager() {}
void activateOutbound(BusNode*) {}
void deactivateOutbound(BusNode*) {}
int buildOutboundTelegram(BusNode*) { return 0; }
void outboundTransmitted(BusNode*, int) {}
int outboundAnswer(BusNode*) { return 0; }

} // namespace orb::fieldbus
