// The command-input plug-in on a real-time robot interface of five dummy
// joints (the model's sixth joint, wrist_yaw, has no device): what each
// command writes is read back from the aggregated command the robot sends
// to the joint master. ROS runs against a private master.

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <ros/poll_manager.h>
#include <ros/ros.h>

#include "alloc_counter.h"
#include "command_queue.h"
#include "framework/typed/parameter.h"
#include "framework/typed/topic.h"
#include "orvo2/context/context.h"
#include "orvo2/context/journal.h"
#include "orvo2/devices/device_rt.h"
#include "orvo2/devices/joint_master_messages.h"
#include "orvo2/loading/plugin_loader.h"
#include "orvo2/parameters/parameter_manager.h"
#include "orvo2/robot/robot_interface_orvo2rt.h"
#include "orvo2/topics/topic_manager.h"
#include "orvo_interface/config_options.h"
#include "ros_control.h"
#include "ros_test_environment.h"
#include "temp_dir.h"
#include "wait_until.h"
#include "dummy_arm.h"

namespace {

using Orvo::Hal::joint_tx;

auto* const ros_env =
    ::testing::AddGlobalTestEnvironment(new OrvoTest::RosTestEnvironment("ros_control_test"));

const std::vector<std::string> kDeviceJoints = {"shoulder_yaw", "shoulder_pitch", "elbow_pitch", "wrist_roll",
                                                "wrist_pitch"};

// Counts the moves; sends like the real one.
class CountingRobot : public Orvo::RobotInterfaceOrvo2Rt {
public:
  bool move() override {
    ++moves;
    return RobotInterfaceOrvo2Rt::move();
  }
  int moves = 0;
};

orvo_msgs::JointCommand::Ptr command(std::vector<std::string> names, std::vector<uint8_t> modes) {
  auto msg = boost::make_shared<orvo_msgs::JointCommand>();
  msg->name = std::move(names);
  msg->ctrl_mode = std::move(modes);
  return msg;
}

// Runs `action` in roscpp's network thread once it has handled what was
// handed to it before the call (publications to subscribers of this process
// included); false when it did not within 5 s.
bool in_network_thread(std::function<void()> action) {
  auto rounds = std::make_shared<std::atomic<int>>(0);
  const boost::signals2::connection listener =
      ros::PollManager::instance()->addPollThreadListener([rounds, action] {
        if (rounds->load() == 0) action();
        ++*rounds;
      });
  const bool done = OrvoTest::wait_until([&] { return rounds->load() > 0; }, std::chrono::seconds(5));
  ros::PollManager::instance()->removePollThreadListener(listener);
  return done;
}

class RosControlTest : public ::testing::Test {
protected:
  void SetUp() override {
    Orvo::Hal::HardwareDescription hw;
    for (size_t i = 0; i < kDeviceJoints.size(); ++i) {
      hw.addDeviceInfo({kDeviceJoints[i], "joint_dummy", static_cast<int>(i) + 1});
    }
    hw.addDeviceInfo({"all_joints", "joint_master", 100});
    Orvo::Context().paramManager().setParam(Orvo::RobotInterfaceOrvo2Rt::HardwareDescriptionParam, hw);
    const std::string config =
        OrvoTest::dummy_arm_config(ORVO2_EXAMPLES_DIR "/dummy_robot/", kDeviceJoints).write(_dir);
    _robot = std::make_shared<CountingRobot>();
    ASSERT_TRUE(_robot->init(Orvo::ConfigOptions::FromConfigFile(config)));

    _tx_sub = Orvo::Context().topicManager().subscribe<Orvo::Hal::JointMasterTx>(
        Orvo::Hal::DeviceRt::TxTopicName("joint_master", "all_joints"),
        [this](const Orvo::Hal::JointMasterTx& msg) { _sent.push_back(msg); }, nullptr, 20, "test");
    ASSERT_TRUE(_tx_sub);
    _plugin = std::make_unique<Orvo::RosControl>(args(_robot));
  }

  void TearDown() override { _tx_sub.reset(); }

  static Orvo::ControlPlugin::Args args(std::shared_ptr<Orvo::RobotInterface> robot) {
    Orvo::ControlPlugin::Args a;
    a.task_name = "ros_control";
    a.plugin_name = "ros_control";
    a.thread_name = "ctrl_thread";
    a.robot = std::move(robot);
    return a;
  }

