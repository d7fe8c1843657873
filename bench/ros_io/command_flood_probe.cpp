// command_flood_probe flood SECONDS | count SECONDS: the two roscpp peers of
// bench/scripts/command_flood_starvation.py.
//   flood  publishes one orvo_msgs/JointCommand of 1024 entries for
//          elbow_pitch (position 0, mode 1) on "/orvocore/command" as fast
//          as roscpp takes it, for SECONDS once a subscriber is connected;
//          prints "sent N" at the end.
//   count  subscribes to "/orvocore/joint_states" and prints, for every
//          0.5 s window of SECONDS, "window T N": its start T in seconds
//          since the first message and the messages N received in it.
// Every wait is bounded (20 s to connect or for a first message).

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <orvo_msgs/JointCommand.h>
#include <orvo_msgs/JointState.h>
#include <ros/ros.h>

namespace {

using Clock = std::chrono::steady_clock;

int flood(ros::NodeHandle& node, double seconds) {
  ros::Publisher publisher = node.advertise<orvo_msgs::JointCommand>("/orvocore/command", 1000);
  orvo_msgs::JointCommand command;
  command.name.assign(1024, "elbow_pitch");
  command.ctrl_mode.assign(1024, 1);
  command.position.assign(1024, 0.0f);
  const Clock::time_point connect_by = Clock::now() + std::chrono::seconds(20);
  while (publisher.getNumSubscribers() == 0 && Clock::now() < connect_by && ros::ok()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (publisher.getNumSubscribers() == 0) {
    std::fprintf(stderr, "command_flood_probe: no subscriber of /orvocore/command within 20 s\n");
    return 1;
  }
  const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(seconds));
  uint64_t sent = 0;
  while (Clock::now() < end && ros::ok()) {
    publisher.publish(command);
    ++sent;
  }
  std::printf("sent %lu\n", static_cast<unsigned long>(sent));
  return 0;
}

int count(ros::NodeHandle& node, double seconds) {
  std::vector<int> windows(static_cast<size_t>(seconds * 2), 0);
  Clock::time_point first;
  bool started = false;
  ros::Subscriber subscriber = node.subscribe<orvo_msgs::JointState>(
      "/orvocore/joint_states", 1000, [&](const orvo_msgs::JointState::ConstPtr&) {
        const Clock::time_point now = Clock::now();
        if (!started) {
          started = true;
          first = now;
        }
        const auto window = static_cast<size_t>(std::chrono::duration<double>(now - first).count() * 2);
        if (window < windows.size()) ++windows[window];
      });
  const Clock::time_point start_by = Clock::now() + std::chrono::seconds(20);
  while (ros::ok() && (started ? Clock::now() - first < std::chrono::duration<double>(seconds)
                               : Clock::now() < start_by)) {
    ros::spinOnce();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (!started) {
    std::fprintf(stderr, "command_flood_probe: no /orvocore/joint_states within 20 s\n");
    return 1;
  }
  for (size_t i = 0; i < windows.size(); ++i) {
    std::printf("window %.1f %d\n", static_cast<double>(i) / 2, windows[i]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ros::init(argc, argv, "command_flood_probe", ros::init_options::AnonymousName);
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "flood" && mode != "count") {
    std::fprintf(stderr, "usage: command_flood_probe flood|count SECONDS\n");
    return 2;
  }
  ros::NodeHandle node;
  const double seconds = std::stod(argv[2]);
  return mode == "flood" ? flood(node, seconds) : count(node, seconds);
}
