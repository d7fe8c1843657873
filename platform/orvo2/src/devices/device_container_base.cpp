/*
 * Steps every held device through one phase of the cycle (sense, run or move) in the order the
 * devices were added. An exception from a device turns into a failed step and at most one journal
 * error for that device. addDevice appends to _devices and _reported together, so report_exception
 * can index _reported by a device's position.
 */
#include "orvo2/devices/device_container_base.h"

#include <map>
#include <set>
#include <stdexcept>

#include "orvo2/devices/receive_time.h"
#include "framework/primitives/prefetch.h"
#include "orvo2/context/context.h"
#include "orvo2/context/journal.h"

namespace Orvo {
namespace Hal {
namespace {

// The devices of a cycle are cold again by the next one: each one's first
// lines are fetched this many devices ahead of its step.
constexpr size_t kPrefetchAhead = 4;
constexpr size_t kPrefetchBytes = 256;

}  // namespace

DeviceContainerBase::~DeviceContainerBase() = default;

bool DeviceContainerBase::sense_all() { return step_all(Step::Sense); }
bool DeviceContainerBase::run_all() { return step_all(Step::Run); }
bool DeviceContainerBase::move_all() {
  // Lives until step_all returns, so it spans the move of every device.
  const ReceiveTimePass stamps;
  return step_all(Step::Move);
}

bool DeviceContainerBase::step_all(Step step) {
  bool all_ok = true;
  const size_t count = _devices.size();
  for (size_t i = 0; i < count; ++i) {
    // Fetches the first 256 bytes of the device object four places ahead; the last four devices
    // fetch nothing.
    if (i + kPrefetchAhead < count) {
      prefetch_lines(_devices[i + kPrefetchAhead].get(), kPrefetchBytes);
    }
    Device& device = *_devices[i];
    // Stays false when the step throws, so a throwing device fails the pass. The loop still goes
    // on to the next device.
    bool ok = false;
    try {
      switch (step) {
        case Step::Sense: ok = device.sense(); break;
        case Step::Run: ok = device.run(); break;
        case Step::Move: ok = device.move(); break;
      }
    } catch (const std::exception& e) {
      report_exception(i, step, e.what());
    } catch (...) {
      report_exception(i, step, "unknown exception");
    }
    // The step has already run, so every device is stepped even after an earlier one failed.
    all_ok = all_ok && ok;
  }
  return all_ok;
}

void DeviceContainerBase::report_exception(size_t index, Step step, const char* what) {
  // Only a device's first exception, in any step, is logged; later ones still fail their step
  // silently.
  if (_reported[index] != 0) {
    return;
  }
  _reported[index] = 1;
  const Device& device = *_devices[index];
  const char* step_name = step == Step::Sense ? "sense" : step == Step::Run ? "run" : "move";
  Context().journal().jhigh().vlog(
      Journal::Error, "device '{}' of type '{}' (id {}) threw in {}: {} \n", device.get_name(),
      device.get_type(), device.get_id(), step_name, what);
}

bool DeviceContainerBase::addDevice(std::shared_ptr<Device> device) {
  if (!device) {
    return false;
  }
  _devices.push_back(std::move(device));
  _reported.push_back(0);
  return true;
}

// Names and ids are checked for uniqueness separately. The id error names both devices that share
// the id, taking the first one's name from the map.
void DeviceContainerBase::throwIfDuplicates(std::vector<DeviceInfo> infos) {
  std::set<std::string> names;
  std::map<int, std::string> ids;
  for (const DeviceInfo& info : infos) {
    if (!names.insert(info.name).second) {
      throw std::runtime_error("duplicate device name '" + info.name + "' (type '" + info.type +
                               "') in the device list");
    }
    const auto id = ids.emplace(info.id, info.name);
    if (!id.second) {
      throw std::runtime_error("duplicate device id " + std::to_string(info.id) + " ('" +
                               id.first->second + "' and '" + info.name + "', type '" +
                               info.type + "') in the device list");
    }
  }
}

}  // namespace Hal
}  // namespace Orvo
