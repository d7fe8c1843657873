// Joint dynamics, kinematics and the world-update event of the simulated world.

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include <gazebo/common/Events.hh>
#include <gazebo/physics/physics.hh>

#include "allocation_counter.h"
#include "orvo2/sim/world_loader.h"
#include "sim_test_models.h"

using gazebo::physics::Base;
using gazebo::physics::JointPtr;
using gazebo::physics::WorldPtr;

namespace {

WorldPtr load(const std::string& text) {
  return Orvo::load_sim_world_from_string(text, "test model");
}

// Sets the effort again before every step and runs round(seconds / step size) steps; with a 1 ms
// step, 0.25 s gives 250 steps.
void run(const WorldPtr& world, const JointPtr& joint, double effort, double seconds) {
  const int steps = static_cast<int>(std::lround(seconds / world->StepSize()));
  for (int i = 0; i < steps; ++i) {
    joint->SetForce(0, effort);
    world->Step();
  }
}

}  // namespace

TEST(SimDynamics, DampedJointUnderConstantEffortApproachesEffortOverDamping) {
  // Revolute: inertia 0.5 kg m^2 about z; prismatic: mass 2 kg. Damping 2 gives
  // time constants of 0.25 s and 1 s and a terminal velocity of effort / 2.
  struct Case {
    const char* type;
    double time_constant;
  };
  for (const Case& c : {Case{"revolute", 0.25}, Case{"prismatic", 1.0}}) {
    SCOPED_TRACE(c.type);
    WorldPtr world = load(sim_test::one_joint_model(c.type, "<dynamics><damping>2</damping></dynamics>"));
    JointPtr joint = world->ModelByName("one_joint")->GetJoint("j");
    ASSERT_TRUE(joint);
    run(world, joint, 1.0, c.time_constant);
    // After one time constant the velocity reaches 1 - e^-1 of its terminal value: 0.5 * 0.632 =
    // 0.316 rad/s or m/s.
    EXPECT_NEAR(joint->GetVelocity(0), 0.5 * (1 - std::exp(-1.0)), 0.005);
    run(world, joint, 1.0, 10 * c.time_constant);
    EXPECT_NEAR(joint->GetVelocity(0), 0.5, 1e-4);
    // The joint reports the effort last set on it, 1.0, not the net of damping.
    EXPECT_DOUBLE_EQ(joint->GetForce(0), 1.0);
    EXPECT_GT(joint->Position(0), 0.0);
    // Both runs round to whole steps, so one plus ten time constants make 11 times as many steps;
    // for the revolute joint at 1 ms that is 250 + 2500 = 2750.
    EXPECT_EQ(world->Iterations(), 11 * std::lround(c.time_constant / world->StepSize()));
  }
}

TEST(SimDynamics, FixedJointsNeverMove) {
  WorldPtr world = gazebo::physics::WorldPtr(Orvo::load_sim_world(sim_test::data_file("pd_arm.sdf")));
  auto model = world->ModelByName("pd_arm");
  JointPtr fixed = model->GetJoint("tool_fixed");
  ASSERT_TRUE(fixed->HasType(Base::FIXED_JOINT));
  EXPECT_EQ(fixed->DOF(), 0u);
  const auto tool_before = model->GetLink("tool")->WorldPose();
  // A fixed joint has zero degrees of freedom, so the 50 N m applied through it over 0.5 s must
  // leave the tool where it was.
  run(world, fixed, 50.0, 0.5);
  EXPECT_EQ(fixed->Position(0), 0.0);
  EXPECT_EQ(fixed->GetVelocity(0), 0.0);
  EXPECT_EQ(fixed->GetForce(0), 0.0);
  // SetPosition is refused on a joint without axes, even though the index-0 getters answer zero.
  EXPECT_FALSE(fixed->SetPosition(0, 1.0));
  EXPECT_EQ(model->GetLink("tool")->WorldPose(), tool_before);
  // The base on a fixed joint to the world stays put as well.
  EXPECT_EQ(model->GetLink("base")->WorldPose(), ignition::math::Pose3d::Zero);
}

