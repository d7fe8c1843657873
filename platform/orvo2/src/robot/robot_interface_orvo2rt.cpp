/*
 * Drives the model's joints through one aggregated joint-master topic pair and reads the other
 * devices through their client containers. init_robot reads the hardware description, makes one
 * JointApi per driven joint sorted by id, makes client containers for the remaining types, then
 * opens the topics. Each joint writes its command into entry i of a loaned JointMasterTx, reached
 * through the shared pointer _tx_entries. sense drains the state subscription, which updates the
 * joints. move publishes the loan and takes the next one, carrying the commands over. release
 * undoes all of this and runs again before every init_robot.
 */
#include "orvo2/robot/robot_interface_orvo2rt.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "framework/typed/parameter.h"
#include "framework/typed/topic.h"
#include "orvo2/context/context.h"
#include "orvo2/devices/device_rt.h"
#include "orvo2/devices/joint_master_messages.h"
#include "orvo2/parameters/parameter_manager.h"
#include "orvo2/topics/topic_manager.h"
#include "orvo_interface/config_options.h"

namespace Orvo {
namespace {

// Newest aggregated state only: an older one still queued is of no use.
constexpr int kRxQueueSize = 1;

uint8_t mode_fields(const ControlMode& mode) {
  // The control-mode bits and the command's field-mask bits coincide:
  // position 1, velocity 2, effort 4, stiffness 8, damping 16.
  return static_cast<uint8_t>(mode.to_bitset().to_ulong());
}

}  // namespace

RobotInterfaceOrvo2Rt::RobotInterfaceOrvo2Rt() = default;

RobotInterfaceOrvo2Rt::~RobotInterfaceOrvo2Rt() { release(); }

bool RobotInterfaceOrvo2Rt::init_robot(const ConfigOptions& options) {
  // Clearing first lets init_robot be called again on a used interface.
  release();
  const Hal::HardwareDescription hw = read_hardware(options);
  // The order matters: make_sensors skips the joint types found here, and open_topics needs
  // _tx_info and _joints to size the message and hand out entries.
  const std::set<std::string> joint_types = make_joints(hw, options);
  make_sensors(hw, joint_types, options);
  open_topics(options);
  return true;
}

void RobotInterfaceOrvo2Rt::release() {
  // The subscription goes first, before the joints its callback writes into are cleared.
  _rx_sub.reset();
  // A plug-in may keep a joint beyond the loan: its record goes back in.
  for (const JointSlot& slot : _joints) {
    slot.joint->keep_tx_in(nullptr, 0);
  }
  // _tx_entries points into the loaned message, so it is nulled before that loan is released.
  _tx_entries = nullptr;
  _tx_loan.reset();
  _tx_pub.reset();
  _devices.clear();
  _sensor_containers.clear();
  _tx_info.clear();
  _joints.clear();
  _joint_map.clear();
}

Hal::HardwareDescription RobotInterfaceOrvo2Rt::read_hardware(const ConfigOptions& options) const {
  try {
    // Only an unset parameter becomes a message naming the config path; any other exception passes
    // through unchanged.
    return Context().paramManager().getParamOrThrow<Hal::HardwareDescription>(HardwareDescriptionParam);
  } catch (const ParameterUndefined&) {
    throw std::runtime_error(fmt::format(
        "robot interface for '{}': parameter '{}' (the hardware description) is not set",
        options.get_path(), HardwareDescriptionParam));
  }
}

std::set<std::string> RobotInterfaceOrvo2Rt::make_joints(const Hal::HardwareDescription& hw,
                                                         const ConfigOptions& options) {
  // Every joint of the model that a joint device drives, in id order.
  std::set<std::string> joint_types;
  std::vector<std::pair<JointSlot, std::shared_ptr<Hal::JointApi>>> made;
  const std::vector<std::string>& names = getJointNames();
  // index is the joint's position in the model. It is kept as model_index so that move can find
  // the joint's control mode in getControlModes().
  for (size_t index = 0; index < names.size(); ++index) {
    const int id = getJointByName(names[index])->getJointId();
    // Joints with no device get no slot and no tx entry.
    if (id == Joint::NoDevice) {
      continue;
    }
    const auto device = hw.by_name.find(names[index]);
    // The description must hold a device of the same name with the same id; a missing name or a
    // different id throws.
    if (device == hw.by_name.end() || device->second.id != id) {
      throw std::runtime_error(fmt::format(
          "robot interface for '{}': joint '{}' (id {}) is not a device of the hardware description",
          options.get_path(), names[index], id));
    }
    joint_types.insert(device->second.type);
    // The shared pointer ends up in _devices, which owns the joint; the slot keeps only a raw
    // pointer.
    auto joint = std::make_shared<Hal::JointApi>(device->second, Hal::JointApi::Topics::Detach);
    _joint_map.emplace(id, joint);
    JointSlot slot;
    slot.joint = joint.get();
    slot.id = id;
    slot.model_index = static_cast<int>(index);
    made.emplace_back(slot, std::move(joint));
  }
  // Sorting by id lets slot_of search by binary search. _tx_info, and so every tx entry i, follows
  // the same order. For example, model ids 3, 1, 2 give slots with ids 1, 2, 3 and model indexes
  // 1, 2, 0.
  std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a.first.id < b.first.id; });
  for (auto& joint : made) {
    _joints.push_back(joint.first);
    _tx_info.push_back(joint.second->get_devinfo());
    _devices.push_back(std::move(joint.second));
  }
  return joint_types;
}

