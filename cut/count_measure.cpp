// Counts as measures (see count_measure.h).
#include "cut/count_measure.h"

#include <limits>

#include "lines/line_ends.h"
#include "platform/dos_errors.h"
#include "run/abort.h"
#include "run/cut_settings.h"

namespace velna {

std::int64_t SubtractOrRunTimeError(const AbortTarget& target, std::int64_t total,
                                    std::int32_t count, CheckSite site) {
  std::int64_t result = total - CountAsMeasure(count);
  // Only a negative count is checked, since a large input may rightly leave more than 32 bits:
  // 3000000000 - 10 passes, while 2147483647 - (-1) = 2147483648 ends the run.
  if (count < 0 && result > std::numeric_limits<std::int32_t>::max()) {
    RunTimeError(target, dos::kArithmeticOverflow, site,
                 OwnFailure({Operation::kCut, FileRole::kInput}, Cause::kCountOutOfRange));
  }
  return result;
}

std::int64_t CountAsMeasure(std::int32_t count) {
  // Negative counts pass through unchanged, so a total compared with one is never too small.
  return count == NoLimit ? kAboveEveryInput : count;
}

}  // namespace velna
