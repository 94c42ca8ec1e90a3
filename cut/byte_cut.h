// ByteCut: the cut at an exact byte count (/BIN with /Sn).
#pragma once

#include "cut/cut_context.h"
#include "cut/cut_results.h"

namespace velna {

// Cuts, writes the byte-mode report (or the not-cut line) and gives the figures.
CutResults ByteCut(const CutContext& context);

}  // namespace velna
