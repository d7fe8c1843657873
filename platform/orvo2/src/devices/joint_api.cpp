/*
 * Client side of a joint device. The setters write float references into the current tx record and
 * mark each field in its mask; sense copies received rx records into _rx, and move sends the tx
 * record. Unless topics are detached, the constructor attaches the client topics and offers a
 * pairing link on the tx publisher. Once keep_tx_in has moved the tx record into a shared block,
 * the raw accessors copy that record directly.
 */
#include "orvo2/devices/joint_api.h"

#include <cstring>

#include "orvo2/devices/device_topics.h"

namespace Orvo {
namespace Hal {

JointApi::JointApi(DeviceInfo info, Topics topics) : DeviceTplCommon(std::move(info)) {
  if (topics == Topics::Detach) {
    return;
  }
  attach_client_topics(get_devinfo(), &JointApi::on_rx_recv, this, _tx_pub, _rx_sub);
  _pair.offer(get_devinfo(), *_tx_pub);
}

JointApi::~JointApi() = default;

void JointApi::set_pos_ref(double value) {
  joint_tx& record = tx();
  // The double is narrowed to float, and the mask bit marks the field as set.
  record.pos_ref = static_cast<float>(value);
  record.mask |= joint_tx::POS_REF;
}

void JointApi::set_vel_ref(double value) {
  joint_tx& record = tx();
  record.vel_ref = static_cast<float>(value);
  record.mask |= joint_tx::VEL_REF;
}

void JointApi::set_tor_ref(double value) {
  joint_tx& record = tx();
  record.tor_ref = static_cast<float>(value);
  record.mask |= joint_tx::TOR_REF;
}

void JointApi::set_stiffness_ref(double value) {
  joint_tx& record = tx();
  record.stiffness = static_cast<float>(value);
  record.mask |= joint_tx::STIFFNESS;
}

void JointApi::set_damping_ref(double value) {
  joint_tx& record = tx();
  record.damping = static_cast<float>(value);
  record.mask |= joint_tx::DAMPING;
}

bool JointApi::sense() {
  if (!_rx_sub) {
    return false;
  }
  // True only when at least one record arrived; without a subscriber sense fails.
  return _pair.receive(*_rx_sub, [this](const joint_rx& rx) { _rx = rx; }) > 0;
}

bool JointApi::move() {
  if (_tx_pub) {
    _pair.send(_tx, *_tx_pub);
  }
  return true;
}

void JointApi::on_rx_recv(const joint_rx& rx) { _rx = rx; }

void JointApi::keep_tx_in(joint_tx* const* block, size_t index) {
  // The current record is copied out before rebinding, then written into the new place, so
  // references set earlier carry over.
  const joint_tx current = tx();
  _tx_block = block;
  _tx_index = index;
  copy_joint_tx(tx(), current);
}

bool JointApi::get_tx_raw(unsigned char* dst, int size) const {
  // A raw size other than the tx size falls back to the base class's copy.
  if (_tx_block == nullptr || size != get_tx_size()) {
    return DeviceTplCommon::get_tx_raw(dst, size);
  }
  std::memcpy(dst, &tx(), joint_tx_copy_size);
  return true;
}

bool JointApi::set_tx_raw(unsigned char const* src, int size) {
  if (_tx_block == nullptr || size != get_tx_size()) {
    return DeviceTplCommon::set_tx_raw(src, size);
  }
  std::memcpy(static_cast<void*>(&tx()), src, joint_tx_copy_size);
  return true;
}

}  // namespace Hal
}  // namespace Orvo
