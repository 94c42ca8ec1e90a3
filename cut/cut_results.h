// What a cut found and did: the figures the status report prints.
//
// Every figure measured from the input is 64-bit, so inputs of 2 GiB and more are measured
// right. A cut returns these; the report takes them as they are.
#pragma once

#include <cstdint>

namespace velna {

// Indexes into SideLabels for the two parts of the input.
struct SideLabelChoice {
  std::uint8_t ExtractedSide = 0;
  std::uint8_t DeletedSide = 0;
};

struct CutResults {
  bool CutNeeded = false;
  std::int64_t PreCutBytes = 0;
  std::int64_t ExtractedBytes = 0;
  // Line mode only.
  std::int64_t TotalLines = 0;
  std::int64_t DeletedLines = 0;
  std::int64_t ExtractedLines = 0;
};

}  // namespace velna
