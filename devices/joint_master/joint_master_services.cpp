// The joint master's tuning services: control mask, command limits (given or
// from the URDF) and the command filter. Every handler runs inside run(), in
// the master's worker thread. A peer calls them at will: each kind of line
// they log goes through one of the master's line throttles.

#include <chrono>
#include <cmath>
#include <stdexcept>

#include <fmt/chrono.h>
#include <urdf_model/model.h>

#include "filter_cutoff.h"
#include "joint_command_limits.h"
#include "joint_device_master.h"

namespace Orvo {
namespace Hal {

bool JointDeviceMaster::enableTxFilter(const bool& on, bool& ok) {
  if (!read_period()) {
    jhigh().vlog_throttled(peer_lines[FilterNoPeriod], Error, "cannot enable filter: period parameter unspecified \n");
    ok = false;
    return true;
  }
  if (period.count() <= 0) {
    jhigh().vlog_throttled(peer_lines[FilterBadPeriod], Error, "cannot enable filter: period parameter invalid \n");
    ok = false;
    return true;
  }
  const FaultText fault = on ? cutoff_fault(tx_filter_cutoff, period) : FaultText{};
  if (fault) {
    jhigh().vlog_throttled(peer_lines[FilterBadCutoff], Error, "cannot enable filter: cutoff frequency {} \n",
                           fault.what);
    ok = false;
    return true;
  }
  const std::chrono::duration<double> seconds = period;
  jlow().vlog_throttled(peer_lines[FilterSwitched], Info, "filter {} successfully with period = {}, cutoff = {} Hz \n",
                        on ? "enabled" : "disabled", seconds, tx_filter_cutoff);
  for (auto& entry : tx_map) {
    entry.second.filter_enabled = on;
  }
  set_filter_all(tx_filter_cutoff);
  tx_filter_enabled = on;
  ok = true;
  return true;
}

bool JointDeviceMaster::setFilterProperties(const double& hz, bool& ok) {
  read_period();  // the thread's period when it is set, else the one last read
  const FaultText fault = cutoff_fault(hz, period);
  if (fault) {
    jhigh().vlog_throttled(peer_lines[CutoffRefused], Error, "invalid cutoff frequency requested: {} \n", fault.what);
    ok = false;
    return true;
  }
  if (period.count() <= 0) {
    jhigh().vlog_throttled(peer_lines[CutoffNoPeriod], Error,
                           "cannot set cutoff frequency to {} Hz: control period unknown \n", hz);
    ok = false;
    return true;
  }
  tx_filter_cutoff = hz;
  set_filter_all(hz);
  jlow().vlog_throttled(peer_lines[CutoffSet], Info, "set cutoff frequency to {} Hz \n", hz);
  ok = true;
  return true;
}

void JointDeviceMaster::set_filter_all(double cutoff_hz) {
  const double sample_time = static_cast<double>(period.count()) / 1e9;
  for (auto& entry : tx_map) {
    entry.second.set_filter(sample_time, cutoff_hz);
  }
}

bool JointDeviceMaster::on_set_mask(const unsigned& m, bool& ok) {
  jlow().vlog_throttled(peer_lines[MaskSet], Info, "joint_master: setting mask to {} \n", m);
  if (m != 0 && stop_trips != 0) {
    // The commands held since the stop broke a limit in the last cycle: the
    // joints stop again at once unless a new command mends them. That next
    // violation is reported in full, as a stop of its own. One line per
    // stop at most (end_stop), as the stop's own: never held back.
    jhigh().vlog(Warning,
                 "joint_master: mask {} set during a safety stop ({} violations so far): the "
                 "commands held since it began still break a limit and stop the joints again "
                 "unless a new command mends them \n",
                 m, stop_trips);
    end_stop();
  }
  mask = m;
  ok = true;
  return true;
}

bool JointDeviceMaster::on_set_limits(const JointMasterLimits& req, bool& ok) {
  jlow().vlog_throttled(peer_lines[LimitsSetting], Info, "setting new safety limits \n");
  if (req.limits.size() < req.info.size()) {
    vlog_throttled(peer_lines[LimitsShortList], Error, "set_limits refused: {} limits for {} joints \n",
                   req.limits.size(), req.info.size());
    ok = false;
    return true;
  }
  // Every entry is checked before any is applied: a request is taken whole
  // or not at all.
  for (size_t i = 0; i < req.info.size(); ++i) {
    const auto record = tx_map.find(req.info[i].id);
    if (record == tx_map.end()) {
      throw_unknown_id(req.info[i].id);
    }
    const LimitFault fault = limits_fault(req.limits[i]);
    if (fault) {
      jhigh().vlog_throttled(peer_lines[LimitsRefused], Error, "set_limits refused: joint '{}' (id {}) {} \n",
                             record->second.name, req.info[i].id, fault.what);
      ok = false;
      return true;
    }
  }
  for (size_t i = 0; i < req.info.size(); ++i) {
    tx_map.find(req.info[i].id)->second.limits = req.limits[i];
  }
  ok = true;
  return true;
}

bool JointDeviceMaster::on_set_urdf_limits(const double& scaling, bool& ok) {
  jlow().vlog_throttled(peer_lines[UrdfLimitsSetting], Info, "setting safety limits from urdf (scaling = {}) \n",
                        scaling);
  if (!urdf_model) {
    jmid().vlog_throttled(peer_lines[UrdfNoModel], Warning,
                          "no urdf model available, check parameter '/robot_description' \n");
    ok = false;
    return true;
  }
  if (!(scaling > 0.0) || !std::isfinite(scaling)) {
    jhigh().vlog_throttled(peer_lines[UrdfBadScaling], Error, "invalid urdf limits scaling requested ({}) \n", scaling);
    ok = false;
    return true;
  }
  // As with set_limits, every joint's new limits are checked before any is
  // applied.
  ok = true;
  for (const auto& entry : tx_map) {
    const auto joint = urdf_model->getJoint(entry.second.name);
    const LimitFault fault = joint ? urdf_limits_fault(*joint, scaling) : LimitFault{};
    if (fault) {
      jhigh().vlog_throttled(peer_lines[UrdfLimitsRefused], Error,
                             "urdf limits of joint '{}' refused at scaling {}: {} \n", entry.second.name, scaling,
                             fault.what);
      ok = false;
    }
  }
  if (!ok) {
    return true;
  }
  for (auto& entry : tx_map) {
    set_urdf_limits(entry.second.limits, urdf_model->getJoint(entry.second.name), scaling);
  }
  return true;
}

}  // namespace Hal
}  // namespace Orvo
