// The simulated example robot (examples/sim_robot) with one side killed and
// started again while the other runs: orvosim under orvocore --simtime
// (orvocore keeps running, its control plug-in gets the joints back to their
// targets on the new simulator, SIGINT still stops it in order), and orvocore
// beside orvosim (a new orvocore takes the channels of the killed one over).

#include <mqueue.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "orvo2/channel/shm_channel_layout.h"
#include "orvo2/channel/shm_segment.h"
#include "child_process.h"
#include "ros_master.h"
#include "run_tool.h"
#include "temp_dir.h"

using namespace std::chrono_literals;
using OrvoTest::ChildProcess;
using testing::HasSubstr;
using testing::Not;

namespace {

const std::string kExample = std::string(ORVO2_EXAMPLES_DIR) + "/sim_robot";

// Removes what a killed simulator or orvocore leaves behind: the four device
// channels, their claims and the clock queue.
void remove_simulator_leftovers() {
  for (const char* channel : {"joint_gz", "link_state_sensor", "imu_gz", "ft_gz"}) {
    Orvo::shm::ShmSegment::unlink(std::string("/orvo2_") + channel);
    Orvo::shm::ShmSegment::unlink(std::string("/orvo2-client_") + channel);
  }
  mq_unlink("/gz_to_orvo2_time");
}

struct Leftovers {
  Leftovers() { remove_simulator_leftovers(); }
  ~Leftovers() { remove_simulator_leftovers(); }
};

ChildProcess* start_simulator(std::unique_ptr<ChildProcess>& slot) {
  slot = std::make_unique<ChildProcess>(std::vector<std::string>{ORVOSIM_PATH, kExample + "/sim_arm.sdf"});
  return slot.get();
}

// The example configuration with the task "track" of the test plug-in in its
// control thread in place of its command input, and the joint master's 1 Hz
// command filter on; without its ROS bridge (it needs a ROS master) unless
// `with_ros`, and then with the bridge's thread made first.
std::string track_config(const OrvoTest::TempDir& dir, const std::vector<std::string>& targets,
                         bool with_ros = false) {
  YAML::Node root = YAML::LoadFile(kExample + "/config.yaml");
  root["robot"]["urdf"] = kExample + "/" + root["robot"]["urdf"].as<std::string>();
  root["robot"]["srdf"] = kExample + "/" + root["robot"]["srdf"].as<std::string>();
  YAML::Node threads;
  if (with_ros) {
    threads["ros_thread"] = root["threads"]["ros_thread"];
  }
  for (const auto& thread : root["threads"]) {
    if (thread.first.as<std::string>() != "ros_thread") {
      threads[thread.first.as<std::string>()] = thread.second;
    }
  }
  root["threads"] = threads;
  root["threads"]["ctrl_thread"]["tasks"].remove("ros_control");
  YAML::Node track;
  track["plugin"] = "robust_track";
  track["params"]["targets"]["type"] = "string_list";
  for (const std::string& target : targets) track["params"]["targets"]["value"].push_back(target);
  root["threads"]["ctrl_thread"]["tasks"]["track"] = track;
  root["parameters"]["/jm/tx_filter_autostart"]["type"] = "bool";
  root["parameters"]["/jm/tx_filter_autostart"]["value"] = true;
  root["parameters"]["/jm/tx_filter_cutoff"]["type"] = "double";
  root["parameters"]["/jm/tx_filter_cutoff"]["value"] = 1.0;
  YAML::Emitter out;
  out << root;
  return dir.write("config.yaml", out.c_str());
}

// `config` with the joint master listed first in its thread and
// shoulder_pitch's URDF range at [0.5, 1.0], which excludes where the
// simulator starts it: rewritten in place, the URDF copied into `dir`.
void master_first_narrow_shoulder(const OrvoTest::TempDir& dir, const std::string& config) {
  YAML::Node root = YAML::LoadFile(config);
  std::ifstream file(root["robot"]["urdf"].as<std::string>());
  std::stringstream text;
  text << file.rdbuf();
  std::string urdf = text.str();
  const std::string range = R"(lower="-1.9" upper="1.9" velocity="2.0")";
  urdf.replace(urdf.find(range), range.size(), R"(lower="0.5" upper="1.0" velocity="2.0")");
  root["robot"]["urdf"] = dir.write("narrow_shoulder.urdf", urdf);
  YAML::Node devices;
  devices.push_back("joint_master");
  for (const auto& type : root["threads"]["hal_thread"]["devices"]) {
    if (type.as<std::string>() != "joint_master") devices.push_back(type.as<std::string>());
  }
  root["threads"]["hal_thread"]["devices"] = devices;
  YAML::Emitter out;
  out << root;
  dir.write("config.yaml", out.c_str());
}

// The process id of the ROS node "/orvocore" that the master knows, or -1.
int orvocore_node_pid() {
  const std::string pid = OrvoTest::run_tool(
      "/usr/bin/python3 -c \"import os, xmlrpc.client as x; "
      "code, _, uri = x.ServerProxy(os.environ['ROS_MASTER_URI']).lookupNode('/test', '/orvocore'); "
      "print(x.ServerProxy(uri).getPid('/test')[2] if code == 1 else -1)\"",
      10);
  return std::atoi(pid.c_str());
}

// Writes `pid` as the server's process id into the channels' segments.
void record_server_pid(pid_t pid) {
  for (const char* channel : {"joint_gz", "link_state_sensor", "imu_gz", "ft_gz"}) {
    Orvo::shm::ShmSegment segment;
    ASSERT_EQ(segment.open_existing(std::string("/orvo2_") + channel), 0) << channel;
    reinterpret_cast<Orvo::shm::ChannelHeader*>(segment.data())->server_pid = pid;
  }
}

// The peak link velocity the plug-in reports with "settled <episode>", or -1.
double peak_link_velocity(const std::string& output, int episode) {
  const std::string line = "robust_track: settled " + std::to_string(episode) + ", peak link velocity ";
  const size_t at = output.find(line);
  return at == std::string::npos ? -1.0 : std::strtod(output.c_str() + at + line.size(), nullptr);
}

}  // namespace

