// The joint master library loaded by name: its factories, and what the
// master's construction finds and reports.
#include <gtest/gtest.h>

#include <string>

#include "in_fresh_process.h"
#include "master_rig.h"
#include "orvo2/context/journal.h"

using namespace Orvo;
using namespace Orvo::test;
using Hal::DeviceContainerBase;

namespace {

// Returns the position of the first journal entry whose text matches exactly, or -1 if none does.
// The tests compare these positions to check the order of lines, and a -1 fails those checks
// because each one also requires the first index to be at least 0.
int index_of(const JournalCapture& journal, const std::string& text) {
  const auto entries = journal.entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].text == text) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

// An empty device list yields an empty client container, while a list naming one device throws
// with exactly this message. The master can therefore be made as a driver but never as a client.
TEST(JointMasterLibrary, ClientFactoryRefusesAnyClient) {
  EXPECT_TRUE(DeviceContainerBase::MakeClient("joint_master", {})->get_device_base_vector().empty());
  try {
    // The FAIL below is reached only if MakeClient returns instead of throwing.
    DeviceContainerBase::MakeClient("joint_master", {{"all_joints", "joint_master", 100}});
    FAIL() << "a client was made";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "cannot instantiate API for JointMaster");
  }
}

// Given an empty hardware description, the container holds exactly one device, named and typed
// "jm" with id -1, whether 0 or 3 entries are listed. The list passed in does not shape the
// master.
TEST(JointMasterLibrary, DriverFactoryHoldsOneMasterWhateverTheList) {
  describe_hardware({});
  for (size_t listed : {0u, 3u}) {
    std::vector<DeviceInfo> infos;
    for (size_t i = 0; i < listed; ++i) {
      infos.push_back({"m" + std::to_string(i), "joint_master", int(i)});
    }
    auto container = DeviceContainerBase::MakeDriver("joint_master", infos);
    ASSERT_EQ(container->get_device_base_vector().size(), 1u);
    const DeviceInfo& info = container->get_device_base_vector()[0]->get_devinfo();
    EXPECT_EQ(info.name, "jm");
    EXPECT_EQ(info.type, "jm");
    EXPECT_EQ(info.id, -1);
  }
}

// A parameter set earlier in the process stays set, so this case skips itself rather than fail
// when another case in the same process has described hardware.
TEST(JointMasterLibrary, MissingHardwareDescriptionFailsTheFactory) {
  if (Context().paramManager().findParam<Hal::HardwareDescription>(
          "/orvo_internal/hardware_description")) {
    GTEST_SKIP() << "needs a process without a hardware description (ctest runs each test alone)";
  }
  EXPECT_THROW(DeviceContainerBase::MakeDriver("joint_master", {}), std::exception);
}

TEST(JointMasterConstruction, DiscoversJointsTypeByTypeInListOrder) {
  JournalCapture journal;
  // The joint_gz joint is listed first, yet both joint_dummy joints are found before it, in their
  // own list order (z_joint before a_joint). The imu_gz entry is never reported as a joint.
  describe_hardware({{"b_joint", "joint_gz", 4},
                     {"z_joint", "joint_dummy", 9},
                     {"a_joint", "joint_dummy", 2},
                     {"imu", "imu_gz", 3}});
  auto masters = DeviceContainerBase::MakeDriver("joint_master", {});
  const int z = index_of(journal, "found joint 'z_joint', id = 9, type = 'joint_dummy' \n");
  const int a = index_of(journal, "found joint 'a_joint', id = 2, type = 'joint_dummy' \n");
  const int b = index_of(journal, "found joint 'b_joint', id = 4, type = 'joint_gz' \n");
  EXPECT_TRUE(z >= 0 && z < a && a < b) << z << " " << a << " " << b;
  EXPECT_FALSE(journal.contains("'imu'"));
  EXPECT_EQ(journal.count("no joints have been found \n"), 0);

  // The pipelines are kept by ascending id, as an unknown id's error tells.
  auto tx_pub = Context().topicManager().advertise<Hal::JointMasterTx>(
      Hal::DeviceRt::TxTopicName("joint_master", "all_joints"), Hal::JointMasterTx(), "probe");
  // Id 7 is in no description, so the master refuses this command but move() still returns true.
  // The error lists the ids ascending (2, 4, 9), not in the discovery order 9, 2, 4.
  auto loan = tx_pub->loanMessage();
  loan->value().info = {{"", "", 7}};
  loan->value().tx = {command(0, 0, 0, 1)};
  tx_pub->publishLoaned(std::move(loan));
  EXPECT_TRUE(masters->get_device_base_vector()[0]->move());
  EXPECT_EQ(journal.count("could not find joint with id = 7, available ids are [2, 4, 9] \n"), 1);
}

