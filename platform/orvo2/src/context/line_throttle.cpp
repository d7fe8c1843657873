#include "orvo2/context/line_throttle.h"

#include "framework/primitives/monotonic_clock.h"

namespace Orvo {

bool LineThrottle::admit(uint64_t& held_back) noexcept { return admit(monotonic_now_ns(), held_back); }

bool LineThrottle::admit(int64_t now_ns, uint64_t& held_back) noexcept {
  int64_t last = _last_ns.load(std::memory_order_relaxed);
  // Of the threads that find the interval over, one takes the line; the
  // others count as held back, as do those within the interval.
  if ((last != never && now_ns - last < _interval_ns) ||
      !_last_ns.compare_exchange_strong(last, now_ns, std::memory_order_relaxed)) {
    _held_back.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  held_back = _held_back.exchange(0, std::memory_order_relaxed);
  return true;
}

}  // namespace Orvo
