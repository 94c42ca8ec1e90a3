// errno to DOS error numbers: the single table (see dos_errors.h).
#include "platform/dos_errors.h"

#include <cerrno>

namespace velna {

// Folds many errno values into few DOS numbers, so the result can't be turned back into the errno;
// success is not a case either, and a host_errno of 0 comes out as kHardwareFailure (162).
int DosErrorFromErrno(int host_errno, IoDirection direction) {
  switch (host_errno) {
    // POSIX also gives ENOENT for a missing directory within the path, so that reports 2; 3 is
    // left for a path component that is not a directory.
    case ENOENT:
      return dos::kFileNotFound;
    case ENOTDIR:
      return dos::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
      return dos::kAccessDenied;
    case EBADF:
      return dos::kInvalidHandle;
    // The only cases that depend on direction: ENOSPC gives 101 on a write but 162 otherwise.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return direction == IoDirection::kWrite ? dos::kDiskWriteError : dos::kHardwareFailure;
    case EPIPE:
      return dos::kDiskWriteError;
    case EROFS:
      return dos::kDiskWriteProtected;
    case ENXIO:
    case ENODEV:
      return dos::kDriveNotReady;
    case EIO:
    default:
      return dos::kHardwareFailure;
  }
}

// The result is a string literal, not to be freed, or null for numbers such as 0 or kRangeCheck
// (201), so check it before printing.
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
    // The errno switch above never yields this number or kFileNotOpenForInput.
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