TEST(SimDynamics, PositionLimitsStopTheJoint) {
  WorldPtr world = load(sim_test::one_joint_model(
      "revolute", "<limit><lower>-0.5</lower><upper>0.25</upper></limit>"));
  JointPtr joint = world->ModelByName("one_joint")->GetJoint("j");
  // Effort 5 for 2 s drives the joint into the upper limit, where it must rest exactly and with no
  // velocity.
  run(world, joint, 5.0, 2.0);
  EXPECT_DOUBLE_EQ(joint->Position(0), 0.25);
  EXPECT_EQ(joint->GetVelocity(0), 0.0);
  run(world, joint, -5.0, 2.0);
  EXPECT_DOUBLE_EQ(joint->Position(0), -0.5);
  // Leaving the limit is free.
  run(world, joint, 5.0, 0.1);
  EXPECT_GT(joint->Position(0), -0.5);
  // Setting a position beyond the range is accepted but clamped: 3.0 becomes the upper limit,
  // 0.25.
  EXPECT_TRUE(joint->SetPosition(0, 3.0));
  EXPECT_DOUBLE_EQ(joint->Position(0), 0.25);
}

TEST(SimDynamics, FrictionHoldsUntilOvercomeAndTheLimitsBindTheEffort) {
  WorldPtr world = load(sim_test::one_joint_model(
      "revolute", "<dynamics><damping>1</damping><friction>1</friction></dynamics>"
                  "<limit><effort>3</effort></limit>"));
  JointPtr joint = world->ModelByName("one_joint")->GetJoint("j");
  // An effort of 0.9 is below the friction of 1, so the joint must not move at all.
  run(world, joint, 0.9, 1.0);
  EXPECT_EQ(joint->Position(0), 0.0);
  run(world, joint, 1.5, 5.0);
  EXPECT_NEAR(joint->GetVelocity(0), 0.5, 1e-3);  // (1.5 - 1) / 1
  run(world, joint, 0.0, 2.0);
  EXPECT_EQ(joint->GetVelocity(0), 0.0);  // friction stops it and does not reverse it
  run(world, joint, 10.0, 0.01);
  // An effort of 10 is capped at the effort limit of 3, and the capped value is what the joint
  // reports.
  EXPECT_DOUBLE_EQ(joint->GetForce(0), 3.0);

  // Faster than its velocity limit a joint gets no effort in the direction
  // of motion (undamped, 5 N m would reach 10 rad/s in 1 s), and effort
  // against the motion still brakes it; revolute and prismatic alike.
  for (const char* type : {"revolute", "prismatic"}) {
    SCOPED_TRACE(type);
    WorldPtr free = load(sim_test::one_joint_model(
        type, "<limit><lower>-1e6</lower><upper>1e6</upper><effort>8</effort><velocity>1</velocity></limit>"));
    JointPtr fast = free->ModelByName("one_joint")->GetJoint("j");
    ASSERT_EQ(fast->GetVelocityLimit(0), 1.0);
    // One step at 5 effort adds 5 / inertia * dt to the speed, so the speed may exceed the 1.0
    // limit by at most that amount.
    const double one_step = 5.0 / fast->Inertia() * free->StepSize();
    for (const double effort : {5.0, -5.0}) {
      double fastest = 0.0;
      // Steps are taken one by one so that the fastest speed reached in any single step is
      // recorded.
      for (int i = 0; i < 1000; ++i) {
        run(free, fast, effort, free->StepSize());
        fastest = std::max(fastest, std::abs(fast->GetVelocity(0)));
      }
      EXPECT_GT(fastest, 1.0);
      EXPECT_LE(fastest, 1.0 + one_step + 1e-12);
      // The velocity ends with the sign of the effort, so the -5 run first brakes the motion left
      // by the +5 run and then reverses it.
      EXPECT_GT(fast->GetVelocity(0) * effort, 0.0);
    }
  }
}

