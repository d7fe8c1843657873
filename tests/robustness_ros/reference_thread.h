#pragma once
// A thread of the test process that only wakes at a fixed period, under
// SCHED_FIFO at a given priority (SCHED_OTHER when refused), and keeps its
// measured periods: what the machine alone does to a real-time thread's
// period while a test runs. A loaded virtual machine stalls all its threads
// at once now and then, for tens of milliseconds, whatever their priority;
// a worker thread's periods are judged against this thread's, taken over the
// same time.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace OrvoTest {

class ReferenceThread {
public:
  // Starts the thread; it records up to a minute of periods.
  ReferenceThread(int priority, std::chrono::nanoseconds period);
  // Stops the thread when still running.
  ~ReferenceThread();
  ReferenceThread(const ReferenceThread&) = delete;
  ReferenceThread& operator=(const ReferenceThread&) = delete;

  // Stops the thread (after its current sleep) and gives its periods (s).
  std::vector<float> stop();

private:
  void run(int priority);

  const int64_t _period_ns;
  std::atomic<bool> _running{true};
  std::vector<float> _periods;
  size_t _count = 0;
  std::thread _thread;
};

// The value below which a share `p` (0 to 1) of `values` lies; 0 when empty.
float percentile(std::vector<float> values, double p);

}  // namespace OrvoTest
