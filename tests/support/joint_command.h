#pragma once
// A joint command built in one expression: the three references and the mask.

#include <cstdint>

#include "devices/joint_records.h"

namespace Orvo {
namespace test {

// The gains stay at their defaults.
inline Hal::joint_tx command(float pos, float vel, float tor, uint8_t mask) {
  Hal::joint_tx tx;
  tx.pos_ref = pos;
  tx.vel_ref = vel;
  tx.tor_ref = tor;
  tx.mask = mask;
  return tx;
}

}  // namespace test
}  // namespace Orvo
