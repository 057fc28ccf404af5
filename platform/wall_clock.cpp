/*
 * Reads the calendar clock through std::time and widens its count to 64 bits.
 */
#include "platform/wall_clock.h"

#include <ctime>

namespace platform {

int64_t wallClockSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

} // namespace platform
