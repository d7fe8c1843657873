#pragma once
// The claim of a device channel by its one client. Two clients would both
// write the tx slots, tearing them, and a second robot process would take the
// ROS node's name from the one that drives the robot; so a client claims its
// channel when it is made and holds the claim for its whole life, whether a
// server serves the channel or not.
//
// The claim is the write lock on byte 0 of the shared-memory object
// claim_name(channel), mode 0600, next to the channel's segment: an open file
// description lock, which ends with its holder however that ends. The object
// holds the holder's process id as text, for the refusal of the next client;
// an object left by a holder that was killed is taken over by the next.

#include <string>

namespace Orvo {
namespace shm {

class ClientClaim {
public:
  // Set-up thread; allocates, blocks in system calls (and, while a new holder
  // has yet to write its process id, sleeps up to a second). Claims
  // `channel`, whose name segment_name() accepted. Throws std::runtime_error
  // naming the channel and the claim when another client of this process or
  // another holds it (naming that client's process), when the object belongs
  // to another user or grants group or other access, or when a system call
  // fails.
  explicit ClientClaim(const std::string& channel);
  // Set-up thread; system calls. Removes the object and gives the claim up.
  ~ClientClaim();
  ClientClaim(const ClientClaim&) = delete;
  ClientClaim& operator=(const ClientClaim&) = delete;

private:
  // One attempt; false when the object taken was removed meanwhile by a
  // holder that gave the claim up (try again with the new one).
  bool claim(const std::string& channel);

  std::string _name;
  int _fd = -1;
};

}  // namespace shm
}  // namespace Orvo