  // Commands the initialised plug-in to start and drives it until it runs.
  void start() {
    ASSERT_TRUE(_plugin->command(Orvo::Runnable::Start));
    for (int step = 0; step < 3 && _plugin->getState() != Orvo::Runnable::Running; ++step) {
      _plugin->execute_lifecycle();
    }
  }

  // The aggregated commands sent since the last call.
  std::vector<Orvo::Hal::JointMasterTx> sent() {
    _sent.clear();
    _tx_sub->run();
    return _sent;
  }

  // The entry of joint `id` in `msg`.
  static joint_tx entry(const Orvo::Hal::JointMasterTx& msg, int id) {
    for (size_t i = 0; i < msg.info.size(); ++i) {
      if (msg.info[i].id == id) {
        return msg.tx[i];
      }
    }
    ADD_FAILURE() << "joint " << id << " is not in the aggregated command";
    return joint_tx();
  }

  OrvoTest::TempDir _dir{"ros_control"};
  std::shared_ptr<CountingRobot> _robot;
  std::shared_ptr<Orvo::Subscriber<Orvo::Hal::JointMasterTx>> _tx_sub;
  std::vector<Orvo::Hal::JointMasterTx> _sent;
  std::unique_ptr<Orvo::RosControl> _plugin;
};

TEST_F(RosControlTest, ControlModeBitsSelectTheReferences) {
  ASSERT_TRUE(_plugin->on_initialize());
  auto msg = command({"shoulder_yaw", "shoulder_pitch", "elbow_pitch", "wrist_roll", "wrist_pitch"},
                     {31, 31, 3, 0x20, 0xFF});
  msg->position = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  msg->velocity = {1.1f, 1.2f, 1.3f, 1.4f, 1.5f};
  msg->effort = {2.1f, 2.2f, 2.3f, 2.4f, 2.5f};
  msg->stiffness = {300.0f};  // none for the later joints: skipped without a word
  msg->damping = {4.1, 4.2, 4.3, 4.4, 4.5};

  Orvo::JournalCapture journal;
  _plugin->on_cmd_recv(msg);
  EXPECT_TRUE(journal.entries().empty());
  EXPECT_EQ(_robot->moves, 1);
  const auto commands = sent();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].sender, _robot->getOwner());

  const joint_tx all = entry(commands[0], 1);
  EXPECT_EQ(all.mask, joint_tx::POS_REF | joint_tx::VEL_REF | joint_tx::TOR_REF | joint_tx::STIFFNESS |
                          joint_tx::DAMPING);
  EXPECT_FLOAT_EQ(all.pos_ref, 0.1f);
  EXPECT_FLOAT_EQ(all.vel_ref, 1.1f);
  EXPECT_FLOAT_EQ(all.tor_ref, 2.1f);
  EXPECT_FLOAT_EQ(all.stiffness, 300.0f);
  EXPECT_FLOAT_EQ(all.damping, 4.1f);

  const joint_tx no_stiffness = entry(commands[0], 2);
  EXPECT_EQ(no_stiffness.mask, joint_tx::POS_REF | joint_tx::VEL_REF | joint_tx::TOR_REF | joint_tx::DAMPING);
  EXPECT_FLOAT_EQ(no_stiffness.damping, 4.2f);

  const joint_tx pos_vel = entry(commands[0], 3);
  EXPECT_EQ(pos_vel.mask, joint_tx::POS_REF | joint_tx::VEL_REF);
  EXPECT_FLOAT_EQ(pos_vel.pos_ref, 0.3f);
  EXPECT_FLOAT_EQ(pos_vel.vel_ref, 1.3f);

  EXPECT_EQ(entry(commands[0], 4).mask, 0);  // 0x20: no bit of the five
  // 0xFF acts as 31.
  EXPECT_EQ(entry(commands[0], 5).mask, joint_tx::POS_REF | joint_tx::VEL_REF | joint_tx::TOR_REF | joint_tx::DAMPING);
  EXPECT_FLOAT_EQ(entry(commands[0], 5).tor_ref, 2.5f);
}