TEST(SimRestart, OrvocoreOutlivesTheSimulatorAndControlsTheJointsOfItsSuccessor) {
  Leftovers leftovers;
  OrvoTest::TempDir dir("robust_sim_restart");
  std::unique_ptr<ChildProcess> sim;
  ASSERT_TRUE(start_simulator(sim)->wait_for_output("4 plug-in(s)", 20s)) << sim->output() << sim->errors();

  // The simulator starts shoulder_pitch outside its range, at 0, and the
  // joint master cycles before the simulator's first frame: the joint is
  // commanded only once sensed, and brought into its range.
  const std::string config = track_config(dir, {"0.8", "0.75", "0.5", "0.2", "-0.4", "0.6"});
  master_first_narrow_shoulder(dir, config);
  ChildProcess core({ORVOCORE_PATH, "--simtime", "--config", config});
  ASSERT_TRUE(core.wait_for_output("started running", 20s)) << core.output() << core.errors();
  ASSERT_TRUE(core.wait_for_output("robust_track: settled 1", 20s)) << core.output() << core.errors();

  // The simulator dies without a word: orvocore goes on.
  sim->stop(SIGKILL);
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(core.running()) << core.errors();

  // A new simulator starts the arm from its model again: the joints leave
  // their targets (shoulder_pitch its range), then the plug-in brings them
  // back, never faster than the slowest joint's URDF velocity limit
  // (shoulder_yaw goes 0.8 rad).
  const auto restarted = std::chrono::steady_clock::now();
  ASSERT_TRUE(start_simulator(sim)->wait_for_output("4 plug-in(s)", 20s)) << sim->output() << sim->errors();
  EXPECT_TRUE(core.wait_for_output("robust_track: lost 1", 10s)) << core.output() << core.errors();
  EXPECT_TRUE(core.wait_for_output("robust_track: settled 2", 20s)) << core.output() << core.errors();
  const double peak = peak_link_velocity(core.output(), 2);
  std::printf("simulator restart: joints settled again %.2f s after the start of the new simulator, peak link "
              "velocity %.3f rad/s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - restarted).count(), peak);
  // The plug-in's reference stays at its targets, so the joint master's
  // filter, re-seeded at the new simulator's state, takes shoulder_yaw's
  // 0.8 rad as a step: its reference moves at most 2 pi / e x 0.8 = 1.85 rad/s,
  // under the URDF's 2.0. The link follows through the simulator's PD law:
  // 1.7 rad/s at most on a quiet machine, up to 2.9 rad/s measured under the
  // load recipe of docs/testing.md (the simulator's steps then come in
  // bursts); without the re-seed the reset to the old target drove it at
  // 10.4 rad/s.
  EXPECT_GE(peak, 0.0) << core.output();
  EXPECT_LT(peak, 4.0) << core.output();

  // Killed once more, and orvocore is stopped while no simulator runs.
  sim->stop(SIGKILL);
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(core.running()) << core.errors();
  const auto interrupted = std::chrono::steady_clock::now();
  core.signal(SIGINT);
  ASSERT_TRUE(core.wait_for_exit(5s)) << core.output() << core.errors();
  EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 2500ms);
  EXPECT_EQ(core.exit_code(), 0) << core.errors();
  EXPECT_THAT(core.output(), HasSubstr("gracefully stopping"));
  EXPECT_THAT(core.output() + core.errors(), Not(HasSubstr("safety limits exceeded")));
}

