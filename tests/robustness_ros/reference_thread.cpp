#include "reference_thread.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

namespace OrvoTest {

namespace {

constexpr int64_t kNsPerS = 1000000000;

// CLOCK_MONOTONIC, the clock of the sleeps.
int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The periods' memory is written before the thread starts: the thread takes
// no page fault, as a worker cycle takes none.
ReferenceThread::ReferenceThread(int priority, std::chrono::nanoseconds period)
    : _period_ns(period.count()), _periods(static_cast<size_t>(60 * kNsPerS / _period_ns)) {
  _thread = std::thread([this, priority] { run(priority); });
}

ReferenceThread::~ReferenceThread() {
  stop();
}

std::vector<float> ReferenceThread::stop() {
  _running = false;
  if (_thread.joinable()) {
    _thread.join();
    _periods.resize(_count);
  }
  return _periods;
}

// The worker's own timing: absolute deadlines, and a thread more than a
// period behind drops the missed ones.
void ReferenceThread::run(int priority) {
  sched_param param{};
  param.sched_priority = priority;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  int64_t deadline = now_ns();
  int64_t last = deadline;
  while (_running.load(std::memory_order_relaxed) && _count < _periods.size()) {
    deadline += _period_ns;
    const timespec wake{static_cast<time_t>(deadline / kNsPerS), static_cast<long>(deadline % kNsPerS)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
    const int64_t now = now_ns();
    _periods[_count++] = static_cast<float>(static_cast<double>(now - last) / kNsPerS);
    last = now;
    if (now > deadline + _period_ns) {
      deadline = now;
    }
  }
}

float percentile(std::vector<float> values, double p) {
  if (values.empty()) {
    return 0.0f;
  }
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace OrvoTest
