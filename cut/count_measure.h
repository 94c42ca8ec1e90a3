// Counts from the command line used as measures of an input: NoLimit stands for "no limit", and a
// negative count is accepted by the parser, so arithmetic with them is guarded.
#pragma once

#include <cstdint>

#include "run/abort.h"
#include "run/check_site.h"

namespace velna {

// total - count for a count from the command line. A negative count can push the result past the
// 32-bit range that the counts live in: the run ends with run-time error 215 then, as a failure of
// cutting the input.
std::int64_t SubtractOrRunTimeError(const AbortTarget& target, std::int64_t total,
                                    std::int32_t count, CheckSite site);

// A count from the command line as a measure: NoLimit lies above everything an input can hold.
std::int64_t CountAsMeasure(std::int32_t count);

}  // namespace velna
