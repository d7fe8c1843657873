/*
 * Ties the simulated clock to the simulator's clock channel. The constructor switches the clock to
 * simulated time and blocks on the message queue until an 8-byte message arrives. It seeds the
 * clock from that message, then hands the receiver to a thread running clock_loop(). That loop
 * receives in bounded slices so that stop() can clear _running and join it. The constructor and
 * the loop share _refusal_lines, but never at once, because the thread starts only after the first
 * message.
 */
#include "sim_time.h"

#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>

#include <fmt/format.h>

#include "orvo2/clock/simulated_clock.h"
#include "orvo2/context/context.h"
#include "orvo2/context/journal.h"

namespace Orvo {
namespace {

constexpr const char* clock_channel = "gz_to_orvo2_time";

constexpr int message_size = 8;

// Copies the count in host byte order through memcpy, so the byte array is never read in place as
// an int64_t.
std::chrono::nanoseconds decode(const uint8_t (&bytes)[message_size]) {
  int64_t count = 0;
  std::memcpy(&count, bytes, sizeof(count));
  return std::chrono::nanoseconds(count);
}

// True for a clock message of `received` bytes; one of another size is
// dropped with an error line (throttled by `lines`), and the clock waits for
// the next.
bool is_clock_message(int received, LineThrottle& lines) {
  if (received == message_size) {
    return true;
  }
  Context().journal().jmid().vlog_throttled(
      lines, Journal::Error, "dropped a message of {} bytes on 'gz_to_orvo2_time': a clock message has {} \n",
      received, message_size);
  return false;
}

}  // namespace

SimTime::SimTime() : _running(true) {
  chrono::simulated_clock::enable_sim_time(true);
  _receiver = Receiver::Open("mq", clock_channel);
  Context().journal().jhigh().vlog(
      Journal::Info, "waiting for the simulator's first clock message on the message queue '/gz_to_orvo2_time' \n");

  uint8_t message[message_size];
  for (;;) {
    bool timed_out = false;
    // A negative count is a failed read and ends start-up; a message of any other size is dropped
    // and the loop waits for another.
    const int received = _receiver->receive_wait(message, message_size, timed_out);
    if (received < 0) {
      throw std::runtime_error("unable to receive clock from simulator");
    }
    if (is_clock_message(received, _refusal_lines)) {
      break;
    }
  }
  Context().journal().jmid().vlog(Journal::Ok, "succesfully opened socket 'gz_to_orvo2_time' \n");
  // Seeded before the thread exists, so the clock holds the first message's time from the moment
  // the constructor returns.
  chrono::simulated_clock::initialize(decode(message));
  try {
    _thread = std::make_unique<Orvo::thread>([this] { clock_loop(); });
  } catch (const std::exception& error) {
    throw std::runtime_error(fmt::format("thread 'clock_thread': {}", error.what()));
  }
}

void SimTime::clock_loop() {
  const int rc = pthread_setname_np(pthread_self(), "clock_thread");
  if (rc != 0) {
    throw std::runtime_error(fmt::format("failed to set name to thread: {}", std::strerror(rc)));
  }
  uint8_t message[message_size];
  while (_running.load()) {
    bool timed_out = false;
    // The timed-out slice is what lets the loop see a cleared _running without a message arriving.
    const int received = _receiver->receive_slice(message, message_size, timed_out);
    if (timed_out) {
      continue;  // no failure: look at `_running` again
    }
    if (received < 0) {
      break;  // the channel failed: the clock keeps its last time
    }
    if (is_clock_message(received, _refusal_lines)) {
      chrono::simulated_clock::set_time(decode(message));
    }
  }
}

void SimTime::stop() {
  // Sim time is disabled first; the join then waits at most for the receive slice in progress.
  chrono::simulated_clock::enable_sim_time(false);
  _running.store(false);
  _thread->join();
}

}  // namespace Orvo