namespace {

// With only an IMU described and safety disabled, construction still succeeds. It logs the missing
// URDF, then the attempt at scaling 1, then that no model is available, in that order.
void no_joints_no_urdf_still_serves() {
  JournalCapture journal;
  describe_hardware({{"imu", "imu_gz", 3}});
  Context().paramManager().setParam("/jm/enable_safety", false);
  auto masters = DeviceContainerBase::MakeDriver("joint_master", {});
  EXPECT_EQ(journal.count("no joints have been found \n"), 1);
  EXPECT_EQ(journal.count("running with disabled safety policies \n"), 1);
  const int missing = index_of(journal, "could not find urdf in '/robot_description' param \n");
  const int scaling = index_of(journal, "setting safety limits from urdf (scaling = 1) \n");
  const int no_model = index_of(journal, "no urdf model available, check parameter '/robot_description' \n");
  EXPECT_TRUE(missing >= 0 && missing < scaling && scaling < no_model);

  // An empty aggregated rx every cycle, counted.
  auto sub = Context().topicManager().subscribe<Hal::JointMasterRx>(
      Hal::DeviceRt::RxTopicName("joint_master", "all_joints"), [](const Hal::JointMasterRx&) {},
      nullptr, 20, "probe");
  Hal::DeviceBase& master = *masters->get_device_base_vector()[0];
  // Each sense publishes an aggregated rx with no joints in it, so the subscriber's run delivers
  // both messages.
  EXPECT_TRUE(master.sense());
  EXPECT_TRUE(master.sense());
  EXPECT_EQ(sub->run(), 2);
  // The reply starts as true, so reading false afterwards shows that the service answered and
  // refused the scaling, having no model to scale.
  bool reply = true;
  auto client = Context().serviceManager().serviceClient<double, bool>("/joint_master/set_limits_from_urdf");
  EXPECT_TRUE(client->call(0.5, reply, std::chrono::seconds(2)));  // same thread: direct
  EXPECT_FALSE(reply);
}

}  // namespace

// A parameter, once set, stays set for the process, and other cases set
// '/robot_description': the case that needs it absent runs in a process of
// its own.
TEST(JointMasterConstruction, NoJointsNoUrdfStillServes) {
  OrvoTest::in_fresh_process(no_joints_no_urdf_still_serves);
}

TEST(JointMasterConstruction, RefusesTwoJointsWithOneId) {
  // The ids clash across two joint types, and the error names both joints in description order.
  describe_hardware({{"a_joint", "joint_dummy", 2}, {"b_joint", "joint_gz", 2}});
  try {
    DeviceContainerBase::MakeDriver("joint_master", {});
    FAIL() << "built";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "joint master: joint id 2 is used by 'a_joint' and 'b_joint'");
  }
}

