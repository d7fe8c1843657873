#pragma once
// A ROS callback queue that runs each callback at once, in the thread that
// adds it: roscpp adds a subscription's callback in the thread that received
// the message (its network thread, or a publisher's thread in this process).
// For subscriptions whose callback only hands the message on; the
// subscription must allow concurrent callbacks, as two threads may receive at
// once.

#include <cstdint>

#include <ros/callback_queue_interface.h>

namespace Orvo {

class ImmediateCallbackQueue : public ros::CallbackQueueInterface {
public:
  // roscpp, in the receiving thread: runs `callback`.
  void addCallback(const ros::CallbackInterfacePtr& callback, uint64_t /*owner_id*/) override {
    if (callback->ready()) {
      callback->call();
    }
  }
  // Nothing waits here: every callback ran when it was added.
  void removeByID(uint64_t /*owner_id*/) override {}
};

}  // namespace Orvo