TEST(SimRestart, ASecondOrvocoreTakesOverTheChannelsOfAKilledOne) {
  Leftovers leftovers;
  OrvoTest::TempDir dir("robust_core_restart");
  std::unique_ptr<ChildProcess> sim;
  ASSERT_TRUE(start_simulator(sim)->wait_for_output("4 plug-in(s)", 20s)) << sim->output() << sim->errors();

  const std::vector<std::string> first_targets(6, "0.3");
  auto first = std::make_unique<ChildProcess>(
      std::vector<std::string>{ORVOCORE_PATH, "--simtime", "--config", track_config(dir, first_targets)});
  ASSERT_TRUE(first->wait_for_output("robust_track: settled 1", 20s)) << first->output() << first->errors();
  // Killed without a chance to give the channels up.
  first->stop(SIGKILL);

  OrvoTest::TempDir second_dir("robust_core_restart_second");
  const std::vector<std::string> second_targets(6, "-0.2");
  ChildProcess second({ORVOCORE_PATH, "--simtime", "--config", track_config(second_dir, second_targets)});
  ASSERT_TRUE(second.wait_for_output("robust_track: settled 1", 20s)) << second.output() << second.errors();
  EXPECT_THAT(second.output(), Not(HasSubstr("already has a client")));
  second.signal(SIGINT);
  ASSERT_TRUE(second.wait_for_exit(5s));
  EXPECT_EQ(second.exit_code(), 0) << second.errors();
  EXPECT_TRUE(sim->running()) << sim->errors();
}

