// The cut's one opening of its input.
#pragma once

#include <memory>

#include "cut/cut_context.h"
#include "platform/byte_file.h"

namespace velna {

// Opens the input for reading at its first byte, the one opening of the input that a cut makes
// (OpenInputOnceOrAbort for a cut that reads it once); ends the run with abort code 1 when it
// cannot be opened.
std::unique_ptr<ByteFile> OpenInputOrAbort(const CutContext& context);

// The input opened once for a cut that reads it once (CutReadsInputOnce): as it flows when it is
// a pipe, terminal or character device (IsRegular false), otherwise as OpenInputOrAbort opens it
// (a regular file or a block device, read in place). Ends the run with abort code 1 when it
// cannot be opened.
std::unique_ptr<ByteFile> OpenInputOnceOrAbort(const CutContext& context);

}  // namespace velna
