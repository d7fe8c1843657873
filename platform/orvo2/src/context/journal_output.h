#pragma once
// Where the journal's lines go: standard output, without ever making a
// thread wait for it without bound. Once the journal's writer thread (not a
// real-time one) runs, every line goes into a bounded ring (1024 lines) that
// it writes out; only the writer ever waits on standard output. A line that
// finds no room is dropped and counted: lines below a warning may fill three
// quarters of the ring, warnings seven eighths, errors all of it, so that the
// less severe lines go first. The count, by level, is written as
// "N lines dropped (...)" once the writer has caught up. A worker thread never
// waits; the process's main thread waits for its line to be written, as a
// flush does, while the writer makes progress: an output on which nothing
// was written for half a second (a reader that stopped reading) or a flush
// that took two seconds in all is given up, the lines it waited for being
// dropped and counted, and later waits do not wait again until the writer
// moves. A closed output drops and counts lines too (SIGPIPE is the
// process's to ignore). Queued lines are written at the latest at the
// process's exit, under the same bound; an exit that gives up on a stalled
// standard output puts /dev/null in its place, so that nothing of the exit
// that follows blocks on it.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <sys/uio.h>

#include "context/line_ring.h"

namespace Orvo {

class JournalOutput {
public:
  // Any thread; the process's one output, never destroyed.
  static JournalOutput& instance();

  // Set-up (a journal's construction); allocates once. Starts the writer
  // thread, and the flush at the process's exit, the first time.
  void start() noexcept;

  // Any thread; never throws, never allocates. A worker thread's call never
  // blocks; the main thread's waits (bounded, see above) for the line to be
  // written. `level` is the line's type (Journal::Info .. Journal::Error).
  void write(const char* line, size_t size, int level) noexcept;

  // Any thread but a real-time one: waits (bounded, see above) for the lines
  // queued before the call to be written, and for the writer thread to serve
  // the ring when it is readying it. False when it gave up.
  bool flush() noexcept;

private:
  enum LevelIndex : int { ErrorIndex, WarningIndex, OkIndex, InfoIndex, levels };

  JournalOutput();
  // True when the calling thread is not the process's main thread.
  bool queued_here() const noexcept;
  // Waits (bounded) until the lines claimed before `end` are popped. False
  // when it gave up: those lines are then dropped unwritten.
  bool wait_written(uint64_t end) noexcept;
  // Writes `count` lines, then counts those that did not get out as dropped.
  void write_out(const iovec* lines, const int* line_levels, int count) noexcept;
  void count_drop(int level) noexcept;
  // Ends the writer's pause, for a thread that waits for its lines.
  void wake_writer() noexcept;
  // The writer. Writes (or, given up, drops) the ready lines, then the count
  // of dropped lines if any; the number of lines taken from the ring.
  size_t drain() noexcept;
  void write_drop_count() noexcept;
  void writer_loop() noexcept;

  LineRing _ring;
  std::atomic<uint64_t> _dropped[levels]{};
  // Lines popped before the writer last wrote the count of dropped lines.
  std::atomic<uint64_t> _settled{0};
  // The furthest ring position a thread waits to see written: the writer
  // settles as soon as it has popped that far, ring empty or not.
  std::atomic<uint64_t> _wanted{0};
  // Lines below this position are dropped unwritten: a flush gave up on them.
  std::atomic<uint64_t> _give_up_before{0};
  // The ring's popped count when a wait last gave up; no wait waits again
  // until the writer has moved past it.
  std::atomic<uint64_t> _stalled_at{UINT64_MAX};
  std::atomic<bool> _started{false};
  // Moved by each wake_writer(); the writer pauses on it.
  std::atomic<uint32_t> _wake{0};
  // Direct: no writer thread serves the ring (before it is started, when it
  // could not be, in a child made by fork), every thread writes its lines
  // itself, as it does while the writer readies the ring (Preparing).
  enum Mode : int { Direct, Preparing, Queued };
  std::atomic<int> _mode{Direct};
};

}  // namespace Orvo
