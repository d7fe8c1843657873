#include "client_claim.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "shm_channel.h"

namespace Orvo {
namespace shm {

namespace {

// The holder's record: its process id, right-aligned in 11 characters, and a
// newline. Every holder writes all of it, over whatever a killed one left.
constexpr int kRecordSize = 12;
// A holder removes the object as it gives the claim up, so a client that
// opened it just before holds a removed object and tries again: at most
// this often.
constexpr int kAttempts = 100;
// How long a refused client waits for a holder that has just taken the
// claim to write its process id.
constexpr std::chrono::milliseconds kHolderIdWait{1000};
constexpr std::chrono::milliseconds kHolderIdPoll{5};

// The process id recorded in the object open on `fd`; 0 when there is none.
long recorded_holder(int fd) {
  char text[kRecordSize + 1] = {};
  if (::pread(fd, text, kRecordSize, 0) != kRecordSize) {
    return 0;
  }
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  return end != text && *end == '\n' && pid > 0 ? pid : 0;
}

// The holder of the claim open on `fd`, for the refusal.
std::string holder_of(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kHolderIdWait;
  for (;;) {
    const long pid = recorded_holder(fd);
    if (pid > 0) {
      return std::to_string(pid);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return "unknown (no process id recorded)";
    }
    std::this_thread::sleep_for(kHolderIdPoll);
  }
}

}  // namespace

ClientClaim::ClientClaim(const std::string& channel) : _name(claim_name(channel)) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (claim(channel)) {
      return;
    }
  }
  throw std::runtime_error(fmt::format(
      "ClientManager: channel '{}': cannot claim it: '{}' was removed under it {} times", channel, _name, kAttempts));
}

bool ClientClaim::claim(const std::string& channel) {
  const int fd = ::shm_open(_name.c_str(), O_RDWR | O_CREAT, 0600);
  struct stat info {};
  int error = fd < 0 ? errno : (::fstat(fd, &info) != 0 ? errno : 0);
  if ((error == 0 && !owned_privately(info)) || (error == EACCES && stat_object(_name, &info))) {
    if (fd >= 0) {
      ::close(fd);
    }
    throw std::runtime_error(fmt::format(
        "ClientManager: channel '{}': claim '{}' refused: owner uid {}, mode {:04o}; only objects of uid {} without group or other access are used: remove it to drive the channel",
        channel, _name, info.st_uid, info.st_mode & 07777, ::geteuid()));
  }
  if (error == 0) {
    error = take_byte_lock(fd, 0);
  }
  if (error == EAGAIN) {
    const std::string holder = holder_of(fd);
    ::close(fd);
    throw std::runtime_error(fmt::format(
        "ClientManager: channel '{}' is already driven by a client in process {} (claim '{}'); one client per channel: refused",
        channel, holder, _name));
  }
  if (error == 0 && ::fstat(fd, &info) != 0) {
    error = errno;
  }
  if (error == 0 && info.st_nlink == 0) {
    ::close(fd);
    return false;
  }
  char record[kRecordSize + 1];
  std::snprintf(record, sizeof(record), "%*d\n", kRecordSize - 1, static_cast<int>(::getpid()));
  if (error == 0) {
    const ssize_t written = ::pwrite(fd, record, kRecordSize, 0);
    error = written == kRecordSize ? 0 : (written < 0 ? errno : EIO);
  }
  if (error != 0) {
    if (fd >= 0) {
      ::close(fd);
    }
    throw std::runtime_error(
        fmt::format("ClientManager: channel '{}': cannot claim it with '{}': {}", channel, _name, std::strerror(error)));
  }
  _fd = fd;
  return true;
}

// Removed while still held: a client that opened the object meanwhile finds
// it removed once it holds it, and takes a new one.
ClientClaim::~ClientClaim() {
  struct stat info {};
  if (::fstat(_fd, &info) == 0 && info.st_nlink > 0) {
    ::shm_unlink(_name.c_str());
  }
  ::close(_fd);
}

}  // namespace shm
}  // namespace Orvo