void RobotInterfaceOrvo2Rt::make_sensors(const Hal::HardwareDescription& hw,
                                         const std::set<std::string>& joint_types,
                                         const ConfigOptions& options) {
  // Sensors and every other device: the client side of their libraries.
  for (const std::string& type : hw.types) {
    // The master itself and the joint types are left out: the JointApi objects above already serve
    // those.
    if (type == MasterType || joint_types.count(type) != 0) {
      continue;
    }
    // A null container from the type's library is an error, not an empty type.
    auto container = Hal::DeviceContainerBase::MakeClient(type, hw.getDeviceInfoAll(type));
    if (!container) {
      throw std::runtime_error(fmt::format(
          "robot interface for '{}': the device library of type '{}' made no client container",
          options.get_path(), type));
    }
    for (const auto& device : container->get_device_base_vector()) {
      _devices.push_back(device);
    }
    _sensor_containers.push_back(std::move(container));
  }
}

// Must run after make_joints: prepare sizes the message from _tx_info, and each joint is given its
// entry index.
void RobotInterfaceOrvo2Rt::open_topics(const ConfigOptions& options) {
  TopicManager& topics = Context().topicManager();
  const std::string rx_topic = Hal::DeviceRt::RxTopicName(MasterType, MasterName);
  const std::string tx_topic = Hal::DeviceRt::TxTopicName(MasterType, MasterName);
  Hal::JointMasterTx prototype;
  prepare(prototype);
  // A null publisher means the topic already exists with another message type.
  _tx_pub = topics.advertise<Hal::JointMasterTx>(tx_topic, std::move(prototype), _owner);
  if (!_tx_pub) {
    throw std::runtime_error(fmt::format(
        "robot interface for '{}': topic '{}' exists with another message type",
        options.get_path(), tx_topic));
  }
  _rx_sub = topics.subscribe<Hal::JointMasterRx, RobotInterfaceOrvo2Rt>(
      rx_topic, &RobotInterfaceOrvo2Rt::on_aggr_rx_recv, this, nullptr, kRxQueueSize, _owner);
  if (!_rx_sub) {
    throw std::runtime_error(fmt::format(
        "robot interface for '{}': topic '{}' exists with another message type",
        options.get_path(), rx_topic));
  }
  // The pooled messages are handed to prepare before the first loan is taken.
  prime_tx_pool();
  _tx_loan = _tx_pub->loanMessage();
  if (!_tx_loan) {
    throw std::runtime_error(fmt::format("robot interface for '{}': topic '{}' lends no message",
                                         options.get_path(), tx_topic));
  }
  // Each joint keeps the address of _tx_entries plus its index, not the entry itself. When move
  // switches to the next loan and updates _tx_entries, every joint follows without being told
  // again.
  _tx_entries = _tx_loan->value().tx.data();
  for (size_t i = 0; i < _joints.size(); ++i) {
    _joints[i].joint->keep_tx_in(&_tx_entries, i);
  }
}

// Changing the owner rewrites the sender of pooled messages and of the current loan. _tx_entries
// is taken again after prepare in case the tx storage moved.
void RobotInterfaceOrvo2Rt::setOwner(const std::string& name) {
  _owner = name;
  if (_tx_pub) {
    prime_tx_pool();
  }
  if (_tx_loan) {
    prepare(_tx_loan->value());
    _tx_entries = _tx_loan->value().tx.data();
  }
}

void RobotInterfaceOrvo2Rt::prepare(Hal::JointMasterTx& msg) const {
  msg.sender = _owner;
  msg.info = _tx_info;
  // With an unchanged size, resize keeps the existing commands.
  msg.tx.resize(_tx_info.size());
}

bool RobotInterfaceOrvo2Rt::prepared(const Hal::JointMasterTx& msg) const {
  // A message counts as prepared when its sender, sizes and joint ids in order all match; other
  // info fields are not compared.
  if (msg.sender != _owner || msg.info.size() != _tx_info.size() || msg.tx.size() != _tx_info.size()) {
    return false;
  }
  for (size_t i = 0; i < _tx_info.size(); ++i) {
    if (msg.info[i].id != _tx_info[i].id) {
      return false;
    }
  }
  return true;
}

