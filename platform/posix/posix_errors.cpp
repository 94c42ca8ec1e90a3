// errno to DOS error numbers: the single table (see posix_errors.h).
#include "platform/posix/posix_errors.h"

#include <cerrno>

namespace velna {

// Sorts a host errno into a DOS number with one stateless switch; several errno values share a
// result, so callers that need the exact cause keep errno beside it.
int DosErrorFromErrno(int host_errno, IoDirection direction) {
  switch (host_errno) {
    case ENOENT:
      return dos::kFileNotFound;
    case ENOTDIR:
      return dos::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    // OpenInputHandle passes EISDIR itself when the opened input is a directory.
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
      return dos::kAccessDenied;
    case EBADF:
      return dos::kInvalidHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return direction == IoDirection::kWrite ? dos::kDiskWriteError : dos::kHardwareFailure;
    // Only writing raises EPIPE, so the direction is not asked.
    case EPIPE:
      return dos::kDiskWriteError;
    case EROFS:
      return dos::kDiskWriteProtected;
    case ENXIO:
    case ENODEV:
      return dos::kDriveNotReady;
    case EIO:
    // Even 0 lands here, so call this only after a failure.
    default:
      return dos::kHardwareFailure;
  }
}

}  // namespace velna