TEST_F(RosControlTest, FaultyEntriesAreReportedAndTheRestApplied) {
  ASSERT_TRUE(_plugin->on_initialize());
  Orvo::JournalCapture journal;
  // An unknown name, a model joint without a device, a good joint, and a
  // joint past the end of ctrl_mode.
  auto msg = command({"ghost", "wrist_yaw", "shoulder_yaw", "elbow_pitch"}, {1, 1, 1});
  msg->position = {9.0f, 9.0f, 0.7f, 9.0f};
  _plugin->on_cmd_recv(msg);

  // One line per message, whatever the number of faulty entries.
  EXPECT_EQ(journal.count("while parsing command message: 3 of 4 joint entries refused, the first: joint 'ghost' undefined \n"),
            1);
  const auto entries = journal.entries();
  ASSERT_EQ(entries.size(), 1u);
  for (const Orvo::JournalEntry& e : entries) {
    EXPECT_EQ(e.type, Orvo::Journal::Warning);
    EXPECT_EQ(e.journal, "ros_control");
  }
  EXPECT_EQ(_robot->moves, 1);
  auto commands = sent();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(entry(commands[0], 1).mask, joint_tx::POS_REF);
  EXPECT_FLOAT_EQ(entry(commands[0], 1).pos_ref, 0.7f);
  EXPECT_EQ(entry(commands[0], 3).mask, 0);

  // No joint at all still moves the robot once (which then has nothing to send).
  _plugin->on_cmd_recv(command({}, {}));
  EXPECT_EQ(_robot->moves, 2);
  EXPECT_TRUE(sent().empty());

  // A joint named twice: the later entry wins.
  msg = command({"wrist_roll", "wrist_roll"}, {1, 1});
  msg->position = {0.25f, -0.25f};
  _plugin->on_cmd_recv(msg);
  commands = sent();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_FLOAT_EQ(entry(commands[0], 4).pos_ref, -0.25f);

  // A peer may send such messages at will: one line a second, the next
  // telling how many it stands for.
  for (int i = 0; i < 50; ++i) {
    _plugin->on_cmd_recv(command({"ghost"}, {1}));
  }
  EXPECT_EQ(journal.entries().size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  _plugin->on_cmd_recv(command({"ghost"}, {1}));
  EXPECT_EQ(journal.count("while parsing command message: 1 of 1 joint entries refused, the first: joint 'ghost' undefined (50 more messages with refused entries since the last line) \n"),
            1);

  // A single faulty entry is told as it is.
  Orvo::RosControl other(args(_robot));
  other.on_cmd_recv(command({"ghost"}, {1}));
  EXPECT_EQ(journal.count("while parsing command message: joint 'ghost' undefined \n"), 1);
}

// Through ROS as a client sends them (in-process publisher on
// /orvocore/command) and the plug-in's lifecycle as its thread drives it.
TEST_F(RosControlTest, OnlyCommandsAfterTheStartAreApplied) {
  ros::NodeHandle client;
  ros::Publisher pub = client.advertise<orvo_msgs::JointCommand>("/orvocore/command", 10);
  _plugin->execute_lifecycle();
  ASSERT_EQ(_plugin->getState(), Orvo::Runnable::Initialized);
  ASSERT_TRUE(OrvoTest::wait_until([&] { return pub.getNumSubscribers() == 1; }, std::chrono::seconds(5)));

  // The first is decoded and waits for a run; the others, as a run takes
  // no more than one of that size, wait undecoded.
  auto early = command(std::vector<std::string>(1024, "shoulder_yaw"), std::vector<uint8_t>(1024, 1));
  early->position.assign(1024, 1.0f);
  for (int i = 0; i < 3; ++i) {
    pub.publish(early);
  }
  ASSERT_TRUE(in_network_thread([] {}));
  start();
  ASSERT_EQ(_plugin->getState(), Orvo::Runnable::Running);

  // Two commands within one cycle: both, in order, each with its move.
  auto first = command({"shoulder_yaw"}, {1});
  first->position = {2.0f};
  auto second = command({"shoulder_yaw"}, {1});
  second->position = {3.0f};
  pub.publish(first);
  pub.publish(second);
  std::vector<Orvo::Hal::JointMasterTx> commands;
  const auto run = [&] {
    _plugin->execute_lifecycle();
    for (auto& msg : sent()) commands.push_back(msg);
    return commands.size() >= 2;
  };
  ASSERT_TRUE(OrvoTest::wait_until(run, std::chrono::seconds(5)));
  for (int cycle = 0; cycle < 20; ++cycle) {
    run();
  }
  EXPECT_EQ(_robot->moves, 2);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_FLOAT_EQ(entry(commands[0], 1).pos_ref, 2.0f);
  EXPECT_FLOAT_EQ(entry(commands[1], 1).pos_ref, 3.0f);
}

// A flood of the largest commands, more than the queue holds, waiting while
// no run takes: the runs apply the newest 50 and at most the one decoded
// ahead, one per run (its budget of entries), never an older after a newer.
TEST_F(RosControlTest, AFloodKeepsTheNewestInOrderAndEachRunABoundedShare) {
  ros::NodeHandle client;
  ros::Publisher pub = client.advertise<orvo_msgs::JointCommand>("/orvocore/command", 100);
  _plugin->execute_lifecycle();
  ASSERT_TRUE(OrvoTest::wait_until([&] { return pub.getNumSubscribers() == 1; }, std::chrono::seconds(5)));
  start();
  ASSERT_EQ(_plugin->getState(), Orvo::Runnable::Running);

  constexpr int kSent = 60;
  auto largest = command(std::vector<std::string>(1024, "elbow_pitch"), std::vector<uint8_t>(1024, 1));
  for (int i = 0; i < kSent; ++i) {
    largest->position.assign(1024, static_cast<float>(i));
    pub.publish(largest);
  }
  ASSERT_TRUE(in_network_thread([] {}));

  std::vector<int> applied;
  bool bounded = true;
  OrvoTest::wait_until(
      [&] {
        const int moves = _robot->moves;
        _plugin->execute_lifecycle();
        bounded = bounded && _robot->moves - moves <= 1;
        for (const auto& msg : sent()) applied.push_back(static_cast<int>(entry(msg, 3).pos_ref));
        return !applied.empty() && applied.back() == kSent - 1;
      },
      std::chrono::seconds(10));
  EXPECT_TRUE(bounded);
  ASSERT_GE(applied.size(), 50u);
  EXPECT_LE(applied.size(), 51u);
  EXPECT_EQ(applied.back(), kSent - 1);
  EXPECT_EQ(applied[applied.size() - 50], kSent - 50);
  for (size_t i = 1; i < applied.size(); ++i) {
    EXPECT_LT(applied[i - 1], applied[i]) << "at " << i;
  }
}

// Commands are decoded no faster than the runs take them: what waits beyond
// one run's worth stays undecoded (refused commands behind a decoded one are
// not even looked at) until a run makes room. A peer's refused commands are
// told in one line a second.
TEST_F(RosControlTest, CommandsWaitUndecodedUntilARunMakesRoom) {
  ros::NodeHandle client;
  ros::Publisher pub = client.advertise<orvo_msgs::JointCommand>("/orvocore/command", 10);
  _plugin->execute_lifecycle();
  ASSERT_TRUE(OrvoTest::wait_until([&] { return pub.getNumSubscribers() == 1; }, std::chrono::seconds(5)));
  start();
  ASSERT_EQ(_plugin->getState(), Orvo::Runnable::Running);

  Orvo::JournalCapture journal;
  // Over 1 MiB: refused unread by the network thread.
  const auto too_long = command(std::vector<std::string>(70000, "elbow_pitch"), {});
  const std::string too_long_line = "command message of " +
                                    std::to_string(ros::serialization::serializationLength(*too_long)) +
                                    " bytes refused: longer than the 1048576 bytes allowed \n";
  for (int i = 0; i < 3; ++i) {
    pub.publish(too_long);
  }
  auto largest = command(std::vector<std::string>(1024, "elbow_pitch"), std::vector<uint8_t>(1024, 1));
  pub.publish(largest);
  const auto too_many = command(std::vector<std::string>(1025, "elbow_pitch"), {});
  for (int i = 0; i < 5; ++i) {
    pub.publish(too_many);
  }
  ASSERT_TRUE(in_network_thread([] {}));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(journal.count(too_long_line), 1);
  EXPECT_EQ(journal.entries().size(), 1u);

  ASSERT_TRUE(OrvoTest::wait_until(
      [&] {
        _plugin->execute_lifecycle();
        return _robot->moves == 1 && journal.entries().size() > 1;
      },
      std::chrono::seconds(5)));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto entries = journal.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].text, "command message of " +
                                 std::to_string(ros::serialization::serializationLength(*too_many)) +
                                 " bytes refused: an array of 1025 elements, more than the 1024 allowed \n");
}

