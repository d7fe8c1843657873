// orvocore as a user runs it: options, start-up, SIGINT and bad input.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "child_process.h"
#include "dummy_arm.h"
#include "temp_dir.h"
#include "wait_until.h"

using namespace std::chrono_literals;
using OrvoTest::ChildProcess;
using OrvoTest::TempDir;
using OrvoTest::WorkerThread;

namespace {

// The example arm's first two joints.
OrvoTest::RobotConfig two_joints() { return OrvoTest::dummy_arm_config(ORVO2_EXAMPLES_DIR "/dummy_robot/", 2); }

// A worker thread with a 10 ms period and no devices or tasks, for configurations that only need
// some thread to run.
const WorkerThread idle = WorkerThread("idle", "10ms");

// --version and --help succeed with their text. An unknown option fails with status 1 before
// start-up. With neither a configuration option nor ORVO_CONFIG set, the run fails with status 1
// and names both ways to give one.
TEST(Launcher, VersionHelpAndBadOptions) {
  ChildProcess version({ORVOCORE_PATH, "--version"});
  ASSERT_TRUE(version.wait_for_exit(5s));
  EXPECT_EQ(version.exit_code(), 0);
  EXPECT_NE(version.output().find("version: 2.0.0"), std::string::npos) << version.output();

  ChildProcess help({ORVOCORE_PATH, "--help"});
  ASSERT_TRUE(help.wait_for_exit(5s));
  EXPECT_EQ(help.exit_code(), 0);
  for (const char* text :
       {"-V,  --verbose", "Print additional output", "-S,  --simtime", "Synchronize with simulation time",
        "-C <filepath>,  --config <filepath>", "Path to the orvo2 yaml configuration file", "--,  --ignore_rest",
        "--version", "-h,  --help"}) {
    // Each option's text only has to appear somewhere in the help output; their order is not
    // checked.
    EXPECT_NE(help.output().find(text), std::string::npos) << text;
  }

  ChildProcess bad({ORVOCORE_PATH, "--no-such-option"});
  ASSERT_TRUE(bad.wait_for_exit(5s));
  EXPECT_EQ(bad.exit_code(), 1);
  // The parse error is accepted on either stream, so the two are searched together.
  EXPECT_NE((bad.output() + bad.errors()).find("PARSE ERROR"), std::string::npos);
  EXPECT_EQ(bad.output().find("started running"), std::string::npos);

  ChildProcess no_config({ORVOCORE_PATH});
  ASSERT_TRUE(no_config.wait_for_exit(5s));
  EXPECT_EQ(no_config.exit_code(), 1);
  // Not verbose: the robot-model library's warning still prints.
  EXPECT_NE(no_config.output().find("WARNING in getOrvoConfig : ORVO_CONFIG env variable not set."),
            std::string::npos)
      << no_config.output();
  // The error must name both the command-line option and the environment variable.
  for (const char* way : {"--config FILE", "ORVO_CONFIG"}) {
    EXPECT_NE(no_config.errors().find(way), std::string::npos) << no_config.errors();
  }
}

// A 1 ms thread with a real-time FIFO priority, a device and a plug-in task runs beside a thread
// with a 5 s period. SIGINT must end the run with status 0 within 1.5 s, and the stop message must
// follow the start message.
TEST(Launcher, RunsUntilSigintThenStopsInOrderWithinASecond) {
  TempDir dir("launcher_run");
  // A thread asleep in a long period does not hold the stop up.
  const std::string config =
      two_joints()
          .thread(WorkerThread("hal_thread", "1ms")
                      .fifo(60)
                      .devices({"joint_dummy"})
                      .task("probe", "test_plugin", {{"gain", "double", "0.5"}}))
          .thread(WorkerThread("slow_thread", "5s"))
          .write(dir);
  ChildProcess launcher({ORVOCORE_PATH, "--config", config});
  ASSERT_TRUE(launcher.wait_for_output("started running", 10s)) << launcher.output() << launcher.errors();
  // The plug-in got its robot interface from the real-time back end.
  EXPECT_EQ(launcher.output().find("gets no robot interface"), std::string::npos) << launcher.output();
  // Lets the 1 ms thread run some cycles before the interrupt.
  std::this_thread::sleep_for(200ms);

  const auto interrupted = std::chrono::steady_clock::now();
  launcher.signal(SIGINT);
  ASSERT_TRUE(launcher.wait_for_exit(3s));
  // The 1.5 s bound is well under slow_thread's 5 s period, so the stop cannot be waiting for that
  // thread's next cycle.
  EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 1500ms);
  EXPECT_EQ(launcher.exit_code(), 0) << launcher.errors();
  const std::string output = launcher.output();
  EXPECT_NE(output.find("gracefully stopping"), std::string::npos) << output;
  // If "gracefully stopping" were missing, find would return npos, the largest value, and this
  // check would pass; the check above catches that case.
  EXPECT_LT(output.find("started running"), output.find("gracefully stopping"));
  // A clean stop writes nothing to standard error.
  EXPECT_EQ(launcher.errors(), "");
}

