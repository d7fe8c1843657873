#pragma once
// Holds back a kind of journal line that outside input (a ROS peer, another
// process) can trigger at will: at most one line per interval (one second by
// default) gets through, and that line is told how many of its kind were held
// back since the previous one, so that it can say what it stands for. One
// throttle per kind of line. Lock-free, never allocates: real-time threads
// use it as well as ROS's callback threads, several at once.

#include <atomic>
#include <cstdint>

namespace Orvo {

class LineThrottle {
public:
  static constexpr int64_t one_second_ns = 1000000000;

  // Set-up. `interval_ns`: the least time between two lines that get through.
  explicit LineThrottle(int64_t interval_ns = one_second_ns) noexcept : _interval_ns(interval_ns) {}
  LineThrottle(const LineThrottle&) = delete;
  LineThrottle& operator=(const LineThrottle&) = delete;

  // Any thread, real-time ones included; lock-free, never blocks or
  // allocates. True when the line is to be written now, `held_back` then
  // being the number of lines of this kind refused since the last one that
  // got through; false (the line counted as held back) otherwise. The first
  // line always gets through.
  bool admit(uint64_t& held_back) noexcept;
  // As admit(), at `now_ns` on the monotonic clock (the time of the call for
  // the form above).
  bool admit(int64_t now_ns, uint64_t& held_back) noexcept;

private:
  static constexpr int64_t never = INT64_MIN;
  const int64_t _interval_ns;
  std::atomic<int64_t> _last_ns{never};
  std::atomic<uint64_t> _held_back{0};
};

}  // namespace Orvo
