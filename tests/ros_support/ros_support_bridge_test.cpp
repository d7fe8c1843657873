// Orvo::RosSupport with the real bridge: ros_io loaded by name in this process
// (it initialises ROS against a private master and publishes its queues),
// its cycle run in a thread of its own as a worker thread would.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <ros/ros.h>
#include <std_msgs/Int32.h>

#include "framework/typed/parameter.h"
#include "framework/typed/topic.h"
#include "orvo2/context/context.h"
#include "orvo2/loading/plugin_loader.h"
#include "orvo2/topics/topic_manager.h"
#include "ros_support/ros_support.h"
#include "ros_test_environment.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
using OrvoTest::wait_until;

// The bridge initialises ROS once per process, against the master it finds then.
auto* const ros_env =
    ::testing::AddGlobalTestEnvironment(new OrvoTest::RosMasterEnvironment("ros_support_bridge"));

TEST(RosSupportWithBridge, CallbacksRunInTheBridgesCycle) {
  // The plug-in is loaded by name into this process, so its ROS initialisation and its published
  // queue parameters are visible to the support created below.
  auto bridge = Orvo::load_control_plugin(Orvo::ControlPlugin::Args{"ros_io", "ros_io", "ros_thread", {}, nullptr});
  // The lifecycle is stepped at most five times, stopping as soon as the bridge reports Running;
  // the assertion below fails the test if it never gets there.
  for (int step = 0; step < 5 && bridge->getState() != Orvo::Runnable::Running; ++step) {
    bridge->execute_lifecycle();
  }
  ASSERT_EQ(bridge->getState(), Orvo::Runnable::Running);

  Orvo::RosSupport support{ros::NodeHandle()};
  ASSERT_TRUE(support.valid());
  // Reads the ROS queue the bridge published. The support's node handle must use that very queue,
  // so its callbacks run only when the bridge's cycle processes it.
  const auto bridge_queue = Orvo::Context().paramManager().getParamOrThrow<std::shared_ptr<ros::CallbackQueue>>(
      "/ros_support/topic_callback_queue_ros");
  EXPECT_EQ(support.node_handle().getCallbackQueue(), bridge_queue.get());

  // The process id keeps the topic names distinct for this run.
  const std::string ns = "/ros_support_bridge_" + std::to_string(::getpid());
  std::atomic<int> ros_value{0};
  std::atomic<double> orvo_value{0.0};
  // Each callback records its thread id so the test can check afterwards that both ran in the
  // cycle thread.
  std::atomic<std::thread::id> ros_thread{}, orvo_thread{};
  ASSERT_TRUE(support.subscribe<std_msgs::Int32>(ns + "/value", 1, [&](const std_msgs::Int32::ConstPtr& msg) {
    ros_thread = std::this_thread::get_id();
    ros_value = msg->data;
  }));
  ASSERT_TRUE(support.subscribe_orvo<double>(ns + "/orvo_value", 1, [&](const double& value) {
    orvo_thread = std::this_thread::get_id();
    orvo_value = value;
  }));

  std::atomic<bool> stop{false};
  // Runs the bridge's lifecycle over and over with a 1 ms pause until stop is set, which only
  // happens after the wait below.
  std::thread cycle([&] {
    while (!stop.load()) {
      bridge->execute_lifecycle();
      std::this_thread::sleep_for(1ms);
    }
  });
  const std::thread::id cycle_id = cycle.get_id();

  ros::NodeHandle client;
  ros::Publisher ros_pub = client.advertise<std_msgs::Int32>(ns + "/value", 1);
  std_msgs::Int32 msg;
  msg.data = 42;
  ros_pub.publish(msg);
  // The Orvo value is published through a loan: the message is borrowed, filled in, then handed
  // back by publishLoaned.
  auto orvo_pub = Orvo::Context().topicManager().advertise<double>(ns + "/orvo_value", 0.0, "test");
  ASSERT_TRUE(orvo_pub);
  auto loan = orvo_pub->loanMessage();
  ASSERT_TRUE(loan);
  loan->value() = 1.5;
  orvo_pub->publishLoaned(std::move(loan));

  // Waits up to 5 s for both callbacks; 1.5 is exact in binary, so the equality comparison is
  // reliable.
  EXPECT_TRUE(wait_until([&] { return ros_value.load() == 42 && orvo_value.load() == 1.5; }, 5s));
  stop = true;
  // Joining before reading the ids guarantees the cycle has finished.
  cycle.join();
  EXPECT_EQ(ros_thread.load(), cycle_id);
  EXPECT_EQ(orvo_thread.load(), cycle_id);
}

}  // namespace
