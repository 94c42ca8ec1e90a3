// The cut's one opening of its input, which every pass, the count and the copy then read.
#pragma once

#include <memory>

#include "cut/cut_context.h"
#include "platform/byte_file.h"

namespace velna {

// Opens the input at its first byte as the cut needs it. A cut that reads it only once
// (CutReadsInputOnce) takes a pipe, terminal or character device as it flows (IsRegular false);
// every other cut, and every input with a size and positions to trust, gets a file read in place
// (a pipe or device copied into a temporary file by the opening). Ends the run with abort code 1
// when the input cannot be opened.
std::unique_ptr<ByteFile> OpenInputOrAbort(const CutContext& context);

}  // namespace velna