// A joint whose URDF type or limits cannot be bounded would run unbounded:
// the master refuses to start, naming every such joint, the type or the
// field and the value.
TEST(JointMasterConstruction, RefusesUrdfLimitsItCannotUseAndADescriptionThatIsNoUrdf) {
  JournalCapture journal;
  describe_hardware(arm_joints(3));
  // Sets '/robot_description' and returns the construction error's text, or "built" when
  // MakeDriver returns. The parameter stays set for every later call in this process.
  const auto refusal = [](const std::string& urdf) -> std::string {
    Context().paramManager().setParam<std::string>("/robot_description", urdf);
    try {
      DeviceContainerBase::MakeDriver("joint_master", {});
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "built";
  };
  const auto edited = [](std::string text, const std::string& from, const std::string& to) {
    // Replaces the first occurrence only. If the fragment is not in the text, it records a failure
    // and returns the text unchanged, so a stale fragment shows up as its own failure rather than
    // as a misleading refusal.
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  const std::string arm = dummy_arm_urdf();
  const std::string swapped = edited(arm, "lower=\"-1.9\" upper=\"1.9\"", "lower=\"1.9\" upper=\"-1.9\"");
  // Puts one fault on each of two joints; the single error joins both with "; ", shoulder_pitch
  // first.
  const std::string both = edited(swapped, "velocity=\"2.5\"", "velocity=\"-2.5\"");
  EXPECT_EQ(refusal(both),
            "joint 'shoulder_pitch': URDF lower limit 1.9 is above upper limit -1.9; joint "
            "'elbow_pitch': URDF velocity limit -2.5 is negative");
  // Beyond a float's range a bound would become an infinity, which no
  // command breaks.
  EXPECT_EQ(refusal(edited(arm, "lower=\"-2.4\" upper=\"2.4\" velocity=\"2.5\" effort=\"50.0\"",
                           "lower=\"-1e39\" upper=\"1e39\" velocity=\"1e39\" effort=\"1e39\"")),
            "joint 'elbow_pitch': URDF lower limit -1e+39 is not a finite float");
  // A non-finite effort alone is reported by its own field, printed as 1e+39.
  EXPECT_EQ(refusal(edited(arm, "effort=\"50.0\"", "effort=\"1e39\"")),
            "joint 'elbow_pitch': URDF effort limit 1e+39 is not a finite float");
  // Both types are refused by name; floating has six degrees of freedom and planar three.
  for (const char* type : {"floating", "planar"}) {
    EXPECT_EQ(refusal(edited(arm, "name=\"elbow_pitch\" type=\"revolute\"",
                             std::string("name=\"elbow_pitch\" type=\"") + type + "\"")),
              std::string("joint 'elbow_pitch' is of type '") + type +
                  "': the joint master cannot bound it (its " +
                  (type == std::string("floating") ? "six" : "three") +
                  " degrees of freedom have no single position, velocity or effort)");
  }
  EXPECT_EQ(refusal(edited(arm, "velocity=\"2.5\"", "velocity=\"-2.5\"")),
            "joint 'elbow_pitch': URDF velocity limit -2.5 is negative");
  EXPECT_EQ(refusal(edited(arm, "effort=\"50.0\"", "effort=\"-1\"")),
            "joint 'elbow_pitch': URDF effort limit -1 is negative");
  // A nan bound is refused as a description that is no valid URDF, not as a bad field of one
  // joint.
  EXPECT_EQ(refusal(edited(arm, "lower=\"-1.9\"", "lower=\"nan\"")),
            "joint master: the robot description in '/robot_description' is no valid URDF: no "
            "joint would have limits");
  // A continuous joint has no position bounds to swap; one without limits
  // starts, saying so once.
  EXPECT_EQ(refusal(edited(swapped, "name=\"shoulder_pitch\" type=\"revolute\"",
                           "name=\"shoulder_pitch\" type=\"continuous\"")),
            "built");
  // Cleared so that the count below sees only the notes from building the unlimited description.
  journal.clear();
  // elbow_pitch becomes continuous and its limit element is removed, so it has no velocity or
  // effort bound.
  const std::string unlimited = edited(
      edited(arm, "name=\"elbow_pitch\" type=\"revolute\"", "name=\"elbow_pitch\" type=\"continuous\""),
      "<limit lower=\"-2.4\" upper=\"2.4\" velocity=\"2.5\" effort=\"50.0\"/>", "");
  EXPECT_EQ(refusal(unlimited), "built");
  EXPECT_EQ(journal.count("joint 'elbow_pitch' is continuous without <limit> in the URDF: it has no "
                          "velocity or effort limit \n"),
            1);
}
