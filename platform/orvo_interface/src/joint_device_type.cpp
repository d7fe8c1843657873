/*
 * Decides whether a URDF joint can be a joint device: revolute, prismatic and continuous joints
 * give an empty text, and each other type gives the reason, worded to follow the joint's name in a
 * fault line.
 */
#include "orvo_interface/joint_device_type.h"

#include <urdf_model/joint.h>

namespace Orvo {

std::string joint_device_type_fault(const urdf::Joint& joint) {
  switch (joint.type) {
    case urdf::Joint::REVOLUTE:
    case urdf::Joint::PRISMATIC:
    case urdf::Joint::CONTINUOUS:
      return std::string();
    case urdf::Joint::FIXED:
      return "is a fixed joint: it does not move";
    case urdf::Joint::FLOATING:
      return "is of type 'floating': the joint master cannot bound it (its six degrees of "
             "freedom have no single position, velocity or effort)";
    case urdf::Joint::PLANAR:
      return "is of type 'planar': the joint master cannot bound it (its three degrees of "
             "freedom have no single position, velocity or effort)";
    // Any type value outside the listed enumerators, such as UNKNOWN, lands here.
    default:
      return "is of an unknown type";
  }
}

}  // namespace Orvo
