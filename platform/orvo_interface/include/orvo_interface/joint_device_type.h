#pragma once
// Which URDF joints a joint device can drive: those with one position, one
// velocity and one effort, which the joint master bounds. Set-up only.

#include <string>

namespace urdf {
class Joint;
}

namespace Orvo {

// Allocates. Empty when `joint` can be a joint device (revolute, prismatic,
// continuous), else why not, to follow the joint's name:
// "is of type 'floating': the joint master cannot bound it (...)".
std::string joint_device_type_fault(const urdf::Joint& joint);

}  // namespace Orvo