// roscpp's network thread, which receives every command, only copies its
// bytes: it makes none of the arrays a decoded command holds.
TEST_F(RosControlTest, TheNetworkThreadDecodesNoCommand) {
  ros::NodeHandle client;
  ros::Publisher pub = client.advertise<orvo_msgs::JointCommand>("/orvocore/command", 10);
  _plugin->execute_lifecycle();
  ASSERT_TRUE(OrvoTest::wait_until([&] { return pub.getNumSubscribers() == 1; }, std::chrono::seconds(5)));
  start();
  ASSERT_EQ(_plugin->getState(), Orvo::Runnable::Running);

  constexpr size_t kEntries = 777;
  auto msg = command(std::vector<std::string>(kEntries, "wrist_roll"), std::vector<uint8_t>(kEntries, 1));
  msg->position.assign(kEntries, 0.5f);
  auto decoded_there = std::make_shared<std::atomic<int>>(0);
  ASSERT_TRUE(in_network_thread([decoded_there] {
    orvo2_set_malloc_hook([decoded_there](size_t size) {
      if (size == kEntries * sizeof(std::string) || size == kEntries * sizeof(float)) ++*decoded_there;
    });
  }));
  pub.publish(msg);
  const bool applied = OrvoTest::wait_until(
      [&] {
        _plugin->execute_lifecycle();
        return _robot->moves == 1;
      },
      std::chrono::seconds(5));
  ASSERT_TRUE(in_network_thread([] { orvo2_set_malloc_hook(nullptr); }));
  ASSERT_TRUE(applied);
  EXPECT_FLOAT_EQ(entry(sent().at(0), 4).pos_ref, 0.5f);
  EXPECT_EQ(decoded_there->load(), 0);
}

