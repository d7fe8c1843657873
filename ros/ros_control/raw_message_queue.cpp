/*
 * Keeps the queue as a ring: a message's slot is its arrival number modulo capacity.
 */
#include "raw_message_queue.h"

#include <stdexcept>
#include <utility>

namespace Orvo {

RawMessageQueue::RawMessageQueue(size_t capacity) : _slots(capacity) {
  if (capacity == 0) {
    throw std::invalid_argument("a raw message queue needs room for one message at least");
  }
}

void RawMessageQueue::push(Ptr message) {
  // Kept outside the lock, so the dropped message is freed after the lock is released.
  Ptr oldest;  // let go of after the lock
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // When the queue is full, the oldest message counts as popped; its number is never handed out.
    if (_pushed - _popped == _slots.size()) {
      oldest = std::move(_slots[_popped++ % _slots.size()]);
    }
    _slots[_pushed % _slots.size()] = std::move(message);
    ++_pushed;
  }
  _arrived.notify_one();
}

RawMessageQueue::Ptr RawMessageQueue::pop(std::chrono::nanoseconds timeout, uint64_t& index) {
  std::unique_lock<std::mutex> lock(_mutex);
  // The predicate covers spurious wakeups. Once stopped, pop returns null even when messages wait.
  _arrived.wait_for(lock, timeout, [this] { return _stopped || _pushed != _popped; });
  if (_stopped || _pushed == _popped) {
    return {};
  }
  index = _popped++;
  // Moving the message out empties the slot, so the queue no longer holds it.
  return std::move(_slots[index % _slots.size()]);
}

void RawMessageQueue::stop() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _stopped = true;
  }
  _arrived.notify_all();
}

}  // namespace Orvo
