// The requesting side: the request queue with its manager, and the outbound
// transfer it hands each request to. Stack thread only.
#pragma once
#include "fieldbus/outbound_transfer.h"
#include "fieldbus/request_queue.h"
