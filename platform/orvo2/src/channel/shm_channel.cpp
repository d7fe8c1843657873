/*
 * Helpers shared by the channel's ends: name checks, the ownership test for shared-memory objects,
 * a non-blocking byte lock, header and table validation, and the slot layout. After the header and
 * device table, from slots_offset(count), each entry's rx slot is followed by its tx slot.
 * segment_size and locate_slots walk the layout in that order, as ClientManager::pair_devices
 * does.
 */
#include "shm_channel.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

namespace Orvo {
namespace shm {

namespace {
constexpr std::size_t kMaxChannelName = 200;

// The permission bits that let group or other at an object.
constexpr mode_t kSharedBits = S_IRWXG | S_IRWXO;

bool terminated(const char* text, std::size_t capacity) {
  return std::memchr(text, '\0', capacity) != nullptr;
}
}  // namespace

std::string segment_name(const std::string& who, const std::string& channel) {
  // For example, 'arm' gives '/orvo2_arm'. The length limit keeps both derived names inside
  // stat_object's 512-byte path.
  if (channel.empty() || channel.size() > kMaxChannelName || channel.find('/') != std::string::npos) {
    throw std::runtime_error(fmt::format("{}: invalid channel name '{}' (1 to {} characters, no '/')", who, channel,
                                         kMaxChannelName));
  }
  return "/orvo2_" + channel;
}

// Takes a channel name that segment_name has already accepted.
std::string claim_name(const std::string& channel) { return "/orvo2-client_" + channel; }

bool owned_privately(const struct stat& info) {
  return info.st_uid == ::geteuid() && (info.st_mode & kSharedBits) == 0;
}

// A stack buffer: no allocation.
bool stat_object(const std::string& name, struct stat* info) {
  char path[512];
  // The object's name, with its leading '/', is appended to /dev/shm. False when that path would
  // be truncated or stat fails.
  return std::snprintf(path, sizeof(path), "/dev/shm%s", name.c_str()) < static_cast<int>(sizeof(path)) &&
         ::stat(path, info) == 0;
}

struct flock byte_lock_range(int byte) {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = byte;
  range.l_len = 1;
  return range;
}

int take_byte_lock(int fd, int byte) noexcept {
  struct flock range = byte_lock_range(byte);
  // Never waits. The lock belongs to the open file description and ends when it is closed.
  if (::fcntl(fd, F_OFD_SETLK, &range) == 0) {
    return 0;
  }
  // A conflicting lock may fail with EACCES or EAGAIN; both become EAGAIN, the one value callers
  // test.
  return errno == EACCES ? EAGAIN : errno;
}

void check_transport(const std::string& who, const std::string& transport) {
  if (transport != "shm") {
    throw std::runtime_error(fmt::format("{}: unsupported transport '{}' (only \"shm\" exists)", who, transport));
  }
}

std::size_t segment_size(const DeviceEntry* table, std::uint32_t count) {
  std::size_t size = slots_offset(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    size += slot_size(table[i].rx_size) + slot_size(table[i].tx_size);
  }
  return size;
}

HeaderCopy copy_header(const unsigned char* data, std::size_t size) {
  HeaderCopy copy;
  // The default copy is returned; check_header refuses it by size.
  if (size < sizeof(ChannelHeader)) {
    return copy;
  }
  const auto* header = reinterpret_cast<const ChannelHeader*>(data);
  // Each field is copied once into private memory, so later checks see fixed values.
  const auto read = [](auto& field, const auto& shared) { std::memcpy(&field, &shared, sizeof(field)); };
  read(copy.magic, header->magic);
  read(copy.segment_size, header->segment_size);
  read(copy.generation, header->generation);
  read(copy.layout_version, header->layout_version);
  read(copy.device_count, header->device_count);
  read(copy.server_pid, header->server_pid);
  copy.state = header->state.load(std::memory_order_acquire);
  return copy;
}

const char* check_header(const HeaderCopy& header, std::size_t size) {
  if (size < sizeof(ChannelHeader)) {
    return "too small for a header";
  }
  if (header.magic != kChannelMagic) {
    return "not a device channel (bad magic)";
  }
  if (header.layout_version != kLayoutVersion) {
    return "other layout version";
  }
  if (header.state == Initialising) {
    return "server still initialising";
  }
  // The stated size must equal the mapped size exactly, and the slots must start inside it.
  if (header.device_count > kMaxDevices || slots_offset(header.device_count) > size || header.segment_size != size) {
    return "inconsistent device count or size";
  }
  return nullptr;
}

const char* check_entry(const DeviceEntry& entry) {
  // Terminators keep name comparisons inside the arrays; record sizes must lie in
  // 1..kMaxRecordSize.
  if (!terminated(entry.name, kDeviceNameSize) || !terminated(entry.type, kDeviceTypeSize) || entry.rx_size == 0 ||
      entry.rx_size > kMaxRecordSize || entry.tx_size == 0 || entry.tx_size > kMaxRecordSize) {
    return "corrupt device table";
  }
  return nullptr;
}

// Reads count and sizes directly from the segment; rx and tx each need room for device_count
// pointers.
void locate_slots(unsigned char* data, SlotHeader** rx, SlotHeader** tx) {
  const ChannelHeader* header = header_of(data);
  const DeviceEntry* table = table_of(data);
  std::size_t offset = slots_offset(header->device_count);
  for (std::uint32_t i = 0; i < header->device_count; ++i) {
    rx[i] = reinterpret_cast<SlotHeader*>(data + offset);
    offset += slot_size(table[i].rx_size);
    tx[i] = reinterpret_cast<SlotHeader*>(data + offset);
    offset += slot_size(table[i].tx_size);
  }
}

}  // namespace shm
}  // namespace Orvo