// A dead simulator's process id can be taken by any process, e.g. by another
// user forking until it gets it. Its segments still count as dead: orvocore
// says its server is gone, and a new simulator takes them over.
TEST(SimRestart, ASimulatorIsGoneWhateverProcessHasItsIdNow) {
  Leftovers leftovers;
  OrvoTest::TempDir dir("robust_pid_reuse");
  std::unique_ptr<ChildProcess> sim;
  ASSERT_TRUE(start_simulator(sim)->wait_for_output("4 plug-in(s)", 20s)) << sim->output() << sim->errors();
  ChildProcess core({ORVOCORE_PATH, "--simtime", "--config", track_config(dir, std::vector<std::string>(6, "0.3"))});
  ASSERT_TRUE(core.wait_for_output("robust_track: settled 1", 20s)) << core.output() << core.errors();

  // The segments name a live process as their server; the server dies.
  ChildProcess heir({"/bin/sleep", "60"});
  record_server_pid(heir.pid());
  const pid_t server = sim->pid();
  const auto killed = std::chrono::steady_clock::now();
  sim->stop(SIGKILL);
  EXPECT_TRUE(core.wait_for_output("ClientManager: channel 'joint_gz': its server (process " +
                                       std::to_string(server) + ") is gone; waiting for a new one",
                                   5s))
      << core.output();
  std::printf("server id taken: its loss logged %.2f s after the kill\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count());

  ASSERT_TRUE(start_simulator(sim)->wait_for_output("4 plug-in(s)", 20s)) << sim->output() << sim->errors();
  EXPECT_TRUE(core.wait_for_output("robust_track: settled 2", 20s)) << core.output() << core.errors();
  EXPECT_EQ(core.stop(SIGINT), 0) << core.errors();
  EXPECT_TRUE(sim->running()) << sim->errors();
}

// A second orvocore on the channels a live one drives would take the ROS
// node's name from the one that drives the robot, and its channels once a
// simulator serves them: it ends its start-up first, naming the channel and
// the process, whichever thread runs the bridge, before any simulator, while
// one serves and while none does.
TEST(SimRestart, ASecondOrvocoreOnDrivenChannelsIsRefusedBeforeItJoinsRos) {
  Leftovers leftovers;
  const OrvoTest::RosMaster master("robust_second_core");
  ASSERT_TRUE(master.ready());
  OrvoTest::TempDir dir("robust_second_core");
  const std::string config = track_config(dir, std::vector<std::string>(6, "0.3"), true);
  ChildProcess first({ORVOCORE_PATH, "--simtime", "--config", config});
  ASSERT_TRUE(first.wait_for_output("waiting for the simulator's first clock message", 20s))
      << first.output() << first.errors();
  const auto refused = [&](const char* when) {
    const auto started = std::chrono::steady_clock::now();
    ChildProcess second({ORVOCORE_PATH, "--simtime", "--config", config});
    ASSERT_TRUE(second.wait_for_exit(20s)) << when << second.output();
    std::printf("second orvocore %s: refused %.2f s after its start\n", when,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    EXPECT_EQ(second.exit_code(), 1) << when;
    EXPECT_THAT(second.errors(), HasSubstr("ClientManager: channel 'joint_gz' is already driven by a client in process " +
                                           std::to_string(first.pid())))
        << when;
    EXPECT_THAT(second.output(), Not(HasSubstr("started running"))) << when;
  };
  refused("before any simulator");

  std::unique_ptr<ChildProcess> sim;
  ASSERT_TRUE(start_simulator(sim)->wait_for_output("4 plug-in(s)", 20s)) << sim->output() << sim->errors();
  ASSERT_TRUE(first.wait_for_output("robust_track: settled 1", 20s)) << first.output() << first.errors();
  for (int i = 0; i < 200 && orvocore_node_pid() != first.pid(); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_EQ(orvocore_node_pid(), first.pid());
  refused("while a simulator serves");

  sim->stop(SIGKILL);
  ASSERT_TRUE(first.wait_for_output("ClientManager: channel 'joint_gz': its server (process", 5s)) << first.output();
  refused("while no simulator serves");
  EXPECT_EQ(orvocore_node_pid(), first.pid());

  // The first keeps its channels on the next simulator.
  ASSERT_TRUE(start_simulator(sim)->wait_for_output("4 plug-in(s)", 20s)) << sim->output() << sim->errors();
  EXPECT_TRUE(first.wait_for_output("robust_track: settled 2", 20s)) << first.output() << first.errors();
  EXPECT_EQ(orvocore_node_pid(), first.pid());
  EXPECT_EQ(first.stop(SIGINT), 0) << first.errors();
}
