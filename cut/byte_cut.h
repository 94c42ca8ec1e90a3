// ByteCut: the cut at an exact byte count (/BIN with /Sn).
#pragma once

#include "cut/cut_context.h"
#include "cut/cut_results.h"
#include "lines/stream_keeper.h"
#include "platform/byte_file.h"

namespace velna {

// Cuts, writes the byte-mode report (or the not-cut line) and gives the figures.
CutResults ByteCut(const CutContext& context);
// The same cut of an input the caller has opened as the cut opens it (OpenInputOrAbort), at any
// position; the cut reads it and closes it.
CutResults ByteCutOf(const CutContext& context, ByteFile& input);
// The cut of an input read once as it flows (stream_input.h), in chunks of the caller's choice.
CutResults ByteCutOfStream(const CutContext& context, ByteFile& stream,
                           const StreamKeeperOptions& options = {});

}  // namespace velna
