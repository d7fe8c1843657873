/*
 * Keeps one State shared between the main thread's steps and a detached watchdog, both taking its
 * mutex: each step names what is under way and sets or clears the deadline. The watchdog wakes
 * every 20 ms and, once a set deadline has passed, flushes the journal, writes a notice and calls
 * _exit(1).
 */
#include "stop_deadline.h"

#include <unistd.h>

#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <ros/init.h>

#include "orvo2/context/journal.h"
#include "stderr_notice.h"

namespace Orvo {

struct StopDeadline::State {
  std::mutex mutex;
  std::chrono::milliseconds limit{0};
  std::string doing = "the threads";
  // Set at the first bounded step.
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

namespace {

constexpr std::chrono::milliseconds watch_period{20};

}  // namespace

StopDeadline::StopDeadline(std::chrono::milliseconds limit) : _state(std::make_shared<State>()) {
  _state->limit = limit;
  // The lambda holds its own shared_ptr to State, so the watchdog keeps working after the
  // StopDeadline is destroyed.
  std::thread([state = _state, limit] {
    std::string abandoned;
    for (;;) {
      std::this_thread::sleep_for(watch_period);
      const std::lock_guard<std::mutex> lock(state->mutex);
      if (state->deadline && std::chrono::steady_clock::now() >= *state->deadline) {
        abandoned = state->doing;
        break;
      }
    }
    Journal::flush();
    write_stderr_notice(fmt::format(
        "orvocore: stopping did not end within {} ms: still releasing {} (is the ROS master answering? is a "
        "plug-in slow to end?); abandoned that and what follows; ending the process with status 1\n",
        limit.count(), abandoned));
    ::_exit(1);
  }).detach();
}

void StopDeadline::step(const std::string& what, bool bounded) {
  const std::lock_guard<std::mutex> lock(_state->mutex);
  _state->doing = what;
  if (!bounded) {
    _state->deadline.reset();
  } else if (!_state->deadline) {
    _state->deadline = std::chrono::steady_clock::now() + _state->limit;
  }
}

void StopDeadline::stopping(const std::string& what) { step(what, false); }

void StopDeadline::releasing(const std::string& what) { step(what, ros::isStarted()); }

void StopDeadline::exiting() { step("ROS and the process's exit", true); }

}  // namespace Orvo