// Reads `fd` (non-blocking) until `text` arrived, for at most `limit`.
bool read_until(int fd, const std::string& text, std::chrono::milliseconds limit) {
  // seen keeps everything read across polls, so text split between two chunks is still found.
  std::string seen;
  char chunk[4096];
  const auto arrived = [&] {
    ssize_t n;
    // The fd is non-blocking, so read returns -1 once the pipe is empty, or 0 at end of file; both
    // end this drain until the next poll.
    while ((n = ::read(fd, chunk, sizeof(chunk))) > 0) {
      seen.append(chunk, static_cast<size_t>(n));
    }
    return seen.find(text) != std::string::npos;
  };
  // Re-runs the drain every 10 ms until the text shows up or the limit passes.
  return OrvoTest::wait_until(arrived, limit, 10ms);
}

// Standard output and error in one pipe that nobody reads once the robot
// runs, or whose reader has gone after the start-up or before it: a stop
// signal ends orvocore in order, with status 0, and SIGPIPE never ends it.
TEST(Launcher, AStalledOrClosedOutputNeverHoldsTheStop) {
  TempDir dir("launcher_outputs");
  const std::string config = two_joints().thread(WorkerThread("hal_thread", "1ms").devices({"joint_dummy"})).write(dir);
  const std::string fifo = dir.path() + "/output";
  // Both of the child's output streams go to this FIFO, and the test controls its reading end.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string way : {"stalled", "closed after start-up", "closed from the start"}) {
    // The reader is opened before the child starts, so the FIFO has a reader when the child's side
    // opens it. O_NONBLOCK lets this open return without waiting for a writer.
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ChildProcess launcher({ORVOCORE_PATH, "--verbose", "--config", config}, fifo);
    int filler = -1;
    // No reader is left, so the child's start-up output goes into a pipe with no reader.
    if (way == "closed from the start") {
      ::close(reader);
      reader = -1;
      // Its start-up writes to the closed pipe: still running a second later.
      EXPECT_FALSE(launcher.wait_for_exit(1s)) << way;
    } else {
      // In the other two cases, the child must first get through start-up, and its start message
      // must come through the pipe.
      ASSERT_TRUE(read_until(reader, "started running", 10s)) << way;
    }
    if (way == "stalled") {
      // A second, non-blocking write end fills the pipe's buffer until write fails. The reader
      // stays open but is never read, so the child's next writes find a full pipe rather than a
      // closed one.
      filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      const std::string block(4096, 'x');
      while (::write(filler, block.data(), block.size()) > 0) {
      }
    } else if (reader >= 0) {
      ::close(reader);
      reader = -1;
    }
    const auto signalled = std::chrono::steady_clock::now();
    // The stalled case is stopped with SIGTERM and the others with SIGINT, so both stop signals
    // are exercised.
    launcher.signal(way == "stalled" ? SIGTERM : SIGINT);
    EXPECT_TRUE(launcher.wait_for_exit(5s)) << way;
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 5s) << way;
    EXPECT_FALSE(launcher.killed_by(SIGPIPE)) << way;
    // Interrupted before its start-up was over, SIGINT ends it at once.
    if (!(way == "closed from the start" && launcher.killed_by(SIGINT))) {
      EXPECT_EQ(launcher.exit_code(), 0) << way;
    }
    // A descriptor already closed above was set to -1 and is skipped.
    for (const int fd : {filler, reader}) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }
}