// The plug-in's own part of a cycle: an idle cycle, and applying a decoded
// command with its move (roscpp's decoding of a received one allocates).
TEST_F(RosControlTest, IdleCyclesAndApplyingACommandAllocateNothing) {
  ASSERT_TRUE(_plugin->on_initialize());
  auto msg = command({"shoulder_yaw", "elbow_pitch", "ghost"}, {3, 31, 1});
  msg->position = {0.1f, 0.2f, 0.3f};
  msg->velocity = {0.0f, 0.0f, 0.0f};
  // Warm-up: roscpp's per-thread state of the queue is made on the first
  // drain; every message of the robot's tx pool is filled once (the pool grew
  // when the test subscribed after the robot was made).
  _plugin->run();
  for (int i = 0; i < 50; ++i) {
    _plugin->on_cmd_recv(msg);
    sent();
  }

  size_t idle = 0, applying = 0;
  for (int i = 0; i < 100; ++i) {
    {
      Orvo::test::AllocCounter counter;
      _plugin->run();
      idle += counter.count();
      counter.reset();
      _plugin->on_cmd_recv(msg);
      applying += counter.count();
    }
    sent();  // the test's copy allocates; the loan goes back to the pool
  }
  EXPECT_EQ(idle, 0u);
  EXPECT_EQ(applying, 0u);
}

// The plug-in is initialised in its real-time thread; the thread that
// decodes for it is an ordinary one.
TEST_F(RosControlTest, TheDecodingThreadIsNoRealTimeThread) {
  bool initialised = false;
  int refused = 0;
  std::thread plugin_thread([&] {
    sched_param fifo{};
    fifo.sched_priority = 10;
    refused = pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo);
    if (refused == 0) initialised = _plugin->on_initialize();
  });
  plugin_thread.join();
  if (refused != 0) {
    GTEST_SKIP() << "real-time scheduling refused here";
  }
  ASSERT_TRUE(initialised);
  int decoders = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "ros_ctrl_decode") {
      ++decoders;
      EXPECT_EQ(sched_getscheduler(std::stoi(task.path().filename().string())), SCHED_OTHER);
    }
  }
  EXPECT_EQ(decoders, 1);
}

TEST_F(RosControlTest, RobotWithoutJointsFailsInitialisation) {
  Orvo::JournalCapture journal;
  Orvo::RosControl plugin(args(nullptr));
  EXPECT_FALSE(plugin.on_initialize());
  ASSERT_EQ(journal.count("no joints have been found \n"), 1);
  EXPECT_EQ(journal.entries().back().type, Orvo::Journal::Error);
}

