#pragma once
// Messages waiting, undecoded, for the decoding thread: the receiving
// threads push them as they come, at most `capacity`, the oldest dropped
// beyond that, so that the surplus of a flood costs no decoding. The
// decoding thread pops them in arrival order, each with its arrival number
// (0 for the first message pushed, and so on).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "raw_subscription_helper.h"

namespace Orvo {

class RawMessageQueue {
public:
  using Ptr = boost::shared_ptr<const RawMessage>;

  // Set-up; allocates the slots. Throws std::invalid_argument for no room.
  explicit RawMessageQueue(size_t capacity);

  // Any receiving thread: appends `message`, dropping the oldest when
  // `capacity` wait already. Never allocates; the dropped one is let go of
  // after the lock.
  void push(Ptr message);

  // The decoding thread: the oldest waiting message and its arrival number
  // in `index`, after waiting up to `timeout` for one; null when none came or
  // once stopped.
  Ptr pop(std::chrono::nanoseconds timeout, uint64_t& index);

  // Any thread, real-time ones included; lock-free, never blocks: the
  // number of messages pushed so far, that is the arrival number of the next.
  uint64_t pushed() const { return _pushed.load(); }

  // Any thread: every pop from now on returns null at once.
  void stop();

private:
  std::mutex _mutex;
  std::condition_variable _arrived;
  std::vector<Ptr> _slots;
  // Messages ever pushed and popped (or dropped): popped <= pushed <= popped + capacity.
  std::atomic<uint64_t> _pushed{0};
  uint64_t _popped = 0;
  bool _stopped = false;
};

}  // namespace Orvo
