#pragma once
// The command filter's cut-off rule: a cut-off must be positive, lie below
// half the sample rate and give the filter finite coefficients at the
// sample period. Start-up and both filter services check it here.

#include <chrono>

#include "fault_text.h"

namespace Orvo {
namespace Hal {

// Any thread; never allocates. Which part of the rule `hz` breaks at the
// sample period `period`, followed by the whole rule: "600 Hz is not below
// half the sample rate (500 Hz at a period of 0.001s); a cut-off must be
// ...". Empty when it keeps the rule. A `period` that is not positive (not
// known yet) lets only the first part be checked.
FaultText cutoff_fault(double hz, std::chrono::nanoseconds period);

}  // namespace Hal
}  // namespace Orvo
