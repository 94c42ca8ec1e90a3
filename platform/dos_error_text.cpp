// Words for DOS numbers (see dos_errors.h). Apart from the errno table, since every host needs
// the words and only POSIX hosts have errno to map.
#include "platform/dos_errors.h"

namespace velna {

const char* DosErrorText(int dos_error) {
  switch (dos_error) {
    case dos::kFileNotFound:
      return "file not found";
    case dos::kPathNotFound:
      return "path not found";
    case dos::kTooManyOpenFiles:
      return "too many open files";
    case dos::kAccessDenied:
      return "access denied";
    case dos::kInvalidHandle:
      return "invalid handle";
    case dos::kLockViolation:
      return "lock violation";
    case dos::kDiskWriteError:
      return "disk full";
    case dos::kFileNotOpenForInput:
      return "file not open for input";
    case dos::kDiskWriteProtected:
      return "disk write-protected";
    case dos::kDriveNotReady:
      return "drive not ready";
    case dos::kHardwareFailure:
      return "hardware failure";
    default:
      return nullptr;
  }
}

}  // namespace velna
