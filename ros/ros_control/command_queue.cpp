/*
 * Keeps the queue as a ring: a slot is a running count modulo capacity, and the counts only grow.
 */
#include "command_queue.h"

#include <stdexcept>

namespace Orvo {

CommandQueue::CommandQueue(size_t capacity) : _slots(capacity) {
  if (capacity == 0) {
    throw std::invalid_argument("a command queue needs room for one message at least");
  }
  // What one keep may release: every slot taken, and the oldest one dropped.
  _releasing.reserve(capacity + 1);
}

void CommandQueue::keep(const Message::ConstPtr& msg, uint64_t cost, uint64_t index) {
  {
    std::lock_guard<std::mutex> slots(_slots_mutex);
    // Moves every taken message into _releasing; the clear after the lock frees them.
    while (_released < _taken) {
      _releasing.push_back(std::move(slot(_released++).msg));
    }
    // Arrivals before the last discard are dropped.
    if (index >= _first_kept_arrival) {
      // When the queue is full, the oldest message counts as taken and is released. Everything
      // taken before it was released above, hence _released = _taken.
      if (_kept - _taken == _slots.size()) {
        _releasing.push_back(std::move(slot(_taken).msg));
        pass_over();
        _released = _taken;
      }
      slot(_kept) = Slot{msg, cost};
      _kept_cost += cost;
      ++_kept;
    }
  }
  _releasing.clear();
}

bool CommandQueue::has_room(uint64_t cost_ahead) const {
  // Taken first: what is taken was kept before, so neither difference wraps.
  const uint64_t taken = _taken.load();
  const uint64_t taken_cost = _taken_cost.load();
  return _kept.load() - taken < _slots.size() && _kept_cost.load() - taken_cost <= cost_ahead;
}

bool CommandQueue::discard_waiting(uint64_t arrived) {
  // A try-lock, so the plug-in's thread never waits on keep.
  std::unique_lock<std::mutex> lock(_slots_mutex, std::try_to_lock);
  if (!lock) {
    return false;
  }
  while (_taken < _kept) {
    pass_over();
  }
  _first_kept_arrival = arrived;
  return true;
}

void CommandQueue::pass_over() {
  _taken_cost += slot(_taken).cost;
  ++_taken;
}

}  // namespace Orvo
