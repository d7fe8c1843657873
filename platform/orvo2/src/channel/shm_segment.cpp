/*
 * Maps a POSIX shared memory object into this process and keeps its address, size and descriptor
 * until unmap() or destruction. create_exclusive() makes an object that must not exist yet, limits
 * it to its owner, takes a byte lock on it, reserves its pages and maps it; open_existing() maps
 * an object another process made, after checking its owner and mode. Each failing step returns an
 * errno value and leaves nothing mapped. locked_elsewhere() and intact() then query the descriptor
 * that the mapping keeps open.
 */
#include "orvo2/channel/shm_segment.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shm_channel.h"

namespace Orvo {
namespace shm {

ShmSegment::~ShmSegment() { unmap(); }

// On success the segment takes `fd` over and closes it in unmap(); on failure `fd` is closed here,
// so callers never close it themselves. errno is saved first because close() may overwrite it.
int ShmSegment::map_fd(int fd, std::size_t size) {
  void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  _data = static_cast<unsigned char*>(address);
  _size = size;
  _fd = fd;
  return 0;
}

int ShmSegment::create_exclusive(const std::string& name, std::size_t size, int lock_byte) {
  unmap();
  // O_EXCL makes this fail with EEXIST when the name exists already, so an object made by another
  // process is never taken over here.
  const int fd = ::shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  if (fd < 0) {
    return errno;
  }
  // The umask may have taken bits away; it never adds any. The pages are
  // reserved now: an object only sized would raise SIGBUS at its first write
  // when the file system is full.
  int error = ::fchmod(fd, 0600) != 0 ? errno : take_byte_lock(fd, lock_byte);
  if (error == 0) {
    // posix_fallocate returns its error number instead of setting errno, so it goes straight into
    // `error`; an object that fails any set-up step is unlinked again so its name is left free.
    error = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
  }
  if (error != 0) {
    ::close(fd);
    ::shm_unlink(name.c_str());
    return error;
  }
  error = map_fd(fd, size);
  if (error != 0) {
    ::shm_unlink(name.c_str());
  }
  return error;
}

// The owner of an object this user cannot open.
void ShmSegment::look_up_owner(const std::string& name) {
  struct stat info {};
  if (stat_object(name, &info)) {
    _owner = info.st_uid;
    _mode = info.st_mode & 07777;
  }
}

// _owner and _mode are reset first and then filled from fstat even when the check fails with
// EPERM, so a caller can report who owns the object; on EACCES they come from the object's file
// when it can be found. A size of zero gives ENODATA.
int ShmSegment::open_existing(const std::string& name) {
  unmap();
  _owner = static_cast<uid_t>(-1);
  _mode = 0;
  const int fd = ::shm_open(name.c_str(), O_RDWR, 0);
  if (fd < 0) {
    const int error = errno;
    if (error == EACCES) {
      look_up_owner(name);
    }
    return error;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  _owner = info.st_uid;
  _mode = info.st_mode & 07777;
  if (!owned_privately(info)) {
    ::close(fd);
    return EPERM;
  }
  if (info.st_size <= 0) {
    ::close(fd);
    return ENODATA;
  }
  // The mapping covers the size seen now; intact() later compares the live size against it.
  return map_fd(fd, static_cast<std::size_t>(info.st_size));
}

void ShmSegment::unmap() {
  if (_data != nullptr) {
    ::munmap(_data, _size);
    ::close(_fd);
    _data = nullptr;
    _size = 0;
    _fd = -1;
  }
}

bool ShmSegment::locked_elsewhere(int byte) const noexcept {
  struct flock range = byte_lock_range(byte);
  // Locks of this same open file description never conflict with the query, so a lock that is
  // reported belongs to another description; no descriptor or a failed fcntl gives false.
  return _fd >= 0 && ::fcntl(_fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

bool ShmSegment::intact() const noexcept {
  struct stat info {};
  // False once the object has been truncated below the mapped size, since touching pages past its
  // end raises SIGBUS, and false when nothing is mapped.
  return _fd >= 0 && ::fstat(_fd, &info) == 0 && static_cast<std::size_t>(info.st_size) >= _size;
}

void ShmSegment::unlink(const std::string& name) { ::shm_unlink(name.c_str()); }

}  // namespace shm
}  // namespace Orvo
