#include "fieldbus/serving_side.h"

namespace orb::fieldbus {

void serveTransferTelegram(BusNode*) {}
void resetInboundSlots() {}
void initInboundHandler() {}

} // namespace orb::fieldbus
