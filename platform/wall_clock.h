// The computer's calendar clock (seconds since 1970, UTC), for time stamps
// that users see: the report's date line and the CSV header. The program's
// millisecond tick count for time-outs is in platform/clock.h.
#pragma once
#include <cstdint>

namespace platform {

int64_t wallClockSeconds();

} // namespace platform
