// Whether two of the run's files are one file.
//
// Creating the output or opening the report empties a file; when that file is the input (or the
// other of the two), the run would destroy the data it is about to read. Files are compared by
// identity (device and inode), so links and other spellings count; only regular files can be
// the same file, so /dev/null and terminals never are. The identities are asked by the names as
// typed, which the system reaches also where the expanded paths are too long for it.
#pragma once

#include <optional>

#include "platform/platform.h"
#include "run/run_paths.h"

namespace velna {

std::optional<FileIdentity> InputIdentity(Platform& platform, const RunPaths& paths);
// The output named, or standard output; nothing when the named output does not exist yet.
std::optional<FileIdentity> OutputIdentity(Platform& platform, const RunPaths& paths);
// The named report file, or standard output when no report file is named.
std::optional<FileIdentity> ReportIdentity(Platform& platform, const RunPaths& paths);

inline bool SameFile(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b) {
  return a && b && *a == *b;
}

}  // namespace velna
