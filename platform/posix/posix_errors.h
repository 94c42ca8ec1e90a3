// errno values as the DOS numbers the program reports: the one table, which every call of the
// POSIX platform that fails goes through.
//
// The direction decides only for the errors of a full disk (ENOSPC, EDQUOT, EFBIG): a write that
// meets one is 101, a write that could not complete; anything else meeting one is 162.
#pragma once

#include "platform/dos_errors.h"

namespace velna {

enum class IoDirection { kRead, kWrite, kOther };

// Maps a host errno value to the DOS number the program reports.
int DosErrorFromErrno(int host_errno, IoDirection direction);

}  // namespace velna