TEST(SimDynamics, LinkPosesAndVelocitiesFollowTheJointChain) {
  WorldPtr world = Orvo::load_sim_world(sim_test::data_file("pd_arm.sdf"));
  auto model = world->ModelByName("pd_arm");
  JointPtr shoulder = model->GetJoint("shoulder");
  JointPtr elbow = model->GetJoint("elbow");
  auto tool = model->GetLink("tool");
  EXPECT_NEAR(tool->WorldPose().Pos().Z(), 0.8, 1e-12);

  // Shoulder (at z 0.1) turned by +90 degrees about y lays the arm along +x.
  shoulder->SetPosition(0, M_PI / 2);
  shoulder->SetVelocity(0, 1.0);
  // Links are checked right after setting joint states, with no step taken in between.
  world->UpdateState();
  const double tol = 1e-9;
  // The tool sits 0.7 from the shoulder, so with the arm along +x it is at x 0.7 and keeps the
  // shoulder's height of 0.1.
  EXPECT_NEAR(tool->WorldPose().Pos().X(), 0.7, tol);
  EXPECT_NEAR(tool->WorldPose().Pos().Z(), 0.1, tol);
  EXPECT_NEAR(model->GetLink("fore")->WorldPose().Pos().X(), 0.4, tol);
  EXPECT_NEAR(tool->WorldAngularVel().Y(), 1.0, tol);
  EXPECT_NEAR(tool->WorldLinearVel().Z(), -0.7, tol);  // (0, 1, 0) x (0.7, 0, 0)
  EXPECT_NEAR(shoulder->GlobalAxis(0).Y(), 1.0, tol);

  // The elbow folded back by -90 degrees points the forearm up again.
  elbow->SetPosition(0, -M_PI / 2);
  shoulder->SetVelocity(0, 0.0);
  world->UpdateState();
  // The forearm now rises from the elbow at x 0.4: the tool is at x 0.4 and z 0.1 + 0.3 = 0.4, and
  // the two turns cancel to the identity rotation.
  EXPECT_NEAR(tool->WorldPose().Pos().X(), 0.4, tol);
  EXPECT_NEAR(tool->WorldPose().Pos().Z(), 0.4, tol);
  EXPECT_NEAR(tool->WorldPose().Rot().W(), 1.0, tol);
}

TEST(SimWorldEvent, ConnectionsLastWhileHeldAndCallbacksAreIsolated) {
  auto& event = gazebo::event::Events::worldUpdateBegin;
  WorldPtr world = load(sim_test::one_joint_model("revolute", ""));
  int first = 0, second = 0, late = 0;
  bool late_made = false;
  gazebo::event::ConnectionPtr late_connection;
  gazebo::event::ConnectionPtr c1 = event.Connect([&](const gazebo::common::UpdateInfo&) {
    // The throw on the first call checks that a failing callback does not stop the step or the
    // other callbacks.
    if (++first == 1) throw std::runtime_error("failing callback");
  });
  gazebo::event::ConnectionPtr c2 = gazebo::event::Events::ConnectWorldUpdateBegin(
      [&](const gazebo::common::UpdateInfo& info) {
        EXPECT_EQ(info.worldName, "default");
        // Each call sees the sim time before its step, at 1 ms per step: 0, 1 and 2 ms for the
        // first three steps.
        EXPECT_EQ(info.simTime.Nanoseconds(), second * 1000000);
        ++second;
        if (late_made) return;
        late_made = true;  // connected while firing: called from the next step on
        late_connection = event.Connect([&](const gazebo::common::UpdateInfo&) { ++late; });
      });
  EXPECT_EQ(event.ConnectionCount(), 2u);
  world->Step(3);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, 3);
  // The late connection was made during the first step, so it ran only in steps two and three.
  EXPECT_EQ(late, 2);
  c1.reset();
  late_connection.reset();
  // Released connections are no longer called, so only the second callback advances, from 3 to 5.
  world->Step(2);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, 5);
  EXPECT_EQ(late, 2);
  c2.reset();
  EXPECT_EQ(event.ConnectionCount(), 0u);
}

TEST(SimDynamics, SteppingAllocatesNothing) {
  // The counter is thread-local, so only allocations made on this test's thread are seen.
  const long at_start = sim_test::allocations();
  WorldPtr world = Orvo::load_sim_world(sim_test::data_file("pd_arm.sdf"));  // with an IMU and a force-torque sensor
  const auto joints = world->ModelByName("pd_arm")->GetJoints();
  auto connection = gazebo::event::Events::ConnectWorldUpdateBegin(
      [&joints](const gazebo::common::UpdateInfo&) {
        for (const JointPtr& joint : joints) joint->SetForce(0, -10 * joint->Position(0) + 1);
      });
  ASSERT_GT(sim_test::allocations(), at_start);  // the counter sees the library's allocations
  // Ten warm-up steps come before the measurement, so the 1000 measured steps, callback included,
  // must allocate nothing.
  world->Step(10);
  const long before = sim_test::allocations();
  world->Step(1000);
  EXPECT_EQ(sim_test::allocations() - before, 0);
}
