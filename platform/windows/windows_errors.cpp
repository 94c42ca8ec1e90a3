// Windows error codes to DOS numbers (see windows_errors.h).
#include "platform/windows/windows_errors.h"

#include <windows.h>

#include "platform/dos_errors.h"

namespace velna {

int DosErrorFromWindows(std::uint32_t windows_error) {
  if (windows_error >= ERROR_FILE_NOT_FOUND && windows_error <= ERROR_NO_MORE_FILES) {
    return static_cast<int>(windows_error);
  }
  if (windows_error >= ERROR_WRITE_PROTECT && windows_error <= ERROR_GEN_FAILURE) {
    return static_cast<int>(windows_error) + (dos::kDiskWriteProtected - ERROR_WRITE_PROTECT);
  }
  switch (windows_error) {
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:             // the reading end is being closed
    case ERROR_PIPE_NOT_CONNECTED:  // no process holds the other end any more
      return dos::kDiskWriteError;
    default:
      return dos::kHardwareFailure;
  }
}

IoError WindowsFailure(std::uint32_t windows_error) {
  return {DosErrorFromWindows(windows_error), static_cast<int>(windows_error)};
}

IoError LastWindowsFailure() {
  return WindowsFailure(::GetLastError());
}

bool IsEndOfPipe(std::uint32_t windows_error) {
  return windows_error == ERROR_BROKEN_PIPE || windows_error == ERROR_HANDLE_EOF;
}

}  // namespace velna
