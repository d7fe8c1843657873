#pragma once
// Why something the joint master is given cannot be used, in one line of
// fixed size: made and read without allocating, in a cycle or a service
// handler as at set-up.

#include <fmt/format.h>

namespace Orvo {
namespace Hal {

struct FaultText {
  char what[256] = {};
  // True when there is a fault.
  explicit operator bool() const { return what[0] != '\0'; }
};

// Any thread; never allocates. `format` with `args`, cut to the line's size.
template <typename... Args>
FaultText fault_text(const char* format, const Args&... args) {
  FaultText fault;
  fmt::format_to_n(fault.what, sizeof(fault.what) - 1, fmt::runtime(format), args...);
  return fault;
}

}  // namespace Hal
}  // namespace Orvo
