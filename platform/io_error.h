// IoError: why a file operation failed, in the two forms the program needs.
//
// The DOS number is what the program reports (exit codes, the run-time error line), the same on
// every host. It loses the host's own reason, which the user needs in the line on standard error,
// so the host's error code travels with it from the call that failed: errno on POSIX, the
// system's error code on Windows. Only the platform that produced the code can put it into words
// (Platform::DescribeSystemError).
#pragma once

#include <cstdint>

namespace velna {

// Which step failed when an operation did more than it was asked: an opening of a pipe or device
// copies it into a temporary file first, and the user must learn which side of that copy failed.
enum class IoStep : std::uint8_t {
  kAsked,        // the operation itself
  kCopyCreate,   // creating the temporary copy
  kCopyRead,     // reading the pipe or device being copied
  kCopyWrite,    // writing the temporary copy
  kCopyMargin,   // the copy stopped short of filling its file system (spool_margin.h)
  kPlantedLink,  // an opening for writing met another user's link in a shared folder, not followed
};

struct IoError {
  int Dos = 0;     // the DOS number; 0: no failure
  int System = 0;  // the host's own error code; 0: none known (the DOS number then explains it)
  IoStep Step = IoStep::kAsked;
  std::int64_t SpaceLeft = 0;  // kCopyMargin: the bytes its file system still had

  bool Failed() const { return Dos != 0; }
};

}  // namespace velna