void RobotInterfaceOrvo2Rt::prime_tx_pool() {
  _tx_pub->prime_pool([this](Hal::JointMasterTx& msg) { prepare(msg); });
}

RobotInterfaceOrvo2Rt::JointSlot* RobotInterfaceOrvo2Rt::slot_of(size_t index, int id) {
  // The master lists the joints in the order of the hardware description,
  // mostly the order of their ids.
  if (index < _joints.size() && _joints[index].id == id) {
    return &_joints[index];
  }
  const auto slot = std::lower_bound(_joints.begin(), _joints.end(), id,
                                     [](const JointSlot& s, int key) { return s.id < key; });
  return slot == _joints.end() || slot->id != id ? nullptr : &*slot;
}

void RobotInterfaceOrvo2Rt::on_aggr_rx_recv(const Hal::JointMasterRx& msg) {
  // Only entries present in both lists are read.
  const size_t entries = std::min(msg.info.size(), msg.rx.size());
  for (size_t i = 0; i < entries; ++i) {
    JointSlot* slot = slot_of(i, msg.info[i].id);
    if (slot == nullptr) {
      continue;
    }
    Hal::JointApi& joint = *slot->joint;
    joint.set_rx(msg.rx[i]);
    if (!slot->seeded) {
      // First state of this joint: the fields never commanded hold it where
      // it is, so that a control mode never sends a made-up zero.
      const Hal::joint_tx& commanded = joint.get_tx();
      Hal::joint_tx seeded;
      seeded.reset(msg.rx[i]);
      // The commanded values win for every field already valid or marked in this command. All
      // other fields keep the received state.
      seeded.apply(commanded, static_cast<uint8_t>(slot->valid_fields | commanded.mask));
      // The command's mask is restored, so seeding marks no field as newly commanded.
      seeded.mask = commanded.mask;
      joint.set_tx(seeded);
      // From now on every field holds a value, so a control mode may send any of them.
      slot->valid_fields = Hal::joint_tx::ALL;
      slot->seeded = true;
    }
  }
  // Set even when no entry matched a joint.
  _rx_fresh = true;
}

bool RobotInterfaceOrvo2Rt::sense() {
  // sense returns true only if an aggregated state arrived during this call. The sensor
  // containers' own results are ignored.
  _rx_fresh = false;
  if (_rx_sub) {
    _rx_sub->run();
  }
  for (const auto& container : _sensor_containers) {
    container->sense_all();
  }
  return _rx_fresh;
}

bool RobotInterfaceOrvo2Rt::move() {
  // Before init_robot, or after release, there is no loan and nothing to send.
  if (!_tx_loan) {
    return false;
  }
  const std::vector<ControlMode>& modes = getControlModes();
  bool pending = false;
  for (size_t i = 0; i < _joints.size(); ++i) {
    JointSlot& slot = _joints[i];
    // The entry's mask marks the fields the joint wrote this cycle. valid_fields accumulates them
    // over the cycles.
    const uint8_t marked = _tx_entries[i].mask;
    slot.valid_fields |= marked;
    // A joint is pending if it wrote fields or if its control mode covers a field that holds a
    // value. When no joint is pending, nothing is published and the current loan stays in use.
    pending = pending || (marked | (mode_fields(modes[slot.model_index]) & slot.valid_fields)) != 0;
  }
  if (!pending) {
    return true;
  }
  // The next loan is taken before publishing so the commands can be copied into it. If none is
  // available, false is returned and the current loan stays unpublished.
  auto next = _tx_pub->loanMessage();
  if (!next) {
    return false;
  }
  Hal::JointMasterTx& following = next->value();
  if (!prepared(following)) {
    prepare(following);
  }
  for (size_t i = 0; i < _joints.size(); ++i) {
    Hal::joint_tx& entry = _tx_entries[i];
    // The next message starts from the same command values but with no field marked. The outgoing
    // entry also marks every field of the joint's mode that holds a value. Example: mode fields 3
    // (position and velocity), valid fields 1, marked 0 give a published mask of 1, and the next
    // message has mask 0.
    Hal::copy_joint_tx(following.tx[i], entry);
    following.tx[i].mask = 0;
    entry.mask = static_cast<uint8_t>(entry.mask |
                                      (mode_fields(modes[_joints[i].model_index]) & _joints[i].valid_fields));
  }
  const bool published = _tx_pub->publishLoaned(std::move(_tx_loan));
  _tx_loan = std::move(next);
  // The joints now write into the new loan.
  _tx_entries = following.tx.data();
  return published;
}

}  // namespace Orvo
