// The status report's three forms: the full report of a line-mode cut, that of a byte-mode cut,
// and the one line for an input that was not cut.
#pragma once

#include <cstdint>
#include <string>

#include "cut/cut_context.h"
#include "cut/cut_results.h"

namespace velna {

enum class ReportForm { kLineMode, kByteMode };

// A count right-aligned in 10 characters; a wider one takes what it needs.
std::string NumberField(std::int64_t value);

// A count in the column after another count: the same, but one that fills its column gets one
// blank before it, so the two numbers never run together.
std::string FollowingNumberField(std::int64_t value);

void WriteCutReport(const CutContext& context, const CutResults& results, ReportForm form);
void WriteNotCutReport(const CutContext& context);

}  // namespace velna
