// The figures a line cut's reading gives, whichever way the input was read: the three passes of
// the line reader or the fast line engine. Both give the same figures for every input.
#pragma once

#include <cstdint>

namespace velna {

// Pass 1's figures: the input's lines and the offset where reading them stopped.
struct LineTotals {
  std::int64_t TotalLines = 0;
  std::int64_t CountedBytes = 0;
  // The input's size as the count saw it. The copy ends there, so an input that grows while it
  // is cut still gives an output and a report that agree with the lines counted.
  std::int64_t InputSize = 0;
};

// Pass 2 stops at the first line after which one of these is reached; "no threshold" is
// kAboveEveryInput (line_ends.h).
struct LineThresholds {
  std::int64_t LineThreshold = 0;
  std::int64_t ByteThreshold = 0;
};

struct LineBoundary {
  std::int64_t CutLine = 0;    // lines in the top part
  std::int64_t CutOffset = 0;  // the offset that divides the input
};

}  // namespace velna
