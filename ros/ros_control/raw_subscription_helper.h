#pragma once
// The receiving side of a roscpp subscription that decodes nothing: a
// message is kept as the bytes it came in (RawMessage), copied once, and a
// message longer than a limit is refused unread (reported to the owner and
// never handed on; roscpp drops it). Decoding is left to whoever takes the
// bytes. Its type differs from every message type, so that roscpp serialises
// for it even what a publisher of the same process sends. Put it in place of
// the helper that SubscribeOptions::init made:
//
//   ros::SubscribeOptions options;
//   options.init<M>(topic, queue, unused_callback);
//   options.helper = boost::make_shared<RawSubscriptionHelper>(keep, limit, refused);

#include <cstdint>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <ros/subscription_callback_helper.h>

namespace Orvo {

// One message as it came in, undecoded.
struct RawMessage {
  std::vector<uint8_t> bytes;
};

class RawSubscriptionHelper : public ros::SubscriptionCallbackHelper {
public:
  using Keep = std::function<void(const boost::shared_ptr<const RawMessage>&)>;
  // Told that a message of `length` bytes was refused for being longer than `limit`.
  using Refused = std::function<void(uint32_t length, uint32_t limit)>;

  // Set-up; allocates.
  RawSubscriptionHelper(Keep keep, uint32_t max_length, Refused refused)
      : _keep(std::move(keep)), _max_length(max_length), _refused(std::move(refused)) {}

  // The receiving thread; allocates the copy (at most max_length bytes).
  // Null, after telling the owner, for a message over the limit.
  ros::VoidConstPtr deserialize(const ros::SubscriptionCallbackHelperDeserializeParams& params) override {
    if (params.length > _max_length) {
      _refused(params.length, _max_length);
      return {};
    }
    auto message = boost::make_shared<RawMessage>();
    message->bytes.assign(params.buffer, params.buffer + params.length);
    return message;
  }

  // The receiving thread, right after deserialize: hands the bytes on.
  void call(ros::SubscriptionCallbackHelperCallParams& params) override {
    _keep(boost::static_pointer_cast<const RawMessage>(params.event.getConstMessage()));
  }

  const std::type_info& getTypeInfo() override { return typeid(RawMessage); }
  bool isConst() override { return true; }
  bool hasHeader() override { return false; }

private:
  Keep _keep;
  uint32_t _max_length;
  Refused _refused;
};

}  // namespace Orvo
