/*
 * Gives one receive timestamp per pass. While a ReceiveTimePass is open on this thread, every
 * tx_receive_time call returns the clock reading taken at its first call; with no pass open, each
 * call reads the clock anew.
 */
#include "orvo2/devices/receive_time.h"

#include "orvo2/clock/process_clock.h"

namespace Orvo {
namespace Hal {
namespace {

thread_local ReceiveTimePass* open_pass = nullptr;

}  // namespace

int64_t tx_receive_time() {
  ReceiveTimePass* pass = open_pass;
  if (pass == nullptr) {
    return chrono::process_clock_now_ns();
  }
  if (!pass->_read) {
    pass->_time = chrono::process_clock_now_ns();
    pass->_read = true;
  }
  return pass->_time;
}

// Passes nest per thread: the constructor saves the pass open before it and the destructor
// restores that one, so passes must end in reverse order of creation.
ReceiveTimePass::ReceiveTimePass() : _outer(open_pass) { open_pass = this; }

ReceiveTimePass::~ReceiveTimePass() { open_pass = _outer; }

}  // namespace Hal
}  // namespace Orvo
