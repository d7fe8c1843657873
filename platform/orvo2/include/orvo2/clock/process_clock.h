#pragma once
// The clock the device layer stamps commands and times deadlines with: the
// simulated clock once this process uses simulated time (its real-time
// reading while simulated time is switched off again), otherwise the
// monotonic clock.

#include <cstdint>

#include "framework/primitives/monotonic_clock.h"
#include "orvo2/clock/simulated_clock.h"

namespace Orvo {
namespace chrono {

// Any thread; lock-free, never allocates. Nanoseconds since the clock's epoch.
inline int64_t process_clock_now_ns() {
  if (simulated_clock::uses_sim_time()) {
    return simulated_clock::now().time_since_epoch().count();
  }
  return monotonic_now_ns();
}

}  // namespace chrono
}  // namespace Orvo
