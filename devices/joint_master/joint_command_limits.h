#pragma once
// A joint's command limits: the rule every set of them obeys, whatever it
// came from (the built-in defaults, a URDF, the services), and the bounds a
// URDF joint declares.

#include <memory>

#include "fault_text.h"
#include "orvo2/devices/joint_tx_limits.h"

namespace urdf {
class Joint;
}

namespace Orvo {
namespace Hal {

// Any thread; never allocates. check_tx and check_delta_tx of `limits`
// without their report (for violations that were reported already).
bool within_limits(const joint_tx_limits& limits, const joint_tx& tx);
bool within_rate(const joint_tx_limits& limits, const joint_tx& delta);

// Why a joint's limits cannot be enforced; empty when they can.
using LimitFault = FaultText;

// Any thread; never allocates. The rule of every joint's limits: each bound
// (min, max and rate of each field) finite, min not above max, the rate not
// negative. The first field that breaks it, in the record's terms:
// "vel_ref bounds [-inf, inf], rate 3.4028235e+38: a bound is not finite".
LimitFault limits_fault(const joint_tx_limits& limits);

// Any thread; never allocates. Why the URDF limits of `joint`, converted to
// the record's floats (velocity and effort times `scaling`), break that rule,
// in the URDF's terms: "URDF upper limit 1e+39 is not a finite float".
// Empty when they keep it or the joint declares none.
LimitFault urdf_limits_fault(const urdf::Joint& joint, double scaling);

// Set-up or service handler; never allocates. From the joint's URDF limits:
// position bounds as declared (none for a continuous joint), velocity,
// effort and the position rate (the velocity) times `scaling`. An empty
// joint, or one without limits, leaves `limits` unchanged. Limits that
// urdf_limits_fault refuses leave them unchanged too and give false.
bool set_urdf_limits(joint_tx_limits& limits, const std::shared_ptr<const urdf::Joint>& joint,
                     double scaling);

}  // namespace Hal
}  // namespace Orvo
