#pragma once
// The clock of the command expiry deadlines: the one commands are stamped
// with (orvo2/clock/process_clock.h).

#include <cstdint>

#include "orvo2/clock/process_clock.h"

namespace Orvo {
namespace Hal {

// Any thread; lock-free, never allocates. Nanoseconds since the clock's epoch.
inline int64_t deadline_clock_now() { return chrono::process_clock_now_ns(); }

}  // namespace Hal
}  // namespace Orvo
