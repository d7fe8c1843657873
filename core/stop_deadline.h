#pragma once
// Bounds how long orvocore takes to end once a stop signal came, where that
// can hang on something outside the process. Releasing the threads ends their
// plug-ins' ROS publishers, subscriptions and services, and ROS unregisters
// each with the ROS master, waiting without a time-out: a master that does not
// answer (stopped, or unreachable) would hold the process for good. The
// process's exit ends ROS and writes out the process's output. Plug-ins
// ending their work are waited for however long they take, and so is the
// release of the threads without ROS in the process.

#include <chrono>
#include <memory>
#include <string>

namespace Orvo {

class StopDeadline {
public:
  // Main thread, at the first stop signal; allocates. Starts a watchdog
  // thread: if a bounded step still runs `limit` after the first of the
  // bounded steps that followed the last unbounded one began, it writes to stderr, without waiting on it, what was still being
  // done (and so abandoned) and ends the process with _exit(1), the stop
  // being incomplete.
  explicit StopDeadline(std::chrono::milliseconds limit);
  // The watchdog outlives this object: it covers the process's exit too.
  ~StopDeadline() = default;
  StopDeadline(const StopDeadline&) = delete;
  StopDeadline& operator=(const StopDeadline&) = delete;

  // Main thread; allocates. A step without a limit from now on: plug-ins
  // ending their work.
  void stopping(const std::string& what);
  // Main thread; allocates. Releasing `what` from now on: a bounded step when
  // ROS was started in this process, else a step without a limit.
  void releasing(const std::string& what);
  // Main thread; allocates. The process's exit from now on: a bounded step.
  void exiting();

private:
  struct State;
  void step(const std::string& what, bool bounded);
  std::shared_ptr<State> _state;
};

}  // namespace Orvo
