#pragma once
// The thread that decodes the commands: it pops the undecoded messages the
// receiving threads left in a RawMessageQueue, decodes each with the bounded
// decoder (CheckedIStream) and keeps it in a CommandQueue, costed as its joint
// entries plus one. It decodes only while the commands decoded and not yet
// taken cost no more than `cost_ahead`, so that it decodes no faster than
// they are taken and the surplus of a flood is dropped undecoded by the raw
// queue. Not a real-time thread: it allocates.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "command_queue.h"
#include "raw_message_queue.h"

namespace Orvo {

class CommandDecoder {
public:
  // Told, in the decoding thread, why a message of `length` bytes was refused.
  using Refused = std::function<void(const std::string& reason, uint32_t length)>;

  // The owner's thread; starts the decoding thread. Arrays of over
  // `max_elements` are refused and strings are kept cut to `max_string`.
  CommandDecoder(RawMessageQueue& raw, CommandQueue& commands, uint64_t cost_ahead, uint32_t max_elements,
                 uint32_t max_string, Refused refused);
  // The owner's thread: stops the raw queue and ends the decoding thread.
  ~CommandDecoder();
  CommandDecoder(const CommandDecoder&) = delete;
  CommandDecoder& operator=(const CommandDecoder&) = delete;

  // Any thread; allocates. The command `raw` holds; throws
  // ros::serialization::StreamOverrunException or std::length_error, naming
  // the fault, for bytes that are no command within the limits.
  static CommandQueue::Message::ConstPtr decode(const RawMessage& raw, uint32_t max_elements, uint32_t max_string);

private:
  void run();

  RawMessageQueue& _raw;
  CommandQueue& _commands;
  const uint64_t _cost_ahead;
  const uint32_t _max_elements;
  const uint32_t _max_string;
  Refused _refused;
  std::atomic<bool> _stopping{false};
  std::thread _thread;
};

}  // namespace Orvo
