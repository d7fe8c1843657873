// Process-wide ROS initialisation of the bridge.

#include <time.h>

#include <cerrno>

#include <ros/init.h>
#include <ros/master.h>

#include "framework/primitives/debug.h"
#include "orvo2/context/context.h"
#include "orvo2/context/journal.h"
#include "ros_io.h"

namespace Orvo {

namespace {

// 100 ms on the monotonic clock; a signal does not shorten it.
void sleep_poll_interval() {
  // Passing remaining as both request and remainder makes each retry after EINTR sleep only the
  // time still left; any other result ends the loop.
  timespec remaining{0, 100000000};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &remaining, &remaining) == EINTR) {
  }
}

}  // namespace

RosIO::ros_init_token::ros_init_token(std::vector<std::string> args) {
  // ros::init takes argv[0] as the program name, so the user's ros_args follow it; argv points
  // into args, which outlives the call.
  args.insert(args.begin(), "orvocore");
  std::vector<char*> argv;
  argv.reserve(args.size());
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  int argc = static_cast<int>(argv.size());
  // With NoSigintHandler, roscpp installs no SIGINT handler of its own.
  ros::init(argc, argv.data(), "orvocore", ros::init_options::NoSigintHandler);

  if (!ros::master::check()) {
    Context().journal().jhigh().vlog(Journal::Info, "waiting for the ROS master at {} \n", ros::master::getURI());
    while (!ros::master::check()) {
      sleep_poll_interval();
    }
  }
  ORVO2_DEBUG_TRACE(0, "ros_init_token", "successfully connected to ros master \n");
}

}  // namespace Orvo
