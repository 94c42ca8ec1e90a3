// Whether two of the run's files are one file.
//
// Creating the output or replacing the report empties a file; when that file is the input (or the
// other of the two), the run would destroy the data it is about to read. Files are compared by
// identity (device and inode), so links and other spellings count; only regular files and block
// devices (a disk read in place) can be the same file, so /dev/null and terminals never are. A
// file the run has open is asked through its handle, since its name may hold another file by
// then: a log rotated onto the output's name
// (`mv app.log app.log.1` while `velna app.log app.log.1` runs) is the input all the same. A file
// the run has not opened yet is asked by its name as typed, which the system reaches also where
// the expanded path is too long for it.
#pragma once

#include <optional>

#include "platform/byte_file.h"
#include "platform/platform.h"
#include "run/run_paths.h"

namespace velna {

// The input named, or standard input, as the names and handles give it now.
std::optional<FileIdentity> InputIdentity(Platform& platform, const RunPaths& paths);
// The input the run has open: that file's own identity. Where the run reads a copy of it (of a
// pipe, a device, or a file whose size could not be trusted), the copy is no file of the user's,
// and the input's name (or standard input) answers as before the opening.
std::optional<FileIdentity> InputIdentity(Platform& platform, const RunPaths& paths,
                                          const ByteFile& input);
// The output named, or standard output; nothing when the named output does not exist yet.
std::optional<FileIdentity> OutputIdentity(Platform& platform, const RunPaths& paths);
// The named report file, or standard output when no report file is named.
std::optional<FileIdentity> ReportIdentity(Platform& platform, const RunPaths& paths);

inline bool SameFile(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b) {
  return a && b && *a == *b;
}

}  // namespace velna
