// The DOS error numbers that the program reports.
//
// The run-time error line and the exit code carry these numbers, so scripts see the same codes on
// every host. Nothing but the platform implementations reads the host's own codes; each turns
// them into a DOS number at the call through its one table (posix/posix_errors.h,
// windows/windows_errors.h) and keeps the host's code beside that number (io_error.h).
#pragma once

namespace velna {

namespace dos {
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kLockViolation = 33;    // a lock held by someone else
inline constexpr int kDiskWriteError = 101;  // a write that could not write all its bytes
inline constexpr int kFileNotOpenForInput = 104;
inline constexpr int kDiskWriteProtected = 150;
inline constexpr int kDriveNotReady = 152;
inline constexpr int kHardwareFailure = 162;
inline constexpr int kRangeCheck = 201;
inline constexpr int kHeapOverflow = 203;
inline constexpr int kArithmeticOverflow = 215;
}  // namespace dos

// Words for a DOS number, for a failure that the host gave no code of its own for; nothing for a
// number without words of its own.
const char* DosErrorText(int dos_error);

}  // namespace velna
