#pragma once
// A driver container's notice of the server whose records its devices hold
// (orvo2/devices/device_server.h): the generation, published on
// ServerTopicName(type) whenever it changes.

#include <cstdint>
#include <memory>
#include <string>

#include "orvo2/devices/device_server.h"
#include "orvo2/devices/device_topics.h"

namespace Orvo {
namespace Hal {

class ServerAnnouncer {
public:
  // Set-up; allocates. Advertises ServerTopicName(type); throws TopicBadType
  // when it exists with another record type.
  explicit ServerAnnouncer(const std::string& type)
      : _pub(advertise_record<DeviceServer>(ServerTopicName(type), DeviceServer{}, type)) {}

  // Control cycle, driving thread; never blocks, allocates or throws.
  // Publishes `generation` when it differs from the one last published (0
  // before the first); without a loan, tries again at the next call.
  void announce(std::uint64_t generation) {
    if (generation == _announced) {
      return;
    }
    if (auto notice = _pub->loanMessage()) {
      notice->value().generation = generation;
      _pub->publishLoaned(std::move(notice));
      _announced = generation;
    }
  }

private:
  std::shared_ptr<Publisher<DeviceServer>> _pub;
  std::uint64_t _announced = 0;
};

}  // namespace Hal
}  // namespace Orvo
