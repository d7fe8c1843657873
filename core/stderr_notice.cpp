#include "stderr_notice.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "framework/primitives/monotonic_clock.h"

namespace Orvo {
namespace {

constexpr long patience_ms = 100;

long now_ms() { return static_cast<long>(monotonic_now_ns() / 1000000); }

}  // namespace

void write_stderr_notice(const std::string& text) noexcept {
  const long until = now_ms() + patience_ms;
  size_t done = 0;
  while (done < text.size()) {
    pollfd out{STDERR_FILENO, POLLOUT, 0};
    const long left = until - now_ms();
    if (left < 0 || ::poll(&out, 1, static_cast<int>(left)) <= 0 || (out.revents & POLLOUT) == 0) {
      return;
    }
    // No more than a pipe takes at once once it polls writable: the write
    // itself does not wait.
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, std::min<size_t>(text.size() - done, PIPE_BUF));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace Orvo
