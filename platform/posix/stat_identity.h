// The identity of what a stat gives, for the same-file guards: a regular file by its device and
// inode, a block device by the device it is (two nodes of one disk are one disk). Nothing else
// holds data that a write could destroy under the reader.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "platform/file_identity.h"

namespace velna {

// Block devices get a device number no file system has, so a disk never matches a file whose
// inode number happens to equal the disk's device number.
inline constexpr std::uint64_t kBlockDeviceSpace = std::numeric_limits<std::uint64_t>::max();

inline std::optional<FileIdentity> IdentityOfStat(const struct stat& info) {
  if (S_ISBLK(info.st_mode)) {
    return FileIdentity{kBlockDeviceSpace, static_cast<std::uint64_t>(info.st_rdev)};
  }
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace velna
