#include "server_hold.h"

namespace Orvo {

void ServerHold::on_notice(const Hal::DeviceServer& notice) {
  if (notice.generation == _generation) {
    return;
  }
  _generation = notice.generation;
  _serving = notice.generation != 0;
  _stale_pending = true;
  _stamp_must_move = true;
}

bool ServerHold::admits(const ros::Time& stamp) {
  if (_stale_pending) {
    _stale_pending = false;
    _stale_stamp = stamp;
  }
  if (!_serving) {
    return false;
  }
  if (_stamp_must_move) {
    if (stamp == _stale_stamp) {
      return false;  // the clock still stands where it stood for the previous server
    }
    _stamp_must_move = false;
  }
  return true;
}

}  // namespace Orvo
