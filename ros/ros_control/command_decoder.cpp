#include "command_decoder.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <exception>
#include <utility>

#include <boost/make_shared.hpp>

#include "checked_istream.h"

namespace Orvo {
namespace {

// How long the thread waits for a message before it looks for a stop again,
// and how long it sleeps while the decoded commands wait for the plug-in's
// thread (which never wakes it, as it must not take a lock).
constexpr std::chrono::milliseconds kPopWait{100};
constexpr std::chrono::microseconds kRoomWait{200};

}  // namespace

CommandDecoder::CommandDecoder(RawMessageQueue& raw, CommandQueue& commands, uint64_t cost_ahead,
                               uint32_t max_elements, uint32_t max_string, Refused refused)
    : _raw(raw),
      _commands(commands),
      _cost_ahead(cost_ahead),
      _max_elements(max_elements),
      _max_string(max_string),
      _refused(std::move(refused)),
      _thread([this] { run(); }) {}

CommandDecoder::~CommandDecoder() {
  _stopping = true;
  _raw.stop();
  _thread.join();
}

CommandQueue::Message::ConstPtr CommandDecoder::decode(const RawMessage& raw, uint32_t max_elements,
                                                       uint32_t max_string) {
  auto message = boost::make_shared<CommandQueue::Message>();
  // The stream only reads, whatever its constructor takes.
  CheckedIStream stream(const_cast<uint8_t*>(raw.bytes.data()), static_cast<uint32_t>(raw.bytes.size()),
                        max_elements, max_string);
  ros::serialization::deserialize(stream, *message);
  return message;
}

void CommandDecoder::run() {
  // Made by the plug-in's thread, whose real-time scheduling it would keep.
  pthread_setname_np(pthread_self(), "ros_ctrl_decode");
  const sched_param normal{};
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
  while (!_stopping) {
    if (!_commands.has_room(_cost_ahead)) {
      std::this_thread::sleep_for(kRoomWait);
      continue;
    }
    uint64_t index = 0;
    const RawMessageQueue::Ptr raw = _raw.pop(kPopWait, index);
    if (!raw) {
      continue;
    }
    try {
      const CommandQueue::Message::ConstPtr command = decode(*raw, _max_elements, _max_string);
      _commands.keep(command, command->name.size() + 1, index);
    } catch (const std::exception& error) {
      _refused(error.what(), static_cast<uint32_t>(raw->bytes.size()));
    }
  }
}

}  // namespace Orvo
