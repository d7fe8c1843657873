/*
 * Implements the ring with one sequence number per slot, which tells whether the slot is free for
 * position p (value p), holds the written line of p (p + 1), or still holds the previous lap's
 * line. Producers claim a position by moving the tail forward with a compare-exchange, copy the
 * line into the slot, then publish it by storing p + 1. The single consumer reads only slots whose
 * sequence is p + 1, and pop hands each one back by storing p + capacity, the slot's next
 * position.
 */
#include "context/line_ring.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Orvo {

LineRing::LineRing(size_t capacity) : _mask(capacity - 1) {
  // Masking needs a power of two: 1024 & 1023 is 0 and passes, while 1000 & 999 is 992 and throws.
  if (capacity == 0 || (capacity & (capacity - 1)) != 0) {
    throw std::invalid_argument("LineRing: the capacity must be a power of two, got " + std::to_string(capacity));
  }
  _sequences.reset(new std::atomic<uint64_t>[capacity]);
  for (size_t i = 0; i < capacity; ++i) {
    _sequences[i].store(i, std::memory_order_relaxed);
  }
  _texts.reset(new Text[capacity]);
}

void LineRing::prefault() noexcept { std::memset(_texts.get(), 0, sizeof(Text) * (_mask + 1)); }

bool LineRing::push(const char* text, size_t size, int level, size_t room) noexcept {
  uint64_t position = _tail.load(std::memory_order_relaxed);
  for (;;) {
    const uint64_t sequence = _sequences[position & _mask].load(std::memory_order_acquire);
    // The difference is read as signed. Zero means the slot is free for this position; negative
    // means the consumer has not popped the previous lap yet; positive means another producer
    // claimed it first, so the tail is read again.
    const int64_t lag = static_cast<int64_t>(sequence - position);
    if (lag == 0) {
      // Counts claimed positions, written or not, against `room`. With room 768 and head 0, the
      // push at position 768 is refused.
      if (static_cast<int64_t>(position - _head.load(std::memory_order_acquire)) >= static_cast<int64_t>(room)) {
        return false;  // the lines not yet popped fill the room this line may use
      }
      if (_tail.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
        break;
      }
    } else if (lag < 0) {
      return false;  // the slot still holds the line of the previous lap
    } else {
      position = _tail.load(std::memory_order_relaxed);
    }
  }
  Text& slot = _texts[position & _mask];
  // A longer line is cut to slot_bytes without notice.
  size = std::min(size, slot_bytes);
  std::memcpy(slot.bytes, text, size);
  slot.size = static_cast<uint32_t>(size);
  slot.level = level;
  _sequences[position & _mask].store(position + 1, std::memory_order_release);
  return true;
}

bool LineRing::peek(size_t offset, Line& line) const noexcept {
  const uint64_t position = _head.load(std::memory_order_relaxed) + offset;
  if (_sequences[position & _mask].load(std::memory_order_acquire) != position + 1) {
    return false;
  }
  const Text& slot = _texts[position & _mask];
  line.text = slot.bytes;
  line.size = slot.size;
  line.level = slot.level;
  return true;
}

void LineRing::pop(size_t count) noexcept {
  uint64_t head = _head.load(std::memory_order_relaxed);
  for (size_t i = 0; i < count; ++i, ++head) {
    // Stores the position one lap on, which makes the slot free for the push that wraps onto it.
    _sequences[head & _mask].store(head + _mask + 1, std::memory_order_release);
  }
  _head.store(head, std::memory_order_release);
}

}  // namespace Orvo
