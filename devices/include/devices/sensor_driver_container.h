#pragma once
// Driver-side container of simulated sensors: exchanges the records of all
// its devices with the simulator over the device channel named after the
// device type (transport "shm").
//
// sense_all(): until the simulator is alive, checks it once per cycle and
// returns false (also in the cycle in which the check succeeds); then
// receives every device's rx record and lets each driver publish it, false
// when nothing new arrived. move_all(): every driver takes its newest tx
// record, then all are sent; always true, also before the simulator is up.
// The server whose records the drivers hold is published on
// ServerTopicName(<device type>) (orvo2/devices/device_server.h): its
// generation after its first records, 0 once it is gone.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/server_announcer.h"
#include "framework/typed/device_container.h"
#include "orvo2/channel/client_manager.h"

namespace Orvo {
namespace Hal {

template <typename Driver>
class SensorDriverContainer : public DeviceContainer<Driver> {
public:
  // Set-up; allocates. Throws what the devices or the client manager throw.
  SensorDriverContainer(std::vector<DeviceInfo> infos, const std::string& channel)
      : DeviceContainer<Driver>(std::move(infos)), _server(channel) {
    std::vector<std::shared_ptr<DeviceRt>> devices(this->get_device_vector().begin(),
                                                   this->get_device_vector().end());
    _client_manager = std::make_unique<ClientManager>(std::move(devices), "shm", channel);
  }

  // Control cycle, driving thread; never blocks, allocates or throws.
  bool sense_all() override {
    if (!_server_alive) {
      _server_alive = _client_manager->check_server_alive();
      return false;
    }
    if (!_client_manager->recv()) {
      if (_client_manager->server_generation() != _held_generation) {
        _server.announce(0);  // the drivers still hold a server's records that is gone
      }
      return false;
    }
    _held_generation = _client_manager->server_generation();
    const bool sensed = DeviceContainerBase::sense_all();
    // After the drivers' rx: whoever sees the notice has the new records queued.
    _server.announce(_held_generation);
    return sensed;
  }

  // Control cycle, driving thread; never blocks, allocates or throws.
  bool move_all() override {
    DeviceContainerBase::move_all();
    _client_manager->send();
    return true;
  }

private:
  bool _server_alive = false;
  // The server whose records the drivers hold; 0 before the first receive.
  std::uint64_t _held_generation = 0;
  ServerAnnouncer _server;
  std::unique_ptr<ClientManager> _client_manager;
};

}  // namespace Hal
}  // namespace Orvo
