// LineCut: the cut that falls on a line boundary (/Ln, or /Sn without /BIN).
#pragma once

#include <cstdint>

#include "cut/cut_context.h"
#include "cut/cut_results.h"
#include "lines/line_figures.h"
#include "lines/stream_keeper.h"
#include "platform/byte_file.h"

namespace velna {

struct FastLineOptions;

// Cuts, writes the line-mode report (or the not-cut line) and gives the figures. An input that
// serves positional reads (every input does, once standard input and devices are spooled) goes to
// the fast line engine; the three passes of the line reader serve every other input, and any
// input on which the engine meets a read error, so that the error is reported as it must be.
CutResults LineCut(const CutContext& context);
// The same with the engine's blocks and threads chosen by the caller.
CutResults LineCutFast(const CutContext& context, const FastLineOptions& options);
// The same cut of an input the caller has opened as the cut opens it (OpenInputOrAbort), at any
// position; the cut reads it and closes it.
CutResults LineCutOf(const CutContext& context, ByteFile& input);
// The cut of an input read once as it flows (stream_input.h), in chunks of the caller's choice.
CutResults LineCutOfStream(const CutContext& context, ByteFile& stream,
                           const StreamKeeperOptions& options = {});
// The general path: the same cut from the three passes alone (an input read as it flows has
// none and is cut as LineCut cuts it). Every figure and every ending of a run equals LineCut's;
// the fast engine is tested against it.
CutResults LineCutByPasses(const CutContext& context);

// The three passes over the opened input as text lines, each from the input's first byte; the
// input stays open after each.
LineTotals CountInputLines(const CutContext& context, ByteFile& input);
// Passes 2 and 3: the boundary, then the rest of the input, so the whole input has been read
// without error before the output is touched. Ends the run with abort code 4 when the boundary
// overflows.
LineBoundary FindLineBoundary(const CutContext& context, ByteFile& input,
                              const LineThresholds& thresholds);

// Whether a boundary's line count or offset has reached the value that stands for "no
// threshold": the one overflow a 64-bit count can meet, and the cut's abort code 4.
bool BoundaryOverflows(const LineBoundary& boundary);

}  // namespace velna
