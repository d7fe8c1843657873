// Every device library loaded by name through MakeClient/MakeDriver: the
// containers it builds, the devices' interfaces and records as consumers see
// them, and the loader's refusals.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "devices/device_tpl_common.h"
#include "devices/sensor_records.h"
#include "framework/typed/topic.h"
#include "orvo2/channel/client_manager.h"
#include "orvo2/channel/server_manager.h"
#include "orvo2/context/context.h"
#include "orvo2/devices/device_container_base.h"
#include "orvo2/devices/device_rt.h"
#include "orvo2/devices/device_server.h"
#include "server_notices.h"
#include "orvo2/devices/force_torque.h"
#include "orvo2/devices/imu.h"
#include "orvo2/devices/joint_base.h"
#include "orvo2/devices/link_state_sensor.h"
#include "orvo2/loading/library_loader.h"

using namespace Orvo::Hal;
using ::testing::HasSubstr;

namespace {

// Builds two records of one type, named a then b with ids 1 and 2, so a test can tell the list
// order from the id at each index.
std::vector<DeviceInfo> two_devices(const std::string& type, const std::string& a,
                                    const std::string& b) {
  return {{a, type, 1}, {b, type, 2}};
}

// Casts the container's device at `index` to `Interface`; at() throws std::out_of_range past the
// end, and the cast gives nullptr when the device does not implement `Interface`.
template <typename Interface>
Interface* device_as(const DeviceContainerBase& container, size_t index) {
  return dynamic_cast<Interface*>(container.get_device_base_vector().at(index).get());
}

// Puts a record into a driver device as the device channel would, and lets
// the driver publish it.
template <typename Rx>
void publish_rx(const DeviceContainerBase& drivers, size_t index, const Rx& rx) {
  // The record is handed over as raw bytes of sizeof(Rx), so Rx must have the layout the driver
  // device expects.
  auto* driver = device_as<DeviceRt>(drivers, index);
  ASSERT_NE(driver, nullptr);
  ASSERT_TRUE(driver->set_rx_raw(reinterpret_cast<const unsigned char*>(&rx), sizeof(Rx)));
  // sense() is what makes the driver publish the record just set, so clients see it only after
  // this call.
  ASSERT_TRUE(driver->sense());
}

// Returns what() of any std::exception the call throws, or "no error", so a HasSubstr check
// against a call that did not throw still prints a readable message.
std::string error_of(void (*load)()) {
  try {
    load();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace

TEST(DeviceLibrary, EveryLibraryBuildsBothContainersInListOrder) {
  // Every name ends in "_lss" so link_state_sensor, which strips that suffix, accepts the same
  // list as the other types.
  for (const std::string type : {"joint_gz", "joint_dummy", "link_state_sensor", "ft_gz", "imu_gz"}) {
    SCOPED_TRACE(type);
    const auto infos = two_devices(type, "first_lss", "second_lss");
    auto clients = DeviceContainerBase::MakeClient(type, infos);
    auto drivers = DeviceContainerBase::MakeDriver(type, infos);
    ASSERT_TRUE(clients);
    ASSERT_TRUE(drivers);
    for (const auto* container : {clients.get(), drivers.get()}) {
      const auto& devices = container->get_device_base_vector();
      ASSERT_EQ(devices.size(), 2u);
      EXPECT_EQ(devices[0]->get_name(), "first_lss");
      // Id 2 at index 1 shows the container keeps the order of the info list.
      EXPECT_EQ(devices[1]->get_id(), 2);
    }
    drivers.reset();  // a simulated type's drivers claim its channel: one container at a time
    // An empty list still yields a container, with no devices.
    EXPECT_EQ(DeviceContainerBase::MakeClient(type, {})->get_device_base_vector().size(), 0u);
    EXPECT_EQ(DeviceContainerBase::MakeDriver(type, {})->get_device_base_vector().size(), 0u);

    // The names repeat while the ids differ, and both factories refuse it.
    const std::vector<DeviceInfo> duplicates{{"dup", type, 1}, {"dup", type, 2}};
    EXPECT_THROW(DeviceContainerBase::MakeClient(type, duplicates), std::runtime_error);
    EXPECT_THROW(DeviceContainerBase::MakeDriver(type, duplicates), std::runtime_error);
  }
}

TEST(DeviceLibrary, ClientsOfferTheirInterfacesAcrossTheLibraryBoundary) {
  auto joints = DeviceContainerBase::MakeClient("joint_gz", two_devices("joint_gz", "j1", "j2"));
  EXPECT_NE(device_as<JointBase>(*joints, 1), nullptr);
  auto dummies = DeviceContainerBase::MakeClient("joint_dummy", two_devices("joint_dummy", "j1", "j2"));
  EXPECT_NE(device_as<JointBase>(*dummies, 1), nullptr);
  auto links = DeviceContainerBase::MakeClient("link_state_sensor",
                                               two_devices("link_state_sensor", "base_link_lss", "_lss"));
  ASSERT_NE(device_as<LinkStateSensor>(*links, 0), nullptr);
  // The link name is the device name minus "_lss": "base_link_lss" gives "base_link".
  EXPECT_EQ(device_as<LinkStateSensor>(*links, 0)->getLinkName(), "base_link");
  EXPECT_EQ(device_as<LinkStateSensor>(*links, 1)->getLinkName(), "");
  auto fts = DeviceContainerBase::MakeClient("ft_gz", two_devices("ft_gz", "f1", "f2"));
  EXPECT_NE(device_as<ForceTorque>(*fts, 0), nullptr);
  auto imus = DeviceContainerBase::MakeClient("imu_gz", two_devices("imu_gz", "i1", "i2"));
  EXPECT_NE(device_as<Imu>(*imus, 0), nullptr);
}

TEST(DeviceLibrary, LinkStateSensorNameShorterThanItsSuffixIsRefused) {
  // "abc" has three characters, fewer than the four of "_lss", and the refusal surfaces as
  // std::out_of_range.
  EXPECT_THROW(DeviceContainerBase::MakeClient("link_state_sensor", {{"abc", "link_state_sensor", 1}}),
               std::out_of_range);
}

TEST(DeviceLibrary, DummyJointEchoesACommandOneCycleLater) {
  const auto infos = two_devices("joint_dummy", "dummy_a", "dummy_b");
  auto drivers = DeviceContainerBase::MakeDriver("joint_dummy", infos);
  auto clients = DeviceContainerBase::MakeClient("joint_dummy", infos);
  // The client is read through JointBase; the driver container is built first, and only the
  // drivers are sensed and moved before the clients.
  JointBase* joint = device_as<JointBase>(*clients, 0);
  ASSERT_NE(joint, nullptr);

  // Never commanded: zeros at 55 degrees.
  EXPECT_TRUE(drivers->sense_all());
  // Clients read what the drivers published in this same cycle.
  EXPECT_TRUE(clients->sense_all());
  EXPECT_EQ(joint->get_link_pos(), 0.0);
  // The uncommanded joint reports position 0 but temperature 55.
  EXPECT_EQ(joint->get_temp(), 55.0);

  joint_tx cmd;
  cmd.pos_ref = 1.5f;
  cmd.vel_ref = -0.25f;
  cmd.tor_ref = 3.0f;
  cmd.stiffness = 200.0f;
  cmd.damping = 10.0f;
  cmd.mask = 0;  // echoed whatever the mask holds
  joint->set_tx(cmd);
  // The client move publishes the command, and the driver move takes it in, so the echo shows only
  // after the next driver sense.
  EXPECT_TRUE(clients->move_all());
  EXPECT_TRUE(drivers->move_all()) << "every client published its command";

  // Next cycle: the echo.
  EXPECT_TRUE(drivers->sense_all());
  EXPECT_TRUE(clients->sense_all());
  const joint_rx& rx = joint->get_rx();
  EXPECT_EQ(rx.link_pos, 1.5f);
  // The commanded position comes back as both link and motor position, and likewise the velocity.
  EXPECT_EQ(rx.motor_pos, 1.5f);
  EXPECT_EQ(rx.link_vel, -0.25f);
  EXPECT_EQ(rx.motor_vel, -0.25f);
  EXPECT_EQ(rx.tor, 3.0f);
  EXPECT_EQ(rx.temp, 55.0f);
  EXPECT_EQ(rx.pos_ref, 1.5f);
  EXPECT_EQ(rx.vel_ref, -0.25f);
  EXPECT_EQ(rx.tor_ref, 3.0f);
  EXPECT_EQ(rx.stiffness, 200.0f);
  EXPECT_EQ(rx.damping, 10.0f);
  // Index 1 was never commanded, so its record stays at zero.
  EXPECT_EQ(device_as<JointBase>(*clients, 1)->get_link_pos(), 0.0) << "no cross-talk";
}

TEST(DeviceLibrary, SensorGettersReadTheRecordAsSensed) {
  const auto ft_infos = two_devices("ft_gz", "wrist_ft", "ankle_ft");
  auto ft_drivers = DeviceContainerBase::MakeDriver("ft_gz", ft_infos);
  auto ft_clients = DeviceContainerBase::MakeClient("ft_gz", ft_infos);
  ForceTorque* ft = device_as<ForceTorque>(*ft_clients, 0);
  // Before any record arrives, the wrench reads as all zeros.
  EXPECT_EQ(ft->getWrench(), (Eigen::Matrix<double, 6, 1>::Zero()));
  // Six floats, force then torque, in the record's field order.
  publish_rx(*ft_drivers, 0, ft_rx{0.1f, 2.0f, 3.0f, -4.0f, 5.0f, 6.0f});
  ASSERT_TRUE(ft_clients->get_device_base_vector()[0]->sense());
  // 0.1f as a float is 0.100000001490116..., and converting it to double keeps exactly that value,
  // so the exact comparison holds.
  EXPECT_EQ(ft->getWrench()(0), 0.10000000149011612) << "widened, not rounded to 0.1";
  EXPECT_EQ(ft->getWrench()(3), -4.0);
  EXPECT_EQ(ft->getWrench()(5), 6.0);

  const auto imu_infos = two_devices("imu_gz", "torso_imu", "head_imu");
  auto imu_drivers = DeviceContainerBase::MakeDriver("imu_gz", imu_infos);
  auto imu_clients = DeviceContainerBase::MakeClient("imu_gz", imu_infos);
  Imu* imu = device_as<Imu>(*imu_clients, 1);
  EXPECT_EQ(imu->getOrientation().coeffs(), Eigen::Vector4d::Zero()) << "zero, not the identity";
  // Angular velocity 1, 2, 3, linear acceleration 4, 5, 6, then the quaternion as x, y, z, w: 0,
  // 0, 0.7071068, 0.7071068.
  publish_rx(*imu_drivers, 1, imu_rx{1, 2, 3, 4, 5, 6, 0, 0, 0.7071068f, 0.7071068f});
  ASSERT_TRUE(imu_clients->get_device_base_vector()[1]->sense());
  EXPECT_EQ(imu->getAngularVelocity(), Eigen::Vector3d(1, 2, 3));
  EXPECT_EQ(imu->getLinearAcceleration(), Eigen::Vector3d(4, 5, 6));
  EXPECT_EQ(imu->getOrientation().x(), 0.0);
  // The float 0.7071068f widened to double reads 0.7071068286895752.
  EXPECT_EQ(imu->getOrientation().z(), 0.7071068286895752);
  EXPECT_EQ(imu->getOrientation().w(), 0.7071068286895752);

  const auto link_infos = two_devices("link_state_sensor", "hand_lss", "foot_lss");
  auto link_drivers = DeviceContainerBase::MakeDriver("link_state_sensor", link_infos);
  auto link_clients = DeviceContainerBase::MakeClient("link_state_sensor", link_infos);
  LinkStateSensor* link = device_as<LinkStateSensor>(*link_clients, 0);
  // With no record yet, the pose is the identity even though the stored quaternion is all zeros.
  EXPECT_TRUE(link->getPose().matrix().isIdentity()) << "all-zero quaternion gives the identity";
  EXPECT_EQ(link->getTwist(), (Eigen::Matrix<double, 6, 1>::Zero()));

  // Unnormalised quaternion (2, 0, 0, 0): diagonal 1, -7, -7.
  publish_rx(*link_drivers, 0,
             LinkStateSensorRx{1, 2, 3, 2, 0, 0, 0, 0.5, 0.25, 0.125, -1, -2, -3});
  ASSERT_TRUE(link_clients->get_device_base_vector()[0]->sense());
  Eigen::Matrix4d expected;
  // Position 1, 2, 3 fills the last column; with x = 2 and y = z = w = 0 the rotation formula
  // gives 1 - 2*(0+0) = 1 and 1 - 2*(2*2+0) = -7 on the diagonal, with no normalisation applied.
  expected << 1, 0, 0, 1, 0, -7, 0, 2, 0, 0, -7, 3, 0, 0, 0, 1;
  EXPECT_EQ(link->getPose().matrix(), expected);
  Eigen::Matrix<double, 6, 1> twist;
  twist << 0.5, 0.25, 0.125, -1, -2, -3;
  // The six values after the quaternion, in record order.
  EXPECT_EQ(link->getTwist(), twist);

  // Quaternion (0, 0, 0, 2) still gives the identity rotation.
  publish_rx(*link_drivers, 0, LinkStateSensorRx{0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(link_clients->get_device_base_vector()[0]->sense());
  // With w = 2 and x = y = z = 0, every diagonal term is 1 - 0 and every off-diagonal product
  // holds a zero, so the identity comes out again.
  EXPECT_TRUE(link->getPose().matrix().isIdentity());
}

TEST(DeviceLibrary, SensorDriversWaitForTheSimulatorButAlwaysMove) {
  // The same "_lss" names again, for link_state_sensor's sake.
  for (const std::string type : {"link_state_sensor", "ft_gz", "imu_gz"}) {
    SCOPED_TRACE(type);
    auto drivers = DeviceContainerBase::MakeDriver(type, two_devices(type, "s1_lss", "s2_lss"));
    for (int cycle = 0; cycle < 3; ++cycle) {
      // With no simulator on the channel, sense fails every cycle, yet move still succeeds.
      EXPECT_FALSE(drivers->sense_all());
      EXPECT_TRUE(drivers->move_all());
    }
  }
}

// The simulator's side of one sensor: records only.
template <typename Rx, typename Tx>
class SimSensor : public DeviceTplCommon<Rx, Tx> {
public:
  // Nothing to sense or drive: the ServerManager only moves these devices' records over the
  // channel.
  explicit SimSensor(const DeviceInfo& info) : DeviceTplCommon<Rx, Tx>(info) {}
  bool sense() override { return true; }
  bool move() override { return true; }
};

// Consumers tell one simulator's sensor records from the next one's: the
// drivers announce the server they hold records of, and its loss.
template <typename Rx, typename Tx>
void expect_server_notices(const std::string& type) {
  SCOPED_TRACE(type);
  const std::vector<DeviceInfo> infos = two_devices(type, "s1_lss", "s2_lss");
  auto drivers = DeviceContainerBase::MakeDriver(type, infos);
  std::vector<uint64_t> servers;
  // Each notice delivered appends its generation; the callback runs only when notices->run() is
  // called.
  auto notices = Orvo::Context().topicManager().subscribe<DeviceServer>(
      ServerTopicName(type), [&servers](const DeviceServer& notice) { servers.push_back(notice.generation); },
      nullptr, 20, "test");
  auto serve = [&] {
    std::vector<std::shared_ptr<DeviceRt>> sims{std::make_shared<SimSensor<Rx, Tx>>(infos[0]),
                                                std::make_shared<SimSensor<Rx, Tx>>(infos[1])};
    // A fresh server over two simulated sensors, on the "shm" transport and a channel named after
    // the type.
    return std::make_unique<Orvo::ServerManager>(sims, "shm", type);
  };
  auto sense_until_received = [&](Orvo::ServerManager& server) {
    // Allows three times the liveness-check cycles, since a driver container first has to pass its
    // check before a send reaches sense_all as true.
    for (unsigned cycle = 0; cycle < 3 * Orvo::ClientManager::kLivenessCheckCycles; ++cycle) {
      server.send(false);
      if (drivers->sense_all()) {
        return true;
      }
    }
    return false;
  };

  auto server = serve();
  ASSERT_TRUE(sense_until_received(*server));
  // Destroying the server ends it, so the drivers' next sense fails and a loss notice is due.
  server.reset();
  EXPECT_FALSE(drivers->sense_all());
  server = serve();
  ASSERT_TRUE(sense_until_received(*server));
  // Delivers the queued notices: met, lost, met again.
  notices->run();
  test::expect_two_servers_in_turn(servers);
}

TEST(DeviceLibrary, SensorDriversAnnounceTheServerTheyHoldRecordsOf) {
  // Each sensor type is checked with its own rx and tx record types.
  expect_server_notices<ft_rx, ft_tx>("ft_gz");
  expect_server_notices<imu_rx, imu_tx>("imu_gz");
  expect_server_notices<LinkStateSensorRx, LinkStateSensorTx>("link_state_sensor");
}

TEST(DeviceLibrary, LoaderRefusalsNameTheLibrary) {
  const std::string missing = error_of([] { DeviceContainerBase::MakeClient("no_such_type", {}); });
  // A missing library is named by the file liborvodev_<type>.so, and the message lists every
  // folder searched.
  EXPECT_THAT(missing, HasSubstr("liborvodev_no_such_type.so"));
  for (const std::string& folder : Orvo::SharedLibrary::search_path()) {
    EXPECT_THAT(missing, HasSubstr(folder));
  }

  const std::string wrong_abi = error_of([] { DeviceContainerBase::MakeClient("test_wrong_abi", {}); });
  EXPECT_THAT(wrong_abi, HasSubstr("liborvodev_test_wrong_abi.so"));
  // The refusal names the library and carries the string "3.0.0".
  EXPECT_THAT(wrong_abi, HasSubstr("3.0.0"));

  // A library with a client entry but no driver entry loads as a client; only MakeDriver fails,
  // and its error names the missing symbol orvo2_create_dev_dri_<type>.
  EXPECT_NO_THROW(DeviceContainerBase::MakeClient("test_no_driver", {}));
  const std::string no_entry = error_of([] { DeviceContainerBase::MakeDriver("test_no_driver", {}); });
  EXPECT_THAT(no_entry, HasSubstr("liborvodev_test_no_driver.so"));
  EXPECT_THAT(no_entry, HasSubstr("orvo2_create_dev_dri_test_no_driver"));

  const std::string escape = error_of([] { DeviceContainerBase::MakeClient("../lib/x", {}); });
  // A type that contains a path is refused by name as an invalid device type.
  EXPECT_THAT(escape, HasSubstr("invalid device type '../lib/x'"));
}
