/*
 * Checks that the robot model reads its joints from a URDF named in a YAML configuration: the
 * example robot's six joints with their ids and limits; a small inline URDF whose movable joints
 * keep file order; and a table of models that init refuses. Each test makes an OrvoInterface,
 * calls init with ConfigOptions read from a written config file, and then queries names, ids,
 * limits and init_faults. A refused init is checked to leave no joints, even after an earlier
 * successful init on the same object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "orvo_interface/config_options.h"
#include "orvo_interface/orvo_interface.h"
#include "temp_dir.h"

namespace {

const std::string kExample = std::string(ORVO2_EXAMPLES_DIR) + "/dummy_robot/config.yaml";

// Two joints listed in an order that differs from their names' order, a
// fixed joint between them, and a continuous joint without position limits.
const char* kSmallUrdf = R"(<robot name="small">
  <link name="a"/><link name="b"/><link name="c"/><link name="d"/>
  <joint name="z_first" type="revolute"><parent link="a"/><child link="b"/>
    <limit lower="-1" upper="2" velocity="3" effort="4"/></joint>
  <joint name="m_fixed" type="fixed"><parent link="b"/><child link="c"/></joint>
  <joint name="a_wheel" type="continuous"><parent link="c"/><child link="d"/>
    <limit velocity="5" effort="6"/></joint>
</robot>)";

// Writes the URDF into the same directory as the config that names it by its bare file name. Both
// files are overwritten on every call, so the loop below can reuse one directory for each case.
Orvo::ConfigOptions options_for(const OrvoTest::TempDir& dir, const std::string& urdf,
                                const std::string& joints) {
  dir.write("robot.urdf", urdf);
  return Orvo::ConfigOptions::FromConfigFile(
      dir.write("config.yaml", "robot: {urdf: robot.urdf}\njoints: {joint_dummy: " + joints + "}\n"));
}

TEST(OrvoInterface, ExampleJointsIdsAndLimits) {
  Orvo::OrvoInterface model;
  ASSERT_TRUE(model.init(Orvo::ConfigOptions::FromConfigFile(kExample)));
  const std::vector<std::string> names{"shoulder_yaw", "shoulder_pitch", "elbow_pitch",
                                       "wrist_roll",   "wrist_pitch",    "wrist_yaw"};
  EXPECT_EQ(model.getJointNames(), names);
  EXPECT_EQ(model.getJointNum(), 6);
  EXPECT_EQ(model.getConfigPath(), kExample);
  EXPECT_NE(model.getSrdfString().find("group_state"), std::string::npos);
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(model.hasJoint(names[i]));
    const auto joint = model.getJointByName(names[i]);
    EXPECT_EQ(joint->getJointName(), names[i]);
    // The example configuration gives the joints ids 1 to 6 in the listed order, so index 0 maps
    // to id 1.
    EXPECT_EQ(joint->getJointId(), static_cast<int>(i) + 1);
  }
  const auto& elbow = model.getJointByName("elbow_pitch")->getJointLimits();
  EXPECT_DOUBLE_EQ(elbow.lower, -2.4);
  EXPECT_DOUBLE_EQ(elbow.upper, 2.4);
  EXPECT_DOUBLE_EQ(elbow.velocity, 2.5);
  EXPECT_DOUBLE_EQ(elbow.effort, 50.0);

  // A fixed joint is not a joint of the model, and getJointByName throws out_of_range with the
  // quoted name instead of returning null.
  EXPECT_FALSE(model.hasJoint("world_fixed"));
  try {
    model.getJointByName("world_fixed");
    FAIL() << "a fixed joint was found";
  } catch (const std::out_of_range& e) {
    EXPECT_NE(std::string(e.what()).find("'world_fixed'"), std::string::npos);
  }
}

TEST(OrvoInterface, FileOrderContinuousLimitsAndJointsWithoutDevice) {
  OrvoTest::TempDir dir("model");
  Orvo::OrvoInterface model;
  ASSERT_TRUE(model.init(options_for(dir, kSmallUrdf, "[{name: z_first, id: 7}]")));
  // Joints keep URDF file order (z_first before a_wheel even though 'a' sorts first), and the
  // fixed m_fixed is dropped.
  EXPECT_EQ(model.getJointNames(), (std::vector<std::string>{"z_first", "a_wheel"}));
  EXPECT_EQ(model.getJointByName("z_first")->getJointId(), 7);
  // a_wheel is listed in no joint device entry, so it gets the NoDevice id instead of a number.
  EXPECT_EQ(model.getJointByName("a_wheel")->getJointId(), Orvo::Joint::NoDevice);
  const auto& wheel = model.getJointByName("a_wheel")->getJointLimits();
  // A continuous joint with no lower or upper attribute is bounded by -inf and +inf, while its
  // velocity and effort still come from the limit tag.
  EXPECT_TRUE(std::isinf(wheel.lower) && wheel.lower < 0);
  EXPECT_TRUE(std::isinf(wheel.upper) && wheel.upper > 0);
  EXPECT_DOUBLE_EQ(wheel.velocity, 5.0);
  EXPECT_DOUBLE_EQ(wheel.effort, 6.0);
}

TEST(OrvoInterface, RefusesBadModelsAndKeepsNoJoints) {
  OrvoTest::TempDir dir("model_bad");
  struct Case {
    std::string urdf;
    std::string joints;
  };
  // The last case replaces the 10 characters of "continuous" with "floating", giving a joint type
  // that has no position bounds to take.
  const Case cases[] = {
      {"<robot name=\"broken\"><link name=\"a\"/>", "[]"},             // does not parse
      {kSmallUrdf, "[{name: not_there, id: 1}]"},                      // no such joint
      {kSmallUrdf, "[{name: m_fixed, id: 1}]"},                        // a fixed joint
      {kSmallUrdf, "[{name: z_first, id: 1}, {name: a_wheel, id: 1}]"},  // same id twice
      {kSmallUrdf, "[{name: z_first, id: -3}]"},                       // negative id
      {std::string(kSmallUrdf).replace(std::string(kSmallUrdf).find("continuous"), 10, "floating"),
       "[{name: a_wheel, id: 1}]"},  // a joint the joint master cannot bound
  };
  for (const Case& c : cases) {
    Orvo::OrvoInterface model;
    // The first init succeeds and loads z_first, so the checks after the refused second init show
    // that it clears the earlier joints rather than keeping them.
    ASSERT_TRUE(model.init(options_for(dir, kSmallUrdf, "[]")));
    EXPECT_FALSE(model.init(options_for(dir, c.urdf, c.joints))) << c.joints;
    EXPECT_EQ(model.getJointNum(), 0) << c.joints;
    EXPECT_FALSE(model.hasJoint("z_first")) << c.joints;
    EXPECT_FALSE(model.init_faults().empty());
  }

  // Every unusable joint device is named, not only the first.
  Orvo::OrvoInterface model;
  // Three unusable devices give three faults, in the order they are listed, rather than stopping
  // at the first.
  EXPECT_FALSE(model.init(options_for(
      dir, kSmallUrdf, "[{name: m_fixed, id: 1}, {name: not_there, id: 2}, {name: z_first, id: -3}]")));
  EXPECT_EQ(model.init_faults(),
            (std::vector<std::string>{"joint device 'm_fixed' is a fixed joint: it does not move",
                                      "joint device 'not_there' names no joint of the URDF",
                                      "joint device 'z_first' has the negative id -3"}));
  // A URDF that does not parse is refused with the parser's reasons.
  std::string no_limit = kSmallUrdf;
  const std::string limit = "<limit lower=\"-1\" upper=\"2\" velocity=\"3\" effort=\"4\"/>";
  // Removing the limit tag from the revolute z_first makes the URDF parser reject the file, and
  // the single fault carries the file name and the parser's message.
  no_limit.erase(no_limit.find(limit), limit.size());
  EXPECT_FALSE(model.init(options_for(dir, no_limit, "[{name: z_first, id: 1}]")));
  ASSERT_EQ(model.init_faults().size(), 1u);
  EXPECT_NE(model.init_faults()[0].find(
                "robot.urdf' does not parse: Joint [z_first] is of type REVOLUTE but it does not "
                "specify limits"),
            std::string::npos)
      << model.init_faults()[0];
}

}  // namespace
