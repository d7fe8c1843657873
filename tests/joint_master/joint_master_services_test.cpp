// The joint master's services called by their framework names from another
// thread while the master cycles, and its status message.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "master_rig.h"
#include "orvo2/context/journal.h"

using namespace Orvo;
using namespace Orvo::test;

namespace {

void set_period(std::chrono::nanoseconds period) {
  Context().paramManager().setParam("/jm/period", period);
}

// What refused a master made with `options`, or "started".
std::string start_error(const RigOptions& options) {
  try {
    MasterRig rig(arm_joints(1), options);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "started";
}

const char* const kCutoffRule =
    "; a cut-off must be positive, below half the sample rate and give finite filter coefficients";

Hal::joint_tx_limits position_limit(float max_pos) {
  Hal::joint_tx_limits limits;
  limits.max.pos_ref = max_pos;
  return limits;
}

}  // namespace

TEST(JointMasterServices, StatusEveryCycleAndTheMask) {
  JournalCapture journal;
  MasterRig rig(arm_joints(1), RigOptions{false});
  for (int k = 0; k < 5; ++k) {
    rig.cycle();
  }
  ASSERT_EQ(rig.status.size(), 5u);
  EXPECT_EQ(rig.status.back().mask, 0xFFFFFFFFu);
  EXPECT_FALSE(rig.status.back().tx_filter_enabled);
  EXPECT_EQ(rig.status.back().tx_filter_cutoff, 100.0);

  bool reply = false;
  ASSERT_TRUE(rig.call<unsigned>("/joint_master/set_mask", 5u, reply));
  EXPECT_TRUE(reply);
  EXPECT_EQ(journal.count("joint_master: setting mask to 5 \n"), 1);
  rig.cycle();
  EXPECT_EQ(rig.status.back().mask, 5u);
}

TEST(JointMasterServices, FilterNeedsAKnownPeriodAndAValidCutoff) {
  if (period_is_set()) {
    GTEST_SKIP() << "needs a process without a period (ctest runs each test alone)";
  }
  JournalCapture journal;
  // Without a period only the first part of the rule can be checked; 0 Hz
  // would give the filter NaN coefficients once it is on.
  EXPECT_EQ(start_error(RigOptions{false, true, false, 0.0}),
            std::string("joint master: parameter '/jm/tx_filter_cutoff' refused: cutoff frequency 0 "
                        "Hz is not positive and finite") +
                kCutoffRule);
  EXPECT_NE(start_error(RigOptions{false, true, false, std::nan("")}), "started");
  MasterRig rig(arm_joints(1), RigOptions{false});
  rig.cycle();
  bool reply = true;
  ASSERT_TRUE(rig.call<bool>("/joint_master/enable_tx_filter", true, reply));
  EXPECT_FALSE(reply);
  EXPECT_EQ(journal.count("cannot enable filter: period parameter unspecified \n"), 1);
  reply = true;
  ASSERT_TRUE(rig.call<double>("/joint_master/set_tx_filter_cutoff", 5.0, reply));
  EXPECT_FALSE(reply);  // no sample time yet
  EXPECT_EQ(journal.count("cannot set cutoff frequency to 5 Hz: control period unknown \n"), 1);
  set_period(std::chrono::nanoseconds(0));
  ASSERT_TRUE(rig.call<bool>("/joint_master/enable_tx_filter", true, reply));
  EXPECT_FALSE(reply);
  EXPECT_EQ(journal.count("cannot enable filter: period parameter invalid \n"), 1);
  rig.cycle();
  EXPECT_FALSE(rig.status.back().tx_filter_enabled);
  EXPECT_EQ(rig.status.back().tx_filter_cutoff, 100.0);

  // The thread's period parameter serves a cut-off before the filter ran.
  set_period(std::chrono::milliseconds(1));
  ASSERT_TRUE(rig.call<double>("/joint_master/set_tx_filter_cutoff", 5.0, reply));
  EXPECT_TRUE(reply);
  EXPECT_EQ(journal.count("set cutoff frequency to 5 Hz \n"), 1);
  ASSERT_TRUE(rig.call<bool>("/joint_master/enable_tx_filter", false, reply));
  EXPECT_TRUE(reply);
  EXPECT_EQ(journal.count("filter disabled successfully with period = 0.001s, cutoff = 5 Hz \n"), 1);
  // The refusal of 500 Hz is seen in the flood below: one line a second.
  for (double bad : {-5.0, 0.0, std::nan(""), 500.0}) {
    ASSERT_TRUE(rig.call<double>("/joint_master/set_tx_filter_cutoff", bad, reply));
    EXPECT_FALSE(reply);
  }
  EXPECT_EQ(journal.count(std::string("invalid cutoff frequency requested: -5 Hz is not positive and finite") +
                          kCutoffRule + " \n"),
            1);
  rig.cycle();
  EXPECT_FALSE(rig.status.back().tx_filter_enabled);
  EXPECT_EQ(rig.status.back().tx_filter_cutoff, 5.0);
}

// A cut-off far below the sample rate overflows the coefficients to infinity:
// the filter would send NaN from its first cycle and stop the joints for good.
TEST(JointMasterServices, ACutoffWhoseCoefficientsOverflowIsRefusedEverywhere) {
  JournalCapture journal;
  set_period(std::chrono::milliseconds(1));
  // A configured cut-off that breaks any part of the rule refuses the start:
  // the filter asked for is never silently left off.
  const std::string refusal = "joint master: parameter '/jm/tx_filter_cutoff' refused: cutoff frequency ";
  EXPECT_EQ(start_error(RigOptions{false, true, true, 1e-300}),
            refusal + "1e-300 Hz gives filter coefficients that are not finite at a period of 0.001s" +
                kCutoffRule);
  EXPECT_EQ(start_error(RigOptions{false, true, false, 600.0}),
            refusal + "600 Hz is not below half the sample rate (500 Hz at a period of 0.001s)" +
                kCutoffRule);
  EXPECT_EQ(start_error(RigOptions{false, true, false, 400.0}), "started");
  MasterRig rig(arm_joints(1), RigOptions{false, true, true});
  const std::string refused = std::string("invalid cutoff frequency requested: 1e-300 Hz gives filter "
                                          "coefficients that are not finite at a period of 0.001s") +
                              kCutoffRule + " \n";
  rig.cycle();
  EXPECT_TRUE(rig.status.back().tx_filter_enabled);
  bool reply = true;
  ASSERT_TRUE(rig.call<double>("/joint_master/set_tx_filter_cutoff", 1e-300, reply));
  EXPECT_FALSE(reply);
  EXPECT_EQ(journal.count(refused), 1);

  // A cut-off that holds at 1 ms no longer does once the period is 1 ns.
  ASSERT_TRUE(rig.call<double>("/joint_master/set_tx_filter_cutoff", 1e-150, reply));
  EXPECT_TRUE(reply);
  set_period(std::chrono::nanoseconds(1));
  ASSERT_TRUE(rig.call<bool>("/joint_master/enable_tx_filter", true, reply));
  EXPECT_FALSE(reply);
  EXPECT_EQ(journal.count(std::string("cannot enable filter: cutoff frequency 1e-150 Hz gives filter "
                                      "coefficients that are not finite at a period of 1e-09s") +
                          kCutoffRule + " \n"),
            1);
  rig.send({1}, {command(0.001f, 0, 0, 1)});
  for (int k = 0; k < 20; ++k) {
    rig.cycle();
  }
  EXPECT_FALSE(journal.contains("violation"));
  EXPECT_TRUE(std::isfinite(rig.sent(0).pos_ref));
  EXPECT_EQ(rig.status.back().mask, 0xFFFFFFFFu);
}

TEST(JointMasterServices, FilteredStepFollowsTheDesignAndSettles) {
  JournalCapture journal;
  set_period(std::chrono::milliseconds(1));
  MasterRig rig(arm_joints(1), RigOptions{false});
  rig.cycle();
  bool reply = false;
  ASSERT_TRUE(rig.call<bool>("/joint_master/enable_tx_filter", true, reply));
  EXPECT_TRUE(reply);
  EXPECT_EQ(journal.count("filter enabled successfully with period = 0.001s, cutoff = 100 Hz \n"), 1);
  rig.cycle();
  EXPECT_TRUE(rig.status.back().tx_filter_enabled);

  // 100 Hz, zeta 1, 1 ms; at rest at 0 every history is exactly 0.
  const double w = 6.283185307179586 * 100.0 * 0.001;
  const double a0 = 1 + 4 / w + 4 / (w * w), a1 = 2 - 8 / (w * w), a2 = 1 - 4 / w + 4 / (w * w);
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  const double x = 0.5;
  rig.send({1}, {command(float(x), 0, 1.5f, 5)});
  for (int k = 0; k < 5; ++k) {
    rig.cycle();
    const double y = (x + 2 * x1 + x2 - a1 * y1 - a2 * y2) / a0;
    EXPECT_NEAR(rig.sent(0).pos_ref, y, 1e-7) << "cycle " << k;
    EXPECT_EQ(rig.sent(0).tor_ref, 1.5f);
    x2 = x1, x1 = x, y2 = y1, y1 = y;
  }
  EXPECT_GT(rig.sent(0).pos_ref, 0.1f);
  EXPECT_LT(rig.sent(0).pos_ref, 0.45f);  // on its way, not there
  for (int k = 0; k < 300; ++k) {
    rig.cycle();
  }
  EXPECT_EQ(rig.sent(0).pos_ref, 0.5f);
}

TEST(JointMasterServices, AutostartWaitsForThePeriod) {
  if (period_is_set()) {
    GTEST_SKIP() << "needs a process without a period (ctest runs each test alone)";
  }
  JournalCapture journal;
  MasterRig rig(arm_joints(1), RigOptions{false, true, true, 50.0});
  for (int k = 0; k < 3; ++k) {
    rig.cycle();
  }
  EXPECT_FALSE(rig.status.back().tx_filter_enabled);
  EXPECT_FALSE(journal.contains("cannot enable filter"));
  set_period(std::chrono::microseconds(500));
  rig.cycle();
  EXPECT_TRUE(rig.status.back().tx_filter_enabled);
  EXPECT_EQ(rig.status.back().tx_filter_cutoff, 50.0);
  EXPECT_EQ(journal.count("filter enabled successfully with period = 0.0005s, cutoff = 50 Hz \n"), 1);
}

TEST(JointMasterServices, AutostartWithAZeroPeriodGivesUp) {
  JournalCapture journal;
  set_period(std::chrono::nanoseconds(0));
  MasterRig rig(arm_joints(1), RigOptions{false, true, true});
  for (int k = 0; k < 3; ++k) {
    rig.cycle();
  }
  set_period(std::chrono::milliseconds(1));
  rig.cycle();
  EXPECT_EQ(journal.count("cannot enable filter: period parameter invalid \n"), 1);
  EXPECT_FALSE(rig.status.back().tx_filter_enabled);
}

TEST(JointMasterServices, SetLimitsByIdAndRefusals) {
  JournalCapture journal;
  MasterRig rig(arm_joints(2), RigOptions{false, false});
  rig.cycle();
  Hal::JointMasterLimits request(2);
  request.info[0].id = 2;
  request.info[1].id = 1;
  request.limits = {position_limit(0.2f), position_limit(0.1f)};
  bool reply = false;
  ASSERT_TRUE(rig.call<Hal::JointMasterLimits>("/joint_master/set_limits", request, reply));
  EXPECT_TRUE(reply);
  EXPECT_EQ(journal.count("setting new safety limits \n"), 1);
  rig.send({1, 2}, {command(0.15f, 0, 0, 1), command(0.15f, 0, 0, 1)});
  rig.cycle();
  EXPECT_EQ(journal.count("'shoulder_yaw' safety limit violation detected in tx (see above) \n"), 1);
  EXPECT_EQ(journal.count("'shoulder_pitch' safety limit violation detected in tx (see above) \n"), 0);

  // An unknown id: nothing is applied and no reply comes.
  request.info = {{"", "", 2}, {"", "", 42}};
  request.limits = {position_limit(0.1f), position_limit(0.1f)};
  EXPECT_FALSE(rig.call<Hal::JointMasterLimits>("/joint_master/set_limits", request, reply,
                                                std::chrono::milliseconds(300)));
  EXPECT_EQ(journal.count("could not find joint with id = 42, available ids are [1, 2] \n"), 1);
  journal.clear();
  rig.send({2}, {command(0.16f, 0, 0, 1)});  // within the bound of 0.2 it kept
  rig.cycle();
  EXPECT_EQ(journal.count("'shoulder_pitch' safety limit violation detected in tx (see above) \n"), 0);

  // A limits list shorter than its joint list is refused whole.
  request.info = {{"", "", 1}, {"", "", 2}};
  request.limits = {position_limit(5.0f)};
  ASSERT_TRUE(rig.call<Hal::JointMasterLimits>("/joint_master/set_limits", request, reply));
  EXPECT_FALSE(reply);
  EXPECT_EQ(journal.count("set_limits refused: 1 limits for 2 joints \n"), 1);

  // Bounds no command can meet are refused whole, with the joint and values.
  request.limits = {position_limit(0.5f), position_limit(0.5f)};
  request.limits[1].min.pos_ref = 1.0f;
  ASSERT_TRUE(rig.call<Hal::JointMasterLimits>("/joint_master/set_limits", request, reply));
  EXPECT_FALSE(reply);
  EXPECT_EQ(journal.count("set_limits refused: joint 'shoulder_pitch' (id 2) pos_ref bounds [1, "
                          "0.5], rate 3.4028235e+38: min is above max \n"),
            1);
  request.limits = {position_limit(0.5f), position_limit(0.5f)};
  request.limits[0].max_delta.pos_ref = -1.0f;  // no step could pass (its line: in the flood below)
  ASSERT_TRUE(rig.call<Hal::JointMasterLimits>("/joint_master/set_limits", request, reply));
  EXPECT_FALSE(reply);
  journal.clear();
  rig.send({1}, {command(0.05f, 0, 0, 1)});
  rig.cycle();
  EXPECT_FALSE(journal.contains("violation"));
}

// A peer calls the services and sends commands as fast as it likes: each kind
// of line gets through at most once a second (whatever the other kinds do),
// the next one of its kind telling how many were held back, while every call
// still gets its reply.
TEST(JointMasterServices, AFloodOfCallsGivesOneLineASecondPerKind) {
  JournalCapture journal;
  set_period(std::chrono::milliseconds(1));
  MasterRig rig(arm_joints(2), RigOptions{false, false});
  rig.cycle();
  Hal::JointMasterLimits no_step(2);
  no_step.info[0].id = 1;
  no_step.info[1].id = 2;
  no_step.limits = {position_limit(0.5f), position_limit(0.5f)};
  no_step.limits[0].max_delta.pos_ref = -1.0f;
  Hal::JointMasterLimits unknown(1);
  unknown.info[0].id = 42;
  struct Kind {
    std::string start;  // of the kind's lines
    std::function<void()> call;
  };
  bool reply = false;
  const std::vector<Kind> kinds = {
      {"joint_master: setting mask to 7",
       [&] {
         ASSERT_TRUE(rig.call<unsigned>("/joint_master/set_mask", 7u, reply));
         EXPECT_TRUE(reply);
       }},
      {"invalid cutoff frequency requested: 500 Hz",
       [&] {
         ASSERT_TRUE(rig.call<double>("/joint_master/set_tx_filter_cutoff", 500.0, reply));
         EXPECT_FALSE(reply);
       }},
      {"set_limits refused: joint 'shoulder_yaw' (id 1)",
       [&] {
         ASSERT_TRUE(rig.call<Hal::JointMasterLimits>("/joint_master/set_limits", no_step, reply));
         EXPECT_FALSE(reply);
       }},
      {"could not find joint with id = 42",
       [&] { EXPECT_FALSE(rig.call<Hal::JointMasterLimits>("/joint_master/set_limits", unknown, reply)); }},
      {"invalid urdf limits scaling requested (-1)",
       [&] {
         ASSERT_TRUE(rig.call<double>("/joint_master/set_limits_from_urdf", -1.0, reply));
         EXPECT_FALSE(reply);
       }},
      {"aggregated tx from 'rig' refused: 1 commands for 2 joints",
       [&] {
         rig.send({1, 2}, {command(0.1f, 0, 0, 1)});
         rig.cycle();
       }},
  };
  // The lines of a kind and the calls they stand for: each line, and those
  // it says were held back since the last.
  const auto lines_of = [&journal](const std::string& start) {
    int lines = 0;
    uint64_t calls = 0;
    const std::string held = " more held back since the last line) \n";
    for (const JournalEntry& entry : journal.entries()) {
      if (entry.text.compare(0, start.size(), start) != 0) {
        continue;
      }
      ++lines;
      ++calls;
      const size_t end = entry.text.rfind(held);
      if (end != std::string::npos && end + held.size() == entry.text.size()) {
        const size_t open = entry.text.rfind('(', end);
        calls += std::stoull(entry.text.substr(open + 1, end - open - 1));
      }
    }
    return std::make_pair(lines, calls);
  };

  constexpr int kCalls = 20;
  const auto started = std::chrono::steady_clock::now();
  for (int k = 0; k < kCalls; ++k) {
    for (const Kind& kind : kinds) {
      kind.call();
    }
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  for (const Kind& kind : kinds) {
    EXPECT_GE(lines_of(kind.start).first, 1) << kind.start;
    EXPECT_LE(lines_of(kind.start).first, 1 + seconds.count()) << kind.start;
  }
  EXPECT_EQ(journal.count("joint_master: setting mask to 7 \n"), 1);
  EXPECT_EQ(journal.count(std::string("invalid cutoff frequency requested: 500 Hz is not below half the sample rate "
                                      "(500 Hz at a period of 0.001s)") +
                          kCutoffRule + " \n"),
            1);
  EXPECT_TRUE(journal.contains("set_limits refused: joint 'shoulder_yaw' (id 1) pos_ref bounds ["));
  EXPECT_TRUE(journal.contains("], rate -1: the rate is negative \n"));

  // A second on, the next line of each kind stands for every call held back.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (const Kind& kind : kinds) {
    kind.call();
  }
  for (const Kind& kind : kinds) {
    EXPECT_EQ(lines_of(kind.start).second, uint64_t{kCalls + 1}) << kind.start;
  }
}