TEST_F(RosControlTest, LoadsByNameAndPutsTheRobotInIdle) {
  ASSERT_TRUE(_robot->setControlMode(Orvo::ControlMode::Position()));
  std::unique_ptr<Orvo::ControlPlugin> plugin = Orvo::load_control_plugin(args(_robot));
  ASSERT_TRUE(plugin);
  EXPECT_TRUE(plugin->on_initialize());
  for (const Orvo::ControlMode& mode : _robot->getControlModes()) {
    EXPECT_EQ(mode, Orvo::ControlMode::Idle());
  }
}

orvo_msgs::JointCommand::ConstPtr numbered(float n) {
  auto msg = command({"shoulder_yaw"}, {1});
  msg->position = {n};
  return msg;
}

// More kept than the queue holds: the oldest go, the rest are taken in
// order; a taken message stays with the queue until the next keep lets go of
// it; nothing that arrived before a discard is kept after it.
TEST(CommandQueue, KeepsTheNewestInOrderAndTheTakerReleasesNone) {
  Orvo::CommandQueue queue(5);
  boost::weak_ptr<const orvo_msgs::JointCommand> oldest, last;
  for (uint64_t i = 0; i < 8; ++i) {
    auto msg = numbered(static_cast<float>(i));
    if (i == 0) oldest = msg;
    if (i == 7) last = msg;
    queue.keep(msg, 1, i);
  }
  EXPECT_TRUE(oldest.expired());
  std::vector<float> taken;
  queue.take(100, [&](const orvo_msgs::JointCommand::ConstPtr& msg) { taken.push_back(msg->position[0]); });
  EXPECT_EQ(taken, (std::vector<float>{3, 4, 5, 6, 7}));
  EXPECT_FALSE(last.expired());
  queue.keep(numbered(8), 1, 8);
  EXPECT_TRUE(last.expired());

  ASSERT_TRUE(queue.discard_waiting(10));
  queue.keep(numbered(9), 1, 9);
  queue.keep(numbered(10), 1, 10);
  taken.clear();
  queue.take(100, [&](const orvo_msgs::JointCommand::ConstPtr& msg) { taken.push_back(msg->position[0]); });
  EXPECT_EQ(taken, (std::vector<float>{10}));
}

// A run takes whole messages while their costs stay below its budget.
TEST(CommandQueue, ARunStopsAtItsBudget) {
  Orvo::CommandQueue queue(50);
  for (uint64_t i = 0; i < 3; ++i) queue.keep(numbered(static_cast<float>(i)), 512, i);
  queue.keep(numbered(3), 1000, 3);
  queue.keep(numbered(4), 30, 4);
  queue.keep(numbered(5), 5, 5);
  std::vector<size_t> per_run;
  for (int run = 0; run < 4; ++run) {
    size_t count = 0;
    queue.take(1024, [&](const orvo_msgs::JointCommand::ConstPtr&) { ++count; });
    per_run.push_back(count);
  }
  EXPECT_EQ(per_run, (std::vector<size_t>{2, 2, 2, 0}));
}

// While another thread holds the queue, a take and the start's discard
// return at once, having done nothing.
TEST(CommandQueue, AHeldQueueNeverMakesTheTakerWait) {
  Orvo::CommandQueue queue(50);
  queue.keep(numbered(0), 1, 0);
  queue.keep(numbered(1), 1, 1);
  std::promise<void> holding, release;
  std::thread holder([&] {
    bool first = true;
    queue.take(100, [&](const orvo_msgs::JointCommand::ConstPtr&) {
      if (std::exchange(first, false)) {
        holding.set_value();
        release.get_future().wait();
      }
    });
  });
  holding.get_future().wait();
  size_t taken = 0;
  auto take = std::async(std::launch::async,
                         [&] { queue.take(100, [&](const orvo_msgs::JointCommand::ConstPtr&) { ++taken; }); });
  const bool took_at_once = take.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  auto discard = std::async(std::launch::async, [&] { return queue.discard_waiting(2); });
  const bool discarded_at_once = discard.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  release.set_value();
  holder.join();
  take.get();
  EXPECT_TRUE(took_at_once);
  EXPECT_EQ(taken, 0u);
  EXPECT_TRUE(discarded_at_once);
  EXPECT_FALSE(discard.get());

  // Held no longer: the discard is done, and what came before it is gone.
  queue.keep(numbered(2), 1, 2);
  EXPECT_TRUE(queue.discard_waiting(3));
  queue.take(100, [&](const orvo_msgs::JointCommand::ConstPtr&) { ++taken; });
  EXPECT_EQ(taken, 0u);
}

}  // namespace
