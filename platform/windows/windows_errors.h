// Windows' error codes as the DOS numbers the program reports.
//
// Windows kept DOS's numbering: codes 2 to 18 (file not found ... no more files) are the numbers
// themselves. The device errors 19 to 31 (write-protected ... general failure) are reported as
// the run-time reports a device error, 150 plus the device's code, which is the Windows code
// minus 19: 131 added. A full disk and a pipe whose reader has gone are a write that could not
// complete, 101: a pipe says so in three ways (109 broken, 232 being closed, 233 no process at
// its other end). Everything else is the general failure, 162.
#pragma once

#include <cstdint>

#include "platform/io_error.h"

namespace velna {

int DosErrorFromWindows(std::uint32_t windows_error);

// The failure as the program carries it: the DOS number, and the system's own code for the
// reason on standard error.
IoError WindowsFailure(std::uint32_t windows_error);
// The failure of the call that has just failed (GetLastError).
IoError LastWindowsFailure();

// Whether a failed read only says that the data has ended: the writer of a pipe has gone
// (ERROR_BROKEN_PIPE), or a positional read started at or past the end (ERROR_HANDLE_EOF). Wine
// reports a pipe's end as a read of 0 bytes instead, which needs no test.
bool IsEndOfPipe(std::uint32_t windows_error);

}  // namespace velna
