// Construction of the joint master: joint discovery, pipelines, URDF limits,
// topics, services and start-up options.

#include "joint_device_master.h"

#include <stdexcept>
#include <string>

#include <urdf_model/model.h>
#include <urdf_parser/urdf_parser.h>

#include "framework/typed/device_container.h"
#include "filter_cutoff.h"
#include "joint_command_limits.h"
#include "framework/typed/parameter.h"
#include "framework/typed/service.h"
#include "framework/typed/topic.h"
#include "orvo2/context/context.h"
#include "orvo2/devices/device_rt.h"
#include "orvo2/type_names/demangle.h"
#include "orvo_interface/joint_device_type.h"
#include "orvo2/tasks/callback_queue.h"

namespace Orvo {
namespace Hal {
namespace {

// kMasterType both names the master's own topics and excludes its own type from joint discovery.
const char* const kMasterType = "joint_master";
const char* const kMasterName = "jm";
// The queue depth of the aggregated tx subscription and of every server notice subscription.
constexpr int kTxQueueSize = 20;

// A start-up option of the master, `fallback` when it is not set. One of
// another type is a configuration mistake: refused, not replaced by the
// default.
template <typename T>
T master_option(const Task& master, const std::string& name, const T& fallback) {
  // The full name is resolved so that the type check and the error text name the same parameter
  // the read uses.
  const std::string full_name = master.resolveName(name);
  const std::string held = Context().paramManager().type_name_of(full_name);
  // An empty type name means the parameter is not set, which takes the fallback.
  if (!held.empty() && held != demangle<T>()) {
    throw std::runtime_error("joint master: parameter '" + full_name + "' holds a value of type '" +
                             held + "', expected '" + demangle<T>() + "'");
  }
  return master.getParamOr<T>(name, fallback);
}

}  // namespace

JointDeviceMaster::JointDeviceMaster()
    : Device(DeviceInfo{kMasterName, kMasterName, -1}),
      Task(kMasterName, "", {}, false),
      Journal(kMasterName) {
  setPrivilegedMode(true);
  // The aggregated tx subscription gets a queue of its own, kept apart from the task queue that
  // serves the services.
  tx_queue = std::make_shared<CallbackQueue>();
  period_name = resolveName("~period");

  const auto hardware =
      getParamOrThrow<HardwareDescription>("/orvo_internal/hardware_description");
  // The factory returns an empty pointer: `found` makes nothing itself and only keeps the devices
  // offered to it by addDevice.
  DeviceContainer<JointBase> found(std::vector<DeviceInfo>{}, [](const DeviceInfo&) {
    return std::shared_ptr<JointBase>();
  });
  discover_joints(hardware, found);
  // No joints is logged, not thrown; construction goes on with empty lists.
  if (found.get_device_vector().empty()) {
    vlog(Error, "no joints have been found \n");
  }

  // Built after discovery, so the prototype carries every joint in `infos`.
  const JointMasterRx prototype(infos);

  // The order matters: check_urdf_joints walks tx_map, so it needs make_pipelines first, and both
  // need the model loaded. The URDF limits are then applied at scaling 1.0 through the service
  // handler, and its reply is not used.
  load_urdf();
  make_pipelines(found);
  check_urdf_joints();
  bool urdf_reply = false;
  on_set_urdf_limits(1.0, urdf_reply);

  open_topics(prototype);
  advertise_services();
  read_options();
}

void JointDeviceMaster::make_pipelines(const DeviceContainer<JointBase>& found) {
  for (const auto& joint : found.get_device_vector()) {
    JointTxData data(joint->get_name(), static_cast<Journal*>(this));
    data.joint = joint;
    // Any joint's violation calls back into the master, so one joint's violation can act on all of
    // them.
    data.on_violation = [this] { return on_limits_exceeded(); };
    tx_map.emplace(joint->get_id(), std::move(data));  // ids are unique (discover_joints)
    joints.push_back(joint);
  }
  // A std::map iterates in ascending id order, so known_ids and tx_by_id come out ascending. The
  // pointers stay valid because tx_map gets no further entries after this.
  for (auto& entry : tx_map) {
    known_ids.push_back(entry.first);
    tx_by_id.push_back(&entry.second);
  }
  for (const DeviceInfo& info : infos) {
    const auto record = tx_map.find(info.id);
    // tx_by_index stays in step with `infos`, holding null for an info without a record.
    tx_by_index.push_back(record == tx_map.end() ? nullptr : &record->second);
  }
}

void JointDeviceMaster::open_topics(const JointMasterRx& prototype) {
  rx_pub = advertise<JointMasterRx>(DeviceRt::RxTopicName(kMasterType, "all_joints"), prototype);
  if (!rx_pub) {
    throw std::runtime_error("joint master: cannot advertise '" +
                             DeviceRt::RxTopicName(kMasterType, "all_joints") + "'");
  }
  // The pool is primed before the first loan, so the loaned message already has the joint list.
  prime_rx_pool();
  loan_rx();
  watch_servers();
  tx_sub = subscribe<JointDeviceMaster, JointMasterTx>(
      DeviceRt::TxTopicName(kMasterType, "all_joints"), &JointDeviceMaster::on_aggr_tx_recv, this,
      kTxQueueSize, tx_queue.get());
  if (!tx_sub) {
    throw std::runtime_error("joint master: cannot subscribe '" +
                             DeviceRt::TxTopicName(kMasterType, "all_joints") + "'");
  }
}

void JointDeviceMaster::advertise_services() {
  // Every service runs on the task queue, so its handlers run where that queue is served.
  CallbackQueue* queue = getTaskQueue();
  enable_filter_srv = advertiseService<bool, bool, JointDeviceMaster>(
      "joint_master/enable_tx_filter", &JointDeviceMaster::enableTxFilter, this, queue);
  set_cutoff_srv = advertiseService<double, bool, JointDeviceMaster>(
      "joint_master/set_tx_filter_cutoff", &JointDeviceMaster::setFilterProperties, this, queue);
  set_mask_srv = advertiseService<unsigned, bool, JointDeviceMaster>(
      "joint_master/set_mask", &JointDeviceMaster::on_set_mask, this, queue);
  set_limits_srv = advertiseService<JointMasterLimits, bool, JointDeviceMaster>(
      "joint_master/set_limits", &JointDeviceMaster::on_set_limits, this, queue);
  set_urdf_limits_srv = advertiseService<double, bool, JointDeviceMaster>(
      "joint_master/set_limits_from_urdf", &JointDeviceMaster::on_set_urdf_limits, this, queue);

  info_pub = advertise<JointMasterInfo>("joint_master/info", JointMasterInfo{0, false, 0.0});
  if (!info_pub) {
    throw std::runtime_error("joint master: cannot advertise '" + resolveName("joint_master/info") +
                             "'");
  }
}

void JointDeviceMaster::read_options() {
  // autostart_done is cleared alongside reading the option.
  tx_filter_autostart = master_option<bool>(*this, "~tx_filter_autostart", false);
  autostart_done = false;
  const double cutoff = master_option<double>(*this, "~tx_filter_cutoff", tx_filter_cutoff);
  // The thread sets the period before it makes its devices; without one,
  // enabling the filter checks the rest of the rule. A cut-off the user
  // configured and cannot have is refused, not replaced.
  const FaultText fault = cutoff_fault(cutoff, read_period() ? period : std::chrono::nanoseconds(0));
  if (fault) {
    throw std::runtime_error("joint master: parameter '" + resolveName("~tx_filter_cutoff") +
                             "' refused: cutoff frequency " + fault.what);
  }
  // The cut-off is stored only after it has passed the check.
  tx_filter_cutoff = cutoff;
  enable_safety = master_option<bool>(*this, "~enable_safety", true);
  if (!enable_safety) {
    jhigh().vlog(Warning, "running with disabled safety policies \n");
  }
}

JointDeviceMaster::~JointDeviceMaster() = default;

void JointDeviceMaster::discover_joints(const HardwareDescription& hardware,
                                        DeviceContainer<JointBase>& found) {
  // Ids are checked across all types, so the same id on joints of two different types is refused
  // too.
  std::map<int, std::string> names_by_id;
  for (const std::string& type : hardware.types) {
    if (type == kMasterType) {
      continue;
    }
    const auto clients = DeviceContainerBase::MakeClient(type, hardware.getDeviceInfoAll(type));
    for (const auto& device : clients->get_device_base_vector()) {
      // A device that `found` does not keep is skipped entirely: no info, no rx_valid entry.
      if (!found.addDevice(device)) {
        continue;
      }
      const DeviceInfo& info = device->get_devinfo();
      const auto known = names_by_id.emplace(info.id, info.name);
      // For example, two joints both with id 3 throw, naming the first holder and the second.
      if (!known.second) {
        throw std::runtime_error("joint master: joint id " + std::to_string(info.id) +
                                 " is used by '" + known.first->second + "' and '" + info.name +
                                 "'");
      }
      vlog(Info, "found joint '{}', id = {}, type = '{}' \n", info.name, info.id, info.type);
      infos.push_back(info);
      // rx_valid is grown in step with `infos`, one flag per joint.
      rx_valid.push_back(false);
    }
  }
}

void JointDeviceMaster::load_urdf() {
  std::string urdf_text;
  // Without the parameter urdf_model stays empty, and check_urdf_joints then does nothing.
  if (!getParam<std::string>("/robot_description", urdf_text)) {
    jmid().vlog(Warning, "could not find urdf in '/robot_description' param \n");
    return;
  }
  urdf_model = urdf::parseURDF(urdf_text);
  if (!urdf_model) {
    throw std::runtime_error(
        "joint master: the robot description in '/robot_description' is no valid URDF: no joint "
        "would have limits");
  }
  jlow().vlog(Info, "successfully built urdf model \n");
}

void JointDeviceMaster::check_urdf_joints() {
  if (!urdf_model) {
    return;
  }
  std::string faults;
  // Faults are joined with "; " so one exception names every refused joint, e.g. "joint 'a' ...;
  // joint 'b': ...".
  const auto refuse = [&faults](const std::string& fault) {
    faults += (faults.empty() ? "" : "; ") + fault;
  };
  for (const auto& entry : tx_map) {
    const std::string& name = entry.second.name;
    const auto joint = urdf_model->getJoint(name);
    // Joints the URDF does not name are skipped.
    if (!joint) {
      continue;
    }
    const std::string type_fault = joint_device_type_fault(*joint);
    const LimitFault limits_fault = urdf_limits_fault(*joint, 1.0);
    // A type fault hides any limits fault, and the continuous warning comes only when neither
    // fault is found.
    if (!type_fault.empty()) {
      refuse("joint '" + name + "' " + type_fault);
    } else if (limits_fault) {
      refuse("joint '" + name + "': " + limits_fault.what);
    } else if (joint->type == urdf::Joint::CONTINUOUS && !joint->limits) {
      jhigh().vlog(Warning,
                   "joint '{}' is continuous without <limit> in the URDF: it has no velocity or "
                   "effort limit \n",
                   name);
    }
  }
  if (!faults.empty()) {
    throw std::runtime_error(faults);
  }
}

void JointDeviceMaster::watch_servers() {
  for (const DeviceInfo& info : infos) {
    size_t w = 0;
    // A linear search gives one watch per distinct type: types a, b, a make watches [a, b] and
    // watch_of [0, 1, 0].
    while (w < server_watches.size() && server_watches[w].type != info.type) {
      ++w;
    }
    if (w == server_watches.size()) {
      ServerWatch watch;
      watch.type = info.type;
      // The callback captures the index `w`, not a reference into server_watches, which push_back
      // may reallocate.
      watch.notices = Context().topicManager().subscribe<DeviceServer>(
          ServerTopicName(info.type),
          [this, w](const DeviceServer& notice) { on_server_notice(w, notice); }, nullptr,
          kTxQueueSize, kMasterName);
      if (!watch.notices) {
        throw std::runtime_error("joint master: cannot subscribe '" + ServerTopicName(info.type) + "'");
      }
      server_watches.push_back(std::move(watch));
    }
    watch_of.push_back(w);
  }
}

void JointDeviceMaster::fit_joint_list(JointMasterRx& msg) const {
  // The message is refitted only when either list's size differs from `infos`; a refit replaces
  // the info list and resizes rx.
  if (msg.rx.size() != infos.size() || msg.info.size() != infos.size()) {
    msg.info = infos;
    msg.rx.resize(infos.size());
  }
}

void JointDeviceMaster::prime_rx_pool() {
  // The messages that subscriptions made before the master added to the
  // topic's pool are copies of an empty message.
  rx_pub->prime_pool([this](JointMasterRx& msg) { fit_joint_list(msg); });
}

void JointDeviceMaster::loan_rx() {
  // When no loan is available loaned_rx stays null, and the fit is skipped.
  loaned_rx = rx_pub->loanMessage();
  if (loaned_rx) {
    // Sized at set-up (prime_rx_pool, and later subscriptions copy the
    // master's prototype); this only catches a message that escaped both.
    fit_joint_list(loaned_rx->value());
  }
}

}  // namespace Hal
}  // namespace Orvo
