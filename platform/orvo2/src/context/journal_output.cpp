#include "context/journal_output.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "framework/primitives/monotonic_clock.h"
#include "orvo2/context/journal.h"

namespace Orvo {
namespace {

constexpr size_t ring_lines = 1024;
constexpr int batch_lines = 64;
// One write at most: a pipe takes it at once or not at all, so that the
// lines popped tell how far a slow reader has got.
constexpr size_t batch_bytes = 4096;
// The writer's pause after a pass that found nothing to write.
constexpr long writer_pause_ns = 2000000;
constexpr long wait_pause_ns = 100000;
constexpr int64_t stall_ns = 500000000;
constexpr int64_t wait_limit_ns = 2000000000;

void pause_ns(long ns) {
  timespec left{0, ns};
  while (nanosleep(&left, &left) == EINTR) {
  }
}

// Writes all of `iov` to standard output, waiting while a non-blocking one is
// full; gives up on any other error, as on a closed output. The bytes written.
size_t write_all(iovec* iov, int count) {
  size_t written = 0;
  while (count > 0) {
    const ssize_t n = ::writev(STDOUT_FILENO, iov, count);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && errno == EAGAIN) {
      pause_ns(wait_pause_ns);
      continue;
    }
    if (n <= 0) {
      return written;
    }
    written += static_cast<size_t>(n);
    size_t done = static_cast<size_t>(n);
    while (count > 0 && done >= iov->iov_len) {
      done -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + done;
      iov->iov_len -= done;
    }
  }
  return written;
}

// The ring's slots a line of `level` may fill.
size_t room_for(int level) {
  if (level >= Journal::Error) {
    return ring_lines;
  }
  return level == Journal::Warning ? ring_lines / 8 * 7 : ring_lines / 4 * 3;
}

}  // namespace

JournalOutput& JournalOutput::instance() {
  // Never destroyed: threads still logging while the process exits find it intact.
  static JournalOutput* output = new JournalOutput;
  return *output;
}

JournalOutput::JournalOutput() : _ring(ring_lines) {}

