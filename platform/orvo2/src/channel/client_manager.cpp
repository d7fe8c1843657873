/*
 * Drives the client end of a shared-memory device channel. The constructor checks the device list
 * and claims the channel. attach() maps the server's segment, checks its header and pairs each
 * local device with a table entry. recv() and send() then copy records between the devices and the
 * rx and tx slots through seqlocks. While detached, recv() retries attach() every
 * kLivenessCheckCycles calls; while attached, it watches the header's state, rx_frame and
 * heartbeat to notice a server that is gone.
 */
#include "orvo2/channel/client_manager.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <set>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "orvo2/channel/shm_channel_layout.h"
#include "orvo2/context/context.h"
#include "orvo2/context/journal.h"
#include "client_claim.h"
#include "shm_channel.h"
#include "shm_seqlock.h"

namespace Orvo {

namespace {

// Keys for first_refusal. attach() resets to NoRefusal on success, so the next refusal of any kind
// is logged.
enum RefusalReason : int { NoRefusal = 0, NotTrusted, BadSegment, MissingDevice, DuplicateDevice, SizeMismatch };

// A device's server index before it is paired with a table entry.
constexpr std::uint32_t kUnpaired = ~std::uint32_t{0};

}  // namespace

ClientManager::ClientManager(std::vector<std::shared_ptr<Hal::DeviceRt>> devices, std::string transport,
                             std::string name)
    : _devices(std::move(devices)), _name(std::move(name)) {
  shm::check_transport("ClientManager", transport);
  _segment_name = shm::segment_name("ClientManager", _name);
  // Starts at 1 so the staging buffer is never empty, and ends as the largest rx or tx size of any
  // device. For example, rx 48/tx 16 and rx 8/tx 64 give 64, so recv() can stage any device's rx
  // record.
  std::size_t largest = 1;
  for (std::size_t i = 0; i < _devices.size(); ++i) {
    if (!_devices[i]) {
      throw std::runtime_error(fmt::format("ClientManager: channel '{}': device {} of the list is null", _name, i));
    }
    largest = std::max<std::size_t>(
        largest, static_cast<std::size_t>(std::max(_devices[i]->get_rx_size(), _devices[i]->get_tx_size())));
  }
  // Name and type together identify a table entry. Two equal devices would both pair with one
  // entry's slots, so the repeat is refused before anything is mapped.
  std::set<std::pair<std::string, std::string>> keys;
  for (const auto& device : _devices) {
    if (!keys.emplace(device->get_name(), device->get_type()).second) {
      throw std::runtime_error(fmt::format("ClientManager: channel '{}': device '{}' of type '{}' is listed twice",
                                           _name, device->get_name(), device->get_type()));
    }
  }
  _server_index.assign(_devices.size(), 0);
  _rx_slots.assign(_devices.size(), nullptr);
  _tx_slots.assign(_devices.size(), nullptr);
  _staging.assign(largest, 0);
  // Claimed last, after the checks on the arguments; segment_name has already accepted _name.
  // Throws when another client holds the channel.
  _claim = std::make_unique<shm::ClientClaim>(_name);
}

ClientManager::~ClientManager() { detach(); }

// True only when `reason` differs from the last refusal logged or the generation has changed. For
// example, MissingDevice logged at generation 5 stays quiet on every retry against generation 5
// and is logged again for generation 6.
bool ClientManager::first_refusal(int reason) noexcept {
  if (reason == _refused_reason && _generation == _refused_generation) {
    return false;
  }
  _refused_reason = reason;
  _refused_generation = _generation;
  return true;
}

// Setting _wait_reported keeps report_no_server quiet while the segment is absent afterwards.
void ClientManager::report_server_gone() noexcept {
  _wait_reported = true;
  Context().journal().jhigh().vlog_throttled(_server_gone_lines, Journal::Warning,
                                   "ClientManager: channel '{}': its server (process {}) is gone; waiting for a new one",
                                   _name, _server_pid);
}

// Once per wait: only a successful attach() clears _wait_reported.
void ClientManager::report_no_server() noexcept {
  if (_wait_reported) {
    return;
  }
  _wait_reported = true;
  Context().journal().jhigh().vlog(Journal::Info,
                                   "ClientManager: channel '{}': no server yet; waiting for one to create shared memory '{}'",
                                   _name, _segment_name);
}

// attach() does not clear this flag, so only the first failure is logged.
void ClientManager::report_copy_failure(const Hal::DeviceRt& device, const char* what) noexcept {
  if (_copy_failure_reported) {
    return;
  }
  _copy_failure_reported = true;
  Context().journal().jhigh().vlog(Journal::Error,
                                   "ClientManager: channel '{}': raw copy of device '{}' failed: {}", _name,
                                   device.get_name(), what);
}

// Finds every device in the server's table; records nothing usable unless all
// of them are there once, with the same record sizes. Each entry is read once
// into private memory and checked there, and every slot address comes from
// those copies and is bounded by the mapped size: the server (or anyone else
// who may write the segment) can change the table meanwhile.
bool ClientManager::pair_devices(std::uint32_t count) {
  std::fill(_server_index.begin(), _server_index.end(), kUnpaired);
  const unsigned char* table = _segment.data() + shm::table_offset();
  // Slots follow the table in entry order, each entry's rx slot then its tx slot, sized from the
  // private copies.
  std::size_t offset = shm::slots_offset(count);
  for (std::uint32_t k = 0; k < count; ++k) {
    shm::DeviceEntry entry;
    std::memcpy(&entry, table + k * sizeof(entry), sizeof(entry));
    const char* problem = shm::check_entry(entry);
    const std::size_t rx_offset = offset;
    const std::size_t tx_offset = rx_offset + (problem == nullptr ? shm::slot_size(entry.rx_size) : 0);
    offset = tx_offset + (problem == nullptr ? shm::slot_size(entry.tx_size) : 0);
    // Checked before pair_entry turns offsets into pointers, so no slot lies past the mapping.
    if (problem == nullptr && offset > _segment.size()) {
      problem = "table does not match the segment size";
    }
    if (problem != nullptr) {
      report_bad_segment(problem);
      return false;
    }
    if (!pair_entry(entry, k, rx_offset, tx_offset)) {
      return false;
    }
  }
  // Bytes left after the last slot mean the table disagrees with the segment, so the whole segment
  // is refused.
  if (offset != _segment.size()) {
    report_bad_segment("table does not match the segment size");
    return false;
  }
  return every_device_paired();
}

// Entries naming no local device are skipped. Because the constructor keeps name and type pairs
// unique, at most one device matches an entry, so a second match for a paired device is a
// duplicate entry.
bool ClientManager::pair_entry(const shm::DeviceEntry& entry, std::uint32_t k, std::size_t rx_offset,
                               std::size_t tx_offset) noexcept {
  for (std::size_t j = 0; j < _devices.size(); ++j) {
    const Hal::DeviceRt& device = *_devices[j];
    // check_entry has already found a terminator inside both arrays, so these compare as bounded C
    // strings.
    if (device.get_name() != entry.name || device.get_type() != entry.type) {
      continue;
    }
    if (_server_index[j] != kUnpaired) {
      // A table that contradicts itself: which of the two slots would the server use?
      if (first_refusal(DuplicateDevice)) {
        Context().journal().jhigh().vlog_throttled(_refusal_lines,
            Journal::Error,
            "ClientManager: channel '{}': device '{}' of type '{}' is listed twice by process {}; nothing is exchanged",
            _name, device.get_name(), device.get_type(), _server_pid);
      }
      return false;
    }
    if (static_cast<std::uint32_t>(device.get_rx_size()) != entry.rx_size ||
        static_cast<std::uint32_t>(device.get_tx_size()) != entry.tx_size) {
      if (first_refusal(SizeMismatch)) {
        Context().journal().jhigh().vlog_throttled(_refusal_lines,
            Journal::Error,
            "ClientManager: channel '{}': device '{}' record sizes differ: rx {} bytes here and {} on the server, tx {} bytes here and {} on the server; nothing is exchanged",
            _name, device.get_name(), device.get_rx_size(), entry.rx_size, device.get_tx_size(),
            entry.tx_size);
      }
      return false;
    }
    _server_index[j] = k;
    _rx_slots[j] = reinterpret_cast<shm::SlotHeader*>(_segment.data() + rx_offset);
    _tx_slots[j] = reinterpret_cast<shm::SlotHeader*>(_segment.data() + tx_offset);
  }
  return true;
}

bool ClientManager::every_device_paired() noexcept {
  for (std::size_t j = 0; j < _devices.size(); ++j) {
    if (_server_index[j] == kUnpaired) {
      const Hal::DeviceRt& device = *_devices[j];
      if (first_refusal(MissingDevice)) {
        Context().journal().jhigh().vlog_throttled(_refusal_lines,
            Journal::Error,
            "ClientManager: channel '{}': device '{}' of type '{}' is not served by process {}; nothing is exchanged",
            _name, device.get_name(), device.get_type(), _server_pid);
      }
      return false;
    }
  }
  return true;
}

void ClientManager::report_bad_segment(const char* problem) noexcept {
  if (first_refusal(BadSegment)) {
    Context().journal().jhigh().vlog_throttled(_refusal_lines, Journal::Error, "ClientManager: channel '{}': shared memory '{}' refused: {}",
                                     _name, _segment_name, problem);
  }
}

// Zeroed first, so a refusal logged before the header is read is keyed to generation 0.
bool ClientManager::attach() {
  _generation = 0;
  _server_pid = 0;
  const int error = _segment.open_existing(_segment_name);
  if (error == EPERM || error == EACCES) {
    // Someone else could read the commands or forge the states in it.
    if (first_refusal(NotTrusted)) {
      Context().journal().jhigh().vlog_throttled(_refusal_lines,
          Journal::Error,
          "ClientManager: channel '{}': shared memory '{}' refused: owner uid {}, mode {:04o}; only segments of uid {} without group or other access are used",
          _name, _segment_name, _segment.owner(), _segment.mode(), ::geteuid());
    }
    return false;
  }
  if (error == ENOENT) {
    report_no_server();
    return false;
  }
  if (error != 0) {
    return false;  // a server still creating it
  }
  // One copy of the header: everything below is decided from it.
  const shm::HeaderCopy copy = shm::copy_header(_segment.data(), _segment.size());
  const char* problem = shm::check_header(copy, _segment.size());
  if (problem == nullptr && copy.state != shm::Serving) {
    problem = "the server has closed it";
  }
  _generation = copy.generation;
  _server_pid = copy.server_pid;
  if (problem != nullptr) {
    // Quiet while a server is still writing its segment (the magic comes
    // last) or has closed it; anything else is reported once.
    const bool transient = _segment.size() < sizeof(shm::ChannelHeader) || copy.magic == 0 ||
                           (copy.magic == shm::kChannelMagic && copy.state != shm::Serving);
    if (!transient) {
      report_bad_segment(problem);
    }
    _segment.unmap();
    return false;
  }
  // Nobody holding the server lock means the server ended without closing the segment. The segment
  // is dropped quietly and retried later.
  if (!_segment.locked_elsewhere(shm::kServerLock) || !pair_devices(copy.device_count)) {
    _segment.unmap();
    return false;
  }
  _header = shm::header_of(_segment.data());
  // Zero, so a nonzero rx_frame already in the segment is read on the first recv().
  _last_rx_frame = 0;
  _last_heartbeat = _header->heartbeat.load(std::memory_order_relaxed);
  _idle_cycles = 0;
  // Clearing these lets the next refusal or wait be logged again.
  _refused_reason = NoRefusal;
  _refused_generation = 0;
  _wait_reported = false;
  return true;
}

void ClientManager::detach() {
  _header = nullptr;
  _segment.unmap();
}

// A segment cut shorter than the mapping raises SIGBUS wherever the cut-off
// part is touched: it is dropped unread and attached afresh later, like any
// other segment.
bool ClientManager::segment_intact() noexcept {
  if (_segment.intact()) {
    return true;
  }
  _header = nullptr;
  _segment.unmap();
  return false;
}

// True while attached to a serving segment whose server lock another process holds. Otherwise it
// detaches and returns what attach() finds. Unlike recv(), it always makes the lock system call.
bool ClientManager::check_server_alive() {
  if (_header != nullptr && segment_intact()) {
    if (_header->state.load(std::memory_order_acquire) == shm::Serving) {
      if (_segment.locked_elsewhere(shm::kServerLock)) {
        return true;
      }
      report_server_gone();
    }
    detach();
  }
  return attach();
}

bool ClientManager::recv() {
  // While detached, attach() is tried every kLivenessCheckCycles calls, and false is returned even
  // when it succeeds, so records come from the next call.
  if (_header == nullptr) {
    if (++_idle_cycles >= kLivenessCheckCycles) {
      _idle_cycles = 0;
      attach();
    }
    return false;
  }
  if (!segment_intact()) {
    return false;
  }
  if (_header->state.load(std::memory_order_acquire) != shm::Serving) {
    detach();  // closed, or taken over by a new server: look for it now
    attach();
    return false;
  }
  const std::uint64_t frame = _header->rx_frame.load(std::memory_order_acquire);
  if (frame == _last_rx_frame) {
    if (++_idle_cycles >= kLivenessCheckCycles) {
      // A heartbeat that moved proves the server alive without a system call.
      _idle_cycles = 0;
      const std::uint64_t heartbeat = _header->heartbeat.load(std::memory_order_relaxed);
      // The lock check is a system call, made only when the heartbeat has stopped moving.
      if (heartbeat == _last_heartbeat && !_segment.locked_elsewhere(shm::kServerLock)) {
        report_server_gone();
        detach();
      }
      _last_heartbeat = heartbeat;
    }
    return false;
  }
  _idle_cycles = 0;
  bool complete = true;
  // Each rx record is read under its seqlock into _staging and only then copied into the device. A
  // failed read leaves that device untouched for this frame.
  for (std::size_t i = 0; i < _devices.size(); ++i) {
    Hal::DeviceRt& device = *_devices[i];
    const int size = device.get_rx_size();
    std::uint64_t seq = 0;
    if (!shm::seqlock_read(_rx_slots[i], _staging.data(), static_cast<std::size_t>(size), &seq)) {
      complete = false;
      continue;
    }
    const auto report = [this](const Hal::DeviceRt& d, const char* what) { report_copy_failure(d, what); };
    complete &= shm::guarded_copy(device, [&] { device.set_rx_raw(_staging.data(), size); }, report);
  }
  // The frame is marked read only when every device was updated, so a partly failed frame is read
  // again next call.
  if (complete) {
    _last_rx_frame = frame;
  }
  return complete;
}

std::uint64_t ClientManager::server_generation() const { return _header != nullptr ? _header->generation : 0; }

bool ClientManager::send() {
  if (_header == nullptr || !segment_intact() ||
      _header->state.load(std::memory_order_relaxed) != shm::Serving) {
    return false;
  }
  const bool complete = shm::write_slots(_devices, _tx_slots.data(), &Hal::DeviceRt::get_tx_raw,
                                         &Hal::DeviceRt::get_tx_size, [this](const Hal::DeviceRt& d, const char* what) { report_copy_failure(d, what); });
  // A release store after every slot write, so a reader that acquires tx_frame sees this frame's
  // slots. It advances even when a device failed to copy; the return value reports that.
  _header->tx_frame.store(_header->tx_frame.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  return complete;
}

}  // namespace Orvo
