/*
 * Checks a filter cut-off against its rule in three steps, each returning on failure: positive and
 * finite, then below half the sample rate when the period is known, then finite denominator
 * coefficients from filter_denominator at that period. A failing step gives its own text followed
 * by the whole rule; passing every step gives an empty FaultText.
 */
#include "filter_cutoff.h"

#include <cmath>

#include "joint_tx_data.h"

namespace Orvo {
namespace Hal {

FaultText cutoff_fault(double hz, std::chrono::nanoseconds period) {
  // The negated comparison also refuses a NaN cut-off, for which every comparison is false.
  if (!(hz > 0.0) || !std::isfinite(hz)) {
    return fault_text("{} Hz is not positive and finite; a cut-off must be positive, below half "
                      "the sample rate and give finite filter coefficients",
                      hz);
  }
  if (period.count() <= 0) {
    return FaultText{};
  }
  // For a period of 1000000 ns: 0.001 s and a half rate of 500 Hz, so 600 Hz fails the next check.
  const double seconds = static_cast<double>(period.count()) / 1e9;
  const double half_rate_hz = 0.5 / seconds;
  if (!(hz < half_rate_hz)) {
    return fault_text("{} Hz is not below half the sample rate ({} Hz at a period of {}s); a "
                      "cut-off must be positive, below half the sample rate and give finite "
                      "filter coefficients",
                      hz, half_rate_hz, seconds);
  }
  const FilterDenominator denominator = filter_denominator(seconds, hz);
  if (!(std::isfinite(denominator.a0) && std::isfinite(denominator.a1) &&
        std::isfinite(denominator.a2))) {
    return fault_text("{} Hz gives filter coefficients that are not finite at a period of {}s; "
                      "a cut-off must be positive, below half the sample rate and give finite "
                      "filter coefficients",
                      hz, seconds);
  }
  return FaultText{};
}

}  // namespace Hal
}  // namespace Orvo