void JournalOutput::start() noexcept {
  if (_started.exchange(true)) {
    return;
  }
  // The writer takes no signal meant for the process.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    pthread_atfork(nullptr, nullptr, [] { JournalOutput::instance()._mode.store(Direct); });
    std::atexit([] {
      if (!JournalOutput::instance().flush()) {
        // Standard output stalls: nothing of the exit that follows may wait on it.
        const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nowhere >= 0) {
          ::dup2(nowhere, STDOUT_FILENO);
          ::close(nowhere);
        }
      }
    });
    _mode.store(Preparing);
    std::thread([this] { writer_loop(); }).detach();
  } catch (...) {
    _mode.store(Direct);  // no writer: every thread goes on writing its lines itself
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

bool JournalOutput::queued_here() const noexcept {
  static thread_local const bool worker = ::gettid() != ::getpid();
  return worker;
}

void JournalOutput::count_drop(int level) noexcept {
  const int index = level >= Journal::Error     ? ErrorIndex
                    : level == Journal::Warning ? WarningIndex
                    : level == Journal::Ok      ? OkIndex
                                                : InfoIndex;
  _dropped[index].fetch_add(1, std::memory_order_relaxed);
}

void JournalOutput::write(const char* line, size_t size, int level) noexcept {
  if (_mode.load(std::memory_order_acquire) != Queued) {
    const iovec own{const_cast<char*>(line), size};
    write_out(&own, &level, 1);
    return;
  }
  if (queued_here()) {
    if (!_ring.push(line, size, level, room_for(level))) {
      count_drop(level);
    }
    return;
  }
  // The main thread waits for room while the writer makes progress.
  while (!_ring.push(line, size, level, room_for(level))) {
    if (!wait_written(_ring.popped() + 1)) {
      count_drop(level);
      return;
    }
  }
  wait_written(_ring.claimed());
}

bool JournalOutput::flush() noexcept {
  for (int64_t waited = 0; _mode.load(std::memory_order_acquire) == Preparing && waited < stall_ns;
       waited += wait_pause_ns) {
    pause_ns(wait_pause_ns);
  }
  if (_mode.load(std::memory_order_acquire) != Queued) {
    return true;
  }
  return wait_written(_ring.claimed());
}

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the writer pauses on the word itself");

void JournalOutput::wake_writer() noexcept {
  _wake.fetch_add(1, std::memory_order_release);
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&_wake), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool JournalOutput::wait_written(uint64_t end) noexcept {
  uint64_t wanted = _wanted.load(std::memory_order_relaxed);
  while (wanted < end && !_wanted.compare_exchange_weak(wanted, end, std::memory_order_release)) {
  }
  wake_writer();
  const int64_t start = monotonic_now_ns();
  int64_t moved_at = start;
  uint64_t seen = _ring.popped();
  while (_settled.load(std::memory_order_acquire) < end) {
    if (seen == _stalled_at.load(std::memory_order_relaxed)) {
      return false;  // an earlier wait gave up here, and nothing was written since
    }
    pause_ns(wait_pause_ns);
    const int64_t now = monotonic_now_ns();
    const uint64_t popped = _ring.popped();
    if (popped != seen) {
      seen = popped;
      moved_at = now;
    } else if (now - moved_at >= stall_ns || now - start >= wait_limit_ns) {
      _stalled_at.store(seen, std::memory_order_relaxed);
      uint64_t before = _give_up_before.load(std::memory_order_relaxed);
      while (before < end && !_give_up_before.compare_exchange_weak(before, end, std::memory_order_relaxed)) {
      }
      return false;
    }
  }
  return true;
}

void JournalOutput::write_out(const iovec* lines, const int* line_levels, int count) noexcept {
  iovec pending[batch_lines];
  size_t total = 0;
  for (int i = 0; i < count; ++i) {
    pending[i] = lines[i];
    total += lines[i].iov_len;
  }
  size_t written = write_all(pending, count);
  if (written == total) {
    return;
  }
  // A line counts as written when all of it got out.
  for (int i = 0; i < count; ++i) {
    if (written >= lines[i].iov_len) {
      written -= lines[i].iov_len;
    } else {
      written = 0;
      count_drop(line_levels[i]);
    }
  }
}

size_t JournalOutput::drain() noexcept {
  size_t taken = 0;
  for (;;) {
    iovec lines[batch_lines];
    int line_levels[batch_lines];
    int count = 0;
    size_t bytes = 0;
    const uint64_t first = _ring.popped();
    const uint64_t give_up_before = _give_up_before.load(std::memory_order_relaxed);
    LineRing::Line line{};
    while (count < batch_lines && _ring.peek(count, line)) {
      if (first + count < give_up_before) {
        count_drop(line.level);  // a flush gave up on it
        line.size = 0;
      } else if (bytes + line.size > batch_bytes && bytes > 0) {
        break;
      }
      lines[count] = {const_cast<char*>(line.text), line.size};
      line_levels[count++] = line.level;
      bytes += line.size;
    }
    if (count == 0) {
      break;
    }
    if (bytes > 0) {
      write_out(lines, line_levels, count);
    }
    _ring.pop(count);
    taken += count;
    // A flood keeps the ring from emptying: a waiter's lines are settled
    // once they are out, not when the pass ends.
    const uint64_t wanted = _wanted.load(std::memory_order_acquire);
    if (_ring.popped() >= wanted && _settled.load(std::memory_order_relaxed) < wanted) {
      write_drop_count();
      _settled.store(_ring.popped(), std::memory_order_release);
    }
  }
  write_drop_count();
  _settled.store(_ring.popped(), std::memory_order_release);
  return taken;
}

void JournalOutput::write_drop_count() noexcept {
  uint64_t counts[levels];
  uint64_t total = 0;
  for (int i = 0; i < levels; ++i) {
    counts[i] = _dropped[i].exchange(0, std::memory_order_relaxed);
    total += counts[i];
  }
  if (total == 0) {
    return;
  }
  char text[160];
  const auto notice = fmt::format_to_n(
      text, sizeof(text), "[orvo2][warn] {} lines dropped ({} errors, {} warnings, {} successes, {} information) \n",
      total, counts[ErrorIndex], counts[WarningIndex], counts[OkIndex], counts[InfoIndex]);
  iovec iov{text, std::min(notice.size, sizeof(text))};
  write_all(&iov, 1);
}

void JournalOutput::writer_loop() noexcept {
  pthread_setname_np(pthread_self(), "orvo2_journal");
  const sched_param normal{};
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
  _ring.prefault();
  int preparing = Preparing;
  _mode.compare_exchange_strong(preparing, Queued);  // not in a child made by fork meanwhile
  for (;;) {
    const uint32_t woken = _wake.load(std::memory_order_acquire);
    if (drain() == 0) {
      // Until a waiter wakes it, or the pause is over.
      timespec pause{0, writer_pause_ns};
      ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&_wake), FUTEX_WAIT_PRIVATE, woken, &pause, nullptr, 0);
    }
  }
}

}  // namespace Orvo
