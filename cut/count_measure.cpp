// Counts as measures (see count_measure.h).
#include "cut/count_measure.h"

#include <limits>

#include "platform/dos_errors.h"
#include "run/abort.h"
#include "run/cut_settings.h"

namespace velna {
namespace {

// Far above any input, yet far enough from the top that sums and differences stay exact.
constexpr std::int64_t kUnboundedMeasure = std::numeric_limits<std::int64_t>::max() / 4;

}  // namespace

std::int64_t GuardedSubtract(const AbortTarget& target, std::int64_t total, std::int32_t count,
                             CheckSite site) {
  std::int64_t result = total - CountAsMeasure(count);
  if (count < 0 && result > std::numeric_limits<std::int32_t>::max()) {
    RunTimeError(target, dos::kArithmeticOverflow, site,
                 OwnFailure({Operation::kCut, FileRole::kInput}, Cause::kCountOutOfRange));
  }
  return result;
}

std::int64_t CountAsMeasure(std::int32_t count) {
  return count == NoLimit ? kUnboundedMeasure : count;
}

}  // namespace velna
