// Orvo::RosSupport against a private ROS master: which of the bridge's queues
// make it valid, and that what a plug-in registers through it runs in the
// bridge's thread and ends with it.

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <ros/ros.h>
#include <std_msgs/Int32.h>
#include <std_srvs/SetBool.h>

#include "framework/typed/parameter.h"
#include "framework/typed/topic.h"
#include "in_fresh_process.h"
#include "orvo2/context/context.h"
#include "orvo2/context/journal.h"
#include "orvo2/parameters/parameter_manager.h"
#include "orvo2/topics/topic_manager.h"
#include "ros_support/ros_support.h"
#include "ros_test_environment.h"
#include "run_scoped_name.h"
#include "wait_until.h"

namespace {

using OrvoTest::wait_until;
using RosQueuePtr = std::shared_ptr<ros::CallbackQueue>;
using OrvoQueuePtr = std::shared_ptr<Orvo::CallbackQueue>;

// AddGlobalTestEnvironment sets the environment up before any test runs; ros_env is also used
// below to tear it down.
auto* const ros_env =
    ::testing::AddGlobalTestEnvironment(new OrvoTest::RosTestEnvironment("ros_support_test"));

// Both parameters hold shared_ptrs to the bridge's queues; RosSupport looks them up by these
// names.
const char* const kRosQueueParam = "/ros_support/topic_callback_queue_ros";
const char* const kOrvoQueueParam = "/ros_support/topic_callback_queue_orvo2";
// The exact journal lines, trailing " \n" included, because count() compares whole entries.
const char* const kNoRosQueue = "could not retrieve ROS callback queue, ros support will not be available \n";
const char* const kNoOrvoQueue = "could not retrieve Orvo2 callback queue, ros support will not be available \n";

// Steps through three states: no queue published, only the ROS queue, then both.
void valid_only_when_both_bridge_queues_are_published() {
  Orvo::ParameterManager& params = Orvo::Context().paramManager();
  // This check assumes a process where no test has published the ROS queue; otherwise the first
  // block would not see a missing queue.
  ASSERT_EQ(params.findParam<RosQueuePtr>(kRosQueueParam), nullptr) << "needs a process of its own";

  {
    Orvo::JournalCapture journal;
    Orvo::RosSupport support{ros::NodeHandle()};
    EXPECT_FALSE(support.valid());
    EXPECT_EQ(journal.count(kNoRosQueue), 1);
    // The ROS queue is looked up first, and when it is missing the Orvo queue is not looked up at
    // all.
    EXPECT_EQ(journal.count(kNoOrvoQueue), 0);  // not looked up
    // Nothing can be registered: nobody would ever run it.
    EXPECT_FALSE(support.subscribe<std_msgs::Int32>("value", 1, [](const std_msgs::Int32::ConstPtr&) {}));
    EXPECT_FALSE(support.subscribe_orvo<double>("/value", 1, [](const double&) {}));
    // The refusal names the topic as given, so the relative name 'value' appears unchanged.
    EXPECT_TRUE(journal.contains("ros support is not available: ROS topic 'value' is not registered"));
  }

  // The argument true makes a ROS callback queue that is enabled.
  const auto bridge_ros_queue = std::make_shared<ros::CallbackQueue>(true);
  ASSERT_TRUE(params.emplaceParam<RosQueuePtr>(kRosQueueParam, bridge_ros_queue));
  {
    Orvo::JournalCapture journal;
    Orvo::RosSupport support{ros::NodeHandle()};
    EXPECT_FALSE(support.valid());
    EXPECT_EQ(journal.count(kNoRosQueue), 0);
    EXPECT_EQ(journal.count(kNoOrvoQueue), 1);
    // With only the ROS queue found, the node handle is not switched to the bridge's queue.
    EXPECT_NE(support.node_handle().getCallbackQueue(), bridge_ros_queue.get());
  }

  const auto bridge_orvo_queue = std::make_shared<Orvo::CallbackQueue>();
  ASSERT_TRUE(params.emplaceParam<OrvoQueuePtr>(kOrvoQueueParam, bridge_orvo_queue));
  {
    Orvo::JournalCapture journal;
    Orvo::RosSupport support{ros::NodeHandle()};
    EXPECT_TRUE(support.valid());
    EXPECT_TRUE(journal.entries().empty());
    EXPECT_EQ(support.node_handle().getCallbackQueue(), bridge_ros_queue.get());
    // Three owners of the Orvo queue: the test's local pointer, the parameter store and the
    // support.
    EXPECT_EQ(bridge_orvo_queue.use_count(), 3);  // test, parameter, support
  }
  // Only shares were dropped: the queues stay the bridge's.
  EXPECT_EQ(bridge_ros_queue.use_count(), 2);
  EXPECT_EQ(bridge_orvo_queue.use_count(), 2);
}

// The bridge's parameters are published step by step, and can never be
// removed: the case runs in a process of its own.
TEST(RosSupport, ValidOnlyWhenBothBridgeQueuesArePublished) {
  OrvoTest::in_fresh_process(valid_only_when_both_bridge_queues_are_published, [] { ros_env->TearDown(); });
}

TEST(RosSupport, RegistrationsRunInTheBridgeThreadAndEndWithTheSupport) {
  Orvo::ParameterManager& params = Orvo::Context().paramManager();
  // Results are not checked: if the parameters already exist, getParamOrThrow below returns the
  // stored queues, and those are the ones the test drains.
  params.emplaceParam<RosQueuePtr>(kRosQueueParam, std::make_shared<ros::CallbackQueue>(true));
  params.emplaceParam<OrvoQueuePtr>(kOrvoQueueParam, std::make_shared<Orvo::CallbackQueue>());
  const RosQueuePtr ros_queue = params.getParamOrThrow<RosQueuePtr>(kRosQueueParam);
  const OrvoQueuePtr orvo_queue = params.getParamOrThrow<OrvoQueuePtr>(kOrvoQueueParam);
  // Subscribing to the Orvo topic adds exactly one runnable to this queue, and destroying the
  // support removes it; both are checked against this baseline.
  const size_t orvo_runnables_before = orvo_queue->size();

  // The bridge's part: drain both queues in a thread of its own.
  std::atomic<bool> stop{false};
  // Each pass waits up to 2 ms for ROS callbacks, then runs the Orvo queue, until stop is set.
  std::thread bridge([&] {
    while (!stop.load()) {
      ros_queue->callAvailable(ros::WallDuration(0.002));
      orvo_queue->run();
    }
  });
  const std::thread::id bridge_id = bridge.get_id();

  const std::string ns = "/" + OrvoTest::run_scoped_name("ros_support_test");
  std::atomic<int> received{0};
  std::atomic<std::thread::id> topic_thread{}, service_thread{}, orvo_thread{};
  std::atomic<double> orvo_sum{0.0};
  // A plain bool is enough: Probe's destructor runs in the test thread at support.reset(), and the
  // flag is read afterwards in that same thread.
  bool owned_destroyed = false;
  // Probe sets the flag when destroyed, showing that emplace_owned ties the object's lifetime to
  // the support.
  struct Probe {
    explicit Probe(bool* flag) : destroyed(flag) {}
    ~Probe() { *destroyed = true; }
    bool* destroyed;
  };

  auto support = std::make_unique<Orvo::RosSupport>(ros::NodeHandle());
  ASSERT_TRUE(support->valid());
  support->emplace_owned<Probe>(&owned_destroyed);
  ASSERT_TRUE(support->subscribe<std_msgs::Int32>(ns + "/value", 10, [&](const std_msgs::Int32::ConstPtr& msg) {
    topic_thread = std::this_thread::get_id();
    // Values are added, so a message delivered after the support is gone would push the total past
    // 7.
    received += msg->data;
  }));
  ASSERT_TRUE(support->advertise_service<std_srvs::SetBool>(
      ns + "/check", [&](std_srvs::SetBool::Request& request, std_srvs::SetBool::Response& response) {
        service_thread = std::this_thread::get_id();
        if (!request.data) {
          // The exception is caught by the support, which logs it and fails the service call.
          throw std::runtime_error("refused on purpose");
        }
        response.success = true;
        response.message = "checked";
        return true;
      }));
  ASSERT_TRUE(support->subscribe_orvo<double>(ns + "/orvo_value", 4, [&](const double& value) {
    orvo_thread = std::this_thread::get_id();
    // A load followed by a store, not an atomic add; correct here because only the bridge thread
    // writes the sum.
    orvo_sum = orvo_sum + value;
  }));

  ros::NodeHandle client;
  ros::Publisher ros_pub = client.advertise<std_msgs::Int32>(ns + "/value", 10);
  std_msgs::Int32 msg;
  msg.data = 7;
  ros_pub.publish(msg);
  ASSERT_TRUE(wait_until([&] { return received.load() == 7; }, std::chrono::seconds(5)));
  EXPECT_EQ(topic_thread.load(), bridge_id);

  std_srvs::SetBool call;
  call.request.data = true;
  ASSERT_TRUE(ros::service::call(ns + "/check", call));
  EXPECT_EQ(call.response.message, "checked");
  EXPECT_EQ(service_thread.load(), bridge_id);
  {
    // A throwing callback fails the call and stops at the support.
    Orvo::JournalCapture journal;
    call.request.data = false;
    EXPECT_FALSE(ros::service::call(ns + "/check", call));
    EXPECT_TRUE(journal.contains("ros support: callback of '" + ns + "/check' threw: refused on purpose"));
  }

  auto orvo_pub = Orvo::Context().topicManager().advertise<double>(ns + "/orvo_value", 0.0, "test");
  ASSERT_TRUE(orvo_pub);
  auto loan = orvo_pub->loanMessage();
  ASSERT_TRUE(loan);
  loan->value() = 2.5;
  orvo_pub->publishLoaned(std::move(loan));
  ASSERT_TRUE(wait_until([&] { return orvo_sum.load() == 2.5; }, std::chrono::seconds(5)));
  EXPECT_EQ(orvo_thread.load(), bridge_id);
  // The Orvo subscription is the single runnable the support added to the bridge's queue.
  EXPECT_EQ(orvo_queue->size(), orvo_runnables_before + 1);

  // Destroying the support ends everything it registered.
  support.reset();
  EXPECT_TRUE(owned_destroyed);
  EXPECT_EQ(orvo_queue->size(), orvo_runnables_before);
  // The publisher learns of the unsubscription asynchronously, so the test waits for it.
  EXPECT_TRUE(wait_until([&] { return ros_pub.getNumSubscribers() == 0; }, std::chrono::seconds(5)));
  // The second argument false asks exists not to print a reason for a failure.
  EXPECT_FALSE(ros::service::exists(ns + "/check", false));
  ros_pub.publish(msg);
  // A 50 ms pause gives the bridge thread time to deliver the message if anything were still
  // subscribed.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(received.load(), 7);

  // The bridge thread is stopped only after every check, so the queues are processed throughout.
  stop = true;
  bridge.join();
}

}  // namespace
