#pragma once
// Decoded commands on their way to the plug-in's thread. The decoding thread
// keeps them in arrival order, each with its cost (what applying it takes),
// at most `capacity`, the oldest dropped beyond that, and none that arrived
// before the last discard (each comes with its arrival number, told by the
// receiving side). The plug-in's thread
// takes them in the same order without ever waiting (a try-lock) and never
// lets go of one: a message it took stays in its slot until the decoding
// thread's next keep releases it, so that the freeing of a message's memory
// never lands in a real-time cycle.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include <orvo_msgs/JointCommand.h>

namespace Orvo {

class CommandQueue {
public:
  using Message = orvo_msgs::JointCommand;

  // Set-up; allocates the slots. Throws std::invalid_argument for no room.
  explicit CommandQueue(size_t capacity);

  // The decoding thread (one at a time): keeps `msg`, which arrived as
  // number `index`, after the others, dropping the oldest when `capacity`
  // wait already; drops `msg` instead when discard_waiting was told of a
  // later arrival. Releases the messages the plug-in's thread has taken,
  // after letting go of the lock that thread tries. Never allocates.
  void keep(const Message::ConstPtr& msg, uint64_t cost, uint64_t index);

  // The decoding thread; lock-free. True when fewer than `capacity` messages
  // wait and their costs add up to at most `cost_ahead`.
  bool has_room(uint64_t cost_ahead) const;

  // The plug-in's thread; never blocks, never allocates, never releases a
  // message. Hands the waiting messages to `apply` (which must not throw),
  // oldest first, while the costs of those handed over stay below `budget`;
  // the rest wait for the next call. Does nothing when the decoding thread
  // holds the queue at this moment: the messages wait for the next call.
  template <typename Apply>
  void take(uint64_t budget, Apply&& apply) {
    std::unique_lock<std::mutex> lock(_slots_mutex, std::try_to_lock);
    for (uint64_t used = 0; lock && used < budget && _taken < _kept; pass_over()) {
      apply(slot(_taken).msg);
      used += slot(_taken).cost;
    }
  }

  // The plug-in's thread, as take: every waiting message is passed over,
  // and so is every message kept later that arrived before number `arrived`.
  // False, passing over nothing, when the decoding thread holds the queue at
  // this moment.
  bool discard_waiting(uint64_t arrived);

private:
  struct Slot {
    Message::ConstPtr msg;
    uint64_t cost = 0;
  };
  Slot& slot(uint64_t index) { return _slots[index % _slots.size()]; }
  // Under _slots_mutex: the oldest waiting message counts as taken.
  void pass_over();

  // Guards the slots and counts below; held by the plug-in's thread while it
  // applies what it takes, by the decoding thread only to move pointers.
  std::mutex _slots_mutex;
  std::vector<Slot> _slots;
  // Messages ever kept, taken (or passed over) and released: released <=
  // taken <= kept, and kept - released <= capacity. Kept and taken, with
  // their costs, are read without the lock by has_room.
  std::atomic<uint64_t> _kept{0};
  std::atomic<uint64_t> _taken{0};
  uint64_t _released = 0;
  // Messages that arrived before this one are not kept.
  uint64_t _first_kept_arrival = 0;
  std::atomic<uint64_t> _kept_cost{0};
  std::atomic<uint64_t> _taken_cost{0};
  // Where keep moves what it releases, to let go of it after the slots' lock.
  std::vector<Message::ConstPtr> _releasing;
};

}  // namespace Orvo
