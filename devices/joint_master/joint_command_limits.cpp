/*
 * Checks and builds a joint's command limits by walking one table of five float fields of
 * joint_tx, each with its name, mask bit and member pointer, so every check sees the same fields
 * in the same order. find_breach stops at the first field whose min, max or rate breaks the rule.
 * limits_fault words that breach in the record's terms, and urdf_limits_fault traces it back to
 * the URDF attribute it came from. within_limits and within_rate look only at fields whose mask
 * bit is set. set_urdf_limits builds a filled copy through from_urdf and keeps it only when
 * find_breach finds nothing.
 */
#include "joint_command_limits.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include <urdf_model/joint.h>

namespace Orvo {
namespace Hal {
namespace {

struct Field {
  const char* name;
  uint8_t bit;
  float joint_tx::*member;
};

// The table's order is the order of the checks, so "the first field" reported is the first one
// listed here that breaks the rule.
constexpr Field kFields[] = {
    {"pos_ref", joint_tx::POS_REF, &joint_tx::pos_ref},
    {"vel_ref", joint_tx::VEL_REF, &joint_tx::vel_ref},
    {"tor_ref", joint_tx::TOR_REF, &joint_tx::tor_ref},
    {"stiffness", joint_tx::STIFFNESS, &joint_tx::stiffness},
    {"damping", joint_tx::DAMPING, &joint_tx::damping},
};

enum class Broken { Nothing, NotFinite, MinAboveMax, NegativeRate };

// The first field of `limits` that breaks the rule, and how.
struct Breach {
  Broken broken = Broken::Nothing;
  const Field* field = nullptr;
  float min = 0.0f;
  float max = 0.0f;
  float rate = 0.0f;
};

Breach find_breach(const joint_tx_limits& limits) {
  for (const Field& f : kFields) {
    const Breach b{Broken::Nothing, &f, limits.min.*f.member, limits.max.*f.member,
                   limits.max_delta.*f.member};
    // Non-finite is checked first, so a NaN bound is reported as not finite and never reaches the
    // comparisons below.
    if (!(std::isfinite(b.min) && std::isfinite(b.max) && std::isfinite(b.rate))) {
      return Breach{Broken::NotFinite, b.field, b.min, b.max, b.rate};
    }
    if (b.min > b.max) {
      return Breach{Broken::MinAboveMax, b.field, b.min, b.max, b.rate};
    }
    if (b.rate < 0.0f) {
      return Breach{Broken::NegativeRate, b.field, b.min, b.max, b.rate};
    }
  }
  return Breach{};
}

// A URDF value as the record's float: one beyond a float's range becomes an
// infinity of its sign (which the rule refuses), never an out-of-range cast.
float to_record(double value) {
  // fabs of NaN compares false and falls through to the NaN branch; 1e39 is above FLT_MAX (about
  // 3.4e38) and becomes +infinity.
  if (std::fabs(value) <= static_cast<double>(FLT_MAX)) {
    return static_cast<float>(value);
  }
  const float infinity = std::numeric_limits<float>::infinity();
  return std::isnan(value) ? std::numeric_limits<float>::quiet_NaN()
                           : (value > 0.0 ? infinity : -infinity);
}

// `limits` with the bounds that `joint`'s URDF limits at `scaling` set. A
// continuous joint declares no position bounds (its lower and upper read 0).
joint_tx_limits from_urdf(joint_tx_limits limits, const urdf::Joint& joint, double scaling) {
  const urdf::JointLimits& urdf_limits = *joint.limits;
  const double velocity = urdf_limits.velocity * scaling;
  const double effort = urdf_limits.effort * scaling;
  const bool bounded = joint.type != urdf::Joint::CONTINUOUS;
  // A continuous joint gets ±FLT_MAX: finite, so it keeps the rule while bounding nothing in
  // practice.
  limits.min.pos_ref = bounded ? to_record(urdf_limits.lower) : -FLT_MAX;
  limits.max.pos_ref = bounded ? to_record(urdf_limits.upper) : FLT_MAX;
  limits.max.vel_ref = to_record(velocity);
  // A negative velocity, say -2, makes max_delta.pos_ref -2, so pos_ref, checked first, breaks the
  // rule as a negative rate before vel_ref's reversed bounds are reached.
  limits.min.vel_ref = to_record(-velocity);
  limits.max_delta.pos_ref = to_record(velocity);
  limits.max.tor_ref = to_record(effort);
  limits.min.tor_ref = to_record(-effort);
  return limits;
}

}  // namespace

bool within_limits(const joint_tx_limits& limits, const joint_tx& tx) {
  for (const Field& f : kFields) {
    const float value = tx.*f.member;
    // The negated range test makes a NaN command fail as well.
    if ((tx.mask & f.bit) && !(value >= limits.min.*f.member && value <= limits.max.*f.member)) {
      return false;
    }
  }
  return true;
}

bool within_rate(const joint_tx_limits& limits, const joint_tx& delta) {
  for (const Field& f : kFields) {
    if ((delta.mask & f.bit) && !(std::fabs(delta.*f.member) <= limits.max_delta.*f.member)) {
      return false;
    }
  }
  return true;
}

LimitFault limits_fault(const joint_tx_limits& limits) {
  const Breach b = find_breach(limits);
  if (b.broken == Broken::Nothing) {
    return LimitFault{};
  }
  const char* rule = b.broken == Broken::NotFinite     ? "a bound is not finite"
                     : b.broken == Broken::MinAboveMax ? "min is above max"
                                                       : "the rate is negative";
  return fault_text("{} bounds [{}, {}], rate {}: {}", b.field->name, b.min, b.max, b.rate, rule);
}

LimitFault urdf_limits_fault(const urdf::Joint& joint, double scaling) {
  if (!joint.limits) {
    return LimitFault{};
  }
  const urdf::JointLimits& declared = *joint.limits;
  // The URDF values are checked in a fresh record, apart from whatever limits are in force.
  const Breach b = find_breach(from_urdf(joint_tx_limits(), joint, scaling));
  // Each bound of the record comes from one URDF attribute: the position
  // bounds from lower and upper, the velocity bounds and the position rate
  // from velocity, the effort bounds from effort.
  const bool position = b.broken != Broken::Nothing && b.field->bit == joint_tx::POS_REF;
  const bool effort = b.broken != Broken::Nothing && b.field->bit == joint_tx::TOR_REF;
  // For example, effort -3 gives tor_ref min 3 above max -3 (MinAboveMax, reported as a negative
  // effort), while velocity -2 gives a negative pos_ref rate (reported as a negative velocity).
  switch (b.broken) {
    case Broken::Nothing:
      return LimitFault{};
    case Broken::NotFinite:
      if (position && !std::isfinite(b.min)) {
        return fault_text("URDF {} limit {} is not a finite float", "lower", declared.lower);
      }
      if (position && !std::isfinite(b.max)) {
        return fault_text("URDF {} limit {} is not a finite float", "upper", declared.upper);
      }
      // A non-finite pos_ref rate can only come from velocity: position is true here but both
      // bounds are finite, so it lands on the velocity line.
      return effort ? fault_text("URDF {} limit {} is not a finite float", "effort", declared.effort)
                    : fault_text("URDF {} limit {} is not a finite float", "velocity", declared.velocity);
    case Broken::MinAboveMax:
      if (position) {
        return fault_text("URDF lower limit {} is above upper limit {}", declared.lower, declared.upper);
      }
      return effort ? fault_text("URDF {} limit {} is negative", "effort", declared.effort)
                    : fault_text("URDF {} limit {} is negative", "velocity", declared.velocity);
    case Broken::NegativeRate:
      return fault_text("URDF {} limit {} is negative", "velocity", declared.velocity);
  }
  return LimitFault{};
}

bool set_urdf_limits(joint_tx_limits& limits, const std::shared_ptr<const urdf::Joint>& joint,
                     double scaling) {
  if (!joint || !joint->limits) {
    return true;
  }
  const joint_tx_limits filled = from_urdf(limits, *joint, scaling);
  // The check runs on the copy, so refused limits leave the caller's `limits` untouched.
  if (find_breach(filled).broken != Broken::Nothing) {
    return false;
  }
  limits = filled;
  return true;
}

}  // namespace Hal
}  // namespace Orvo
