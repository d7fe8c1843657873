#pragma once
// For a test program that uses roscpp in its own process. roscpp reads the
// master's address once, at its first initialisation, and keeps it for the
// process: every test of the program must use one master.
//
// RosMasterEnvironment: a private ROS master for the whole program, stopped
// after the last test; for programs whose code under test initialises ROS.
// RosTestEnvironment: that master and ROS initialised and started once against
// it (node "<tag>_<pid>", no SIGINT handler), so that the node outlives every
// test's node handles; ROS is shut down, then the master stopped, after the
// last test. Register one of them once per program:
//
//   static auto* const ros_env = ::testing::AddGlobalTestEnvironment(
//       new OrvoTest::RosTestEnvironment("ros_control_test"));

#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <ros/init.h>

#include "ros_master.h"

namespace OrvoTest {

class RosMasterEnvironment : public ::testing::Environment {
public:
  explicit RosMasterEnvironment(std::string tag) : _tag(std::move(tag)) {}

  void SetUp() override { _master = std::make_unique<RosMaster>(_tag); }
  void TearDown() override { _master.reset(); }

protected:
  const std::string& tag() const { return _tag; }

private:
  std::string _tag;
  std::unique_ptr<RosMaster> _master;
};

class RosTestEnvironment : public RosMasterEnvironment {
public:
  using RosMasterEnvironment::RosMasterEnvironment;

  void SetUp() override {
    RosMasterEnvironment::SetUp();
    int argc = 0;
    ros::init(argc, nullptr, tag() + "_" + std::to_string(::getpid()), ros::init_options::NoSigintHandler);
    ros::start();
  }

  void TearDown() override {
    ros::shutdown();
    RosMasterEnvironment::TearDown();
  }
};

}  // namespace OrvoTest
