#pragma once
// A request that the process stop in order, as on SIGINT: the launcher's
// main thread watches it, so that a part that learns the process must end
// (ROS shutting the node down) stops it as a stop signal would.

namespace Orvo {

// Any thread, also a signal handler; never blocks, allocates or throws.
void request_process_stop();

// Any thread; never blocks, allocates or throws. True once a stop was requested.
bool process_stop_requested();

}  // namespace Orvo