// ORVO_CONFIG names a file whose first line holds the configuration path. Only its first 299
// characters are used, so the 101 extra 'x' characters and the second line must be ignored.
TEST(Launcher, ConfigurationPathFromTheFirst299CharactersOfOrvoConfig) {
  TempDir dir("launcher_env");
  // A folder deep enough for the configuration's path to be 299 characters.
  std::string folder;
  // Length of dir/folder/config.yaml: the directory, a slash, the folder, a slash and the
  // 11-character file name.
  auto path_length = [&] { return dir.path().size() + 1 + folder.size() + 1 + std::string("config.yaml").size(); };
  while (path_length() < 299) {
    const size_t missing = 299 - path_length();
    // The folder grows in parts of at most 100 'd's, and every part after the first also spends
    // one character on its slash. For a 20-character directory, the length goes 33, then 133 after
    // the first part, then 234 after a second part of 100 plus its slash, then 299 after a part of
    // 64 plus its slash.
    folder += (folder.empty() ? "" : "/") + std::string(std::min<size_t>(missing - (folder.empty() ? 0 : 1), 100), 'd');
  }
  ASSERT_EQ(path_length(), 299u);
  const std::string config = two_joints().thread(idle).write(dir, folder);
  // Checks that the written file landed at the computed path of exactly 299 characters.
  ASSERT_EQ(config.size(), 299u);
  // The first line is 400 characters long; the expected resolved path, checked below, is its first
  // 299.
  const std::string pointer = dir.write("orvo_config", config + std::string(101, 'x') + "\nsecond line\n");

  ChildProcess launcher({ORVOCORE_PATH, "--verbose"}, {{"ORVO_CONFIG", pointer}});
  ASSERT_TRUE(launcher.wait_for_output("started running", 10s)) << launcher.output() << launcher.errors();
  // Verbose: the robot-model library's debug lines print.
  EXPECT_NE(launcher.output().find("$ORVO_CONFIG -> " + pointer + "\n"), std::string::npos) << launcher.output();
  // The resolved path is followed directly by a newline, so nothing past the 299th character was
  // taken.
  EXPECT_NE(launcher.output().find("getOrvoConfig -> " + config + "\n"), std::string::npos) << launcher.output();
  launcher.signal(SIGINT);
  ASSERT_TRUE(launcher.wait_for_exit(3s));
  EXPECT_EQ(launcher.exit_code(), 0);
}

