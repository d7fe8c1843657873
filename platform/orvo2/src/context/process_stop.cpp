#include "orvo2/context/process_stop.h"

#include <atomic>

namespace Orvo {
namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets the stop request");

}  // namespace

void request_process_stop() { stop_requested.store(true); }

bool process_stop_requested() { return stop_requested.load(); }

}  // namespace Orvo
