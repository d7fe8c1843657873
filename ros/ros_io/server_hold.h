#pragma once
// Whether the bridge may publish the records of one device type's sensors:
// the joint master's rule for joint_states, applied to the sensor topics.
// Nothing goes out while the type's records come from no server, and after
// the server changed nothing goes out under the stamp the clock stood at
// then: one simulator's records never appear under another's stamps.

#include <cstdint>

#include <ros/time.h>

#include "orvo2/devices/device_server.h"

namespace Orvo {

class ServerHold {
public:
  // Bridge thread, at each notice on the type's ServerTopicName; never
  // allocates. A new generation holds the records back: none while it is 0
  // (no server), and none under the next cycle's stamp otherwise.
  void on_notice(const Hal::DeviceServer& notice);

  // Bridge thread, once per cycle after the cycle's notices; never
  // allocates. Whether records sensed in this cycle may go out under
  // `stamp`. Before any notice (a type without a server), they may.
  bool admits(const ros::Time& stamp);

private:
  std::uint64_t _generation = 0;
  bool _serving = true;
  // Set at a notice: the first cycle after it takes its stamp as the stale one.
  bool _stale_pending = false;
  bool _stamp_must_move = false;
  ros::Time _stale_stamp;
};

}  // namespace Orvo
