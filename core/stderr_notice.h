#pragma once
// A notice on standard error that never waits on it without bound: a stalled
// reader (a full pipe, a terminal held by Ctrl-S) or a closed one loses the
// notice instead of holding the process.

#include <string>

namespace Orvo {

// Any thread; never throws. Writes `text` to standard error, waiting at most
// 100 ms in all for it to take the text; what it did not take is lost.
void write_stderr_notice(const std::string& text) noexcept;

}  // namespace Orvo