TEST(Launcher, BadConfigurationsEndWithAMessageAndStatusOne) {
  TempDir dir("launcher_bad");
  // name labels failures, config is the path passed with -C, and message must appear somewhere in
  // standard error.
  struct Case {
    std::string name;
    std::string config;
    std::string message;
  };
  // A device type with no library behind it.
  const std::string unknown_device = two_joints()
                                         .device("imu_nowhere", "base_imu", 20)
                                         .thread(WorkerThread("hal", "1ms").devices({"imu_nowhere"}))
                                         .write(dir, "unknown_device");
  // A URDF nested deeper than any robot, and robot files that are devices.
  const std::string deep_urdf = two_joints().thread(idle).write(dir, "deep");
  // 50,000 opened and never-closed visual elements nest far beyond the 256 levels that the
  // expected message names.
  std::string deep = "<robot name='deep'><link name='base'>";
  for (int level = 0; level < 50000; ++level) {
    deep += "<visual>";
  }
  // Written into the deep folder, beside the configuration that was written there.
  dir.write("deep/dummy_arm.urdf", deep);
  // A single joint and an empty threads map, appended to the hand-written robot sections of the
  // two device cases below.
  const std::string devices = "joints: {joint_dummy: [{name: shoulder_yaw, id: 1}]}\nthreads: {}\n";
  // A joint-master option of the wrong type.
  const std::string master_option = two_joints()
                                        .device("joint_master", "all_joints", 100)
                                        .thread(WorkerThread("hal", "1ms").devices({"joint_dummy", "joint_master"}))
                                        .parameter({"/jm/tx_filter_cutoff", "int", "5"})
                                        .write(dir, "master_option");
  const Case cases[] = {
      {"missing file", dir.path() + "/absent.yaml", "absent.yaml"},
      {"URDF read from a device",
       dir.write("zero_urdf.yaml", "robot: {urdf: /dev/zero}\n" + devices),
       "robot/urdf: '/dev/zero' is larger than 16777216 bytes: not a robot description"},
      {"SRDF read from a device",
       dir.write("random_srdf.yaml",
                 "robot: {urdf: " + std::string(ORVO2_EXAMPLES_DIR) +
                     "/dummy_robot/dummy_arm.urdf, srdf: /dev/urandom}\n" + devices),
       "robot/srdf: '/dev/urandom' is larger than 16777216 bytes"},
      {"URDF nested 50,000 levels", deep_urdf, "nests elements more than 256 levels deep"},
      {"joint-master option of the wrong type", master_option,
       "parameter '/jm/tx_filter_cutoff' holds a value of type 'int', expected 'double'"},
      {"malformed YAML", dir.write("malformed.yaml", "robot: {urdf: [\n"), "malformed.yaml"},
      // Every joint device the robot model cannot use is named, not the first entry.
      {"joints the URDF does not have",
       two_joints()
           .joint("joint_dummy", "elbow_pitchx", 3)
           .joint("joint_dummy", "wrist_yawx", 4)
           .thread(idle)
           .write(dir, "renamed"),
       "joint device 'elbow_pitchx' names no joint of the URDF; joint device 'wrist_yawx' names no "
       "joint of the URDF"},
      {"unknown device type", unknown_device, "liborvodev_imu_nowhere.so"},
      {"unknown plug-in",
       two_joints().thread(WorkerThread("ctrl", "1ms").task("t", "nowhere")).write(dir, "unknown_plugin"),
       "unable to load plug-in 'nowhere' for task 't'"},
      // A name that ROS would refuse for the task's services.
      {"task name ROS refuses",
       two_joints().thread(WorkerThread("ctrl", "1ms").task("2ctl", "test_plugin")).write(dir, "digit_task"),
       "threads/ctrl/tasks/2ctl: task name '2ctl' does not start with a letter"},
      {"plug-in that throws when built",
       two_joints()
           .thread(WorkerThread("ctrl", "1ms").task("t", "test_plugin", {{"throw_in_constructor", "bool", "true"}}))
           .write(dir, "throwing_plugin"),
       "test plug-in refused to be built"},
  };
  for (const Case& bad : cases) {
    ChildProcess launcher({ORVOCORE_PATH, "-C", bad.config});
    ASSERT_TRUE(launcher.wait_for_exit(10s)) << bad.name;
    EXPECT_EQ(launcher.exit_code(), 1) << bad.name;
    const std::string errors = launcher.errors();
    // rfind with position 0 only matches at the start, so standard error must begin with the
    // program's prefix.
    EXPECT_EQ(errors.rfind("orvocore: ", 0), 0u) << bad.name << ": " << errors;
    EXPECT_NE(errors.find(bad.message), std::string::npos) << bad.name << ": " << errors;
    EXPECT_EQ(launcher.output().find("started running"), std::string::npos) << bad.name;
    // The lines of other threads, still queued at the failure, are written first.
    if (bad.name == "plug-in that throws when built") {
      // Output that the plug-in's own thread queued before the constructor threw must still be
      // written before the process exits.
      EXPECT_NE(launcher.output().find("test plug-in: a line from a thread of its own"), std::string::npos)
          << launcher.output();
    }
  }
}

}  // namespace
