// An input that a cut reads only once: a pipe, a terminal or a character device (anything without
// a size to trust and positions), taken as it flows by a cut whose extracted part is bounded by
// its count (no /INV), so that only that part is held and the temporary space follows it, not the
// input's size. A device that never ends is then read for as long as the user lets it run, in
// bounded memory.
//
// Every other cut, and every regular input, goes the usual way: a cut with /INV extracts most of
// the input, which must have been read whole before the output is created, so its pipe is still
// copied once into a temporary file and cut like a file.
#pragma once

#include "cut/cut_context.h"
#include "lines/stream_keeper.h"
#include "platform/byte_file.h"

namespace velna {

// Whether the cut keeps a part bounded by its count: no /INV, and a count the cut can use.
bool CutReadsInputOnce(const CutSettings& settings);

// What the cut keeps of the stream.
StreamKeepRule KeepRuleFor(const CutSettings& settings);

// Reads the whole stream into the keeper. A failure ends the run as a failed copy of the pipe
// does: abort code 1, with the step of the copy that failed.
void ReadStream(const CutContext& context, StreamKeeper& keeper, ByteFile& stream);

}  // namespace velna
