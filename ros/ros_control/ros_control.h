#pragma once
// The ROS command-input control plug-in "ros_control": ROS clients command
// the robot's joints with orvo_msgs/JointCommand messages on the topic
// "command" of the namespace "orvocore" (/orvocore/command). roscpp's threads
// only copy each message's bytes into a queue of at most 50, the oldest
// dropped undecoded; a thread of the plug-in's own, not a real-time one,
// decodes them and hands them on; the plug-in's thread takes them in every
// cycle, writes into each named joint the references that its control-mode
// bitmask ([d k tau v q], bit 0 position) selects, and moves the robot once
// per message. ROS must be initialised in the process before the plug-in is
// made (the bridge plug-in ros_io does it).

#include <map>
#include <memory>

#include <ros/node_handle.h>
#include <ros/subscriber.h>

#include <orvo_msgs/JointCommand.h>

#include "command_decoder.h"
#include "command_queue.h"
#include "immediate_callback_queue.h"
#include "orvo2/context/line_throttle.h"
#include "raw_message_queue.h"
#include "orvo2/devices/joint_base.h"
#include "orvo2/tasks/control_plugin.h"

namespace Orvo {

class RosControl : public ControlPlugin {
public:
  // The loader's thread; allocates. Subscribes to nothing yet. Throws
  // std::runtime_error naming the task when ROS is not initialised.
  explicit RosControl(const ControlPlugin::Args& args);
  // The owner's thread. Releases the joints, ends the subscription, then
  // the decoding thread.
  ~RosControl() override;

  // The plug-in's thread, once; allocates, registers with the ROS master.
  // Takes the robot interface's joints, puts the robot in Idle, starts the
  // decoding thread and subscribes to the command topic; false (logged) when
  // the robot has no joints.
  bool on_initialize() override;
  // The plug-in's thread. Discards every command received so far, decoded
  // or not, then completes the start (in a later call when the decoding
  // thread held the queue at that moment).
  void starting() override;
  // The plug-in's thread, every cycle; allocates nothing and waits for
  // nothing. Applies the commands decoded since the last cycle, in arrival
  // order, up to a budget of 1024 joint entries (a message counts its entries
  // plus one and is never split); the rest waits for the next cycles. A
  // message over 1 MiB is refused unread by roscpp's thread; one with an
  // array of over 1024 entries, or whose array counts claim more than its
  // bytes hold, by the decoding thread before anything is sized from it
  // (logged as "command message of N bytes refused: ..."). Lines a peer can
  // cause are written at most once a second per kind, telling how many were
  // held back.
  void run() override;

  // The plug-in's thread (inside run). Applies one
  // command and moves the robot. Entries it cannot apply are logged in one
  // warning per message (the first one's fault and, when more, their count);
  // nothing thrown leaves it.
  void on_cmd_recv(const orvo_msgs::JointCommand::ConstPtr& msg);

private:
  // Tells why applying a command failed, throttled.
  void report_failed_command(const char* what);
  // Writes the references of `msg` into the joints it names.
  void apply_command(const orvo_msgs::JointCommand& msg);

  ImmediateCallbackQueue ros_queue;
  RawMessageQueue raw_commands;
  CommandQueue commands;
  std::unique_ptr<CommandDecoder> decoder;
  LineThrottle too_long_lines;
  LineThrottle malformed_lines;
  LineThrottle refused_entry_lines;
  LineThrottle failed_apply_lines;
  ros::NodeHandle nh;
  ros::Subscriber cmd_sub;
  std::map<int, std::shared_ptr<Hal::JointBase>> joint_map;
};

}  // namespace Orvo
