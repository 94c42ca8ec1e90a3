// Creating the output of a cut, which must never be a file the run has to keep.
#pragma once

#include <memory>

#include "cut/cut_context.h"
#include "platform/byte_file.h"

namespace velna {

// Creates the output for the open `input`; ends the run with abort code 2 when it cannot be
// created, and also when the output is the input or the open report file, which is then left as it
// was. An output that is new gets the input's read and write permission bits (less the umask); one
// that exists keeps its mode and is emptied.
std::unique_ptr<ByteFile> CreateOutputOrAbort(const CutContext& context, const ByteFile& input);

}  // namespace velna
