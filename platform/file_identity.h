// Who a file is, whatever its name: two names, or two open handles, with the same identity reach
// the same file, so a link, another spelling or a name that a rotation has moved onto another
// file is seen through.
#pragma once

#include <cstdint>

namespace velna {

// Device and inode (on Windows: volume serial number and file index) of a regular file. Wine
// reports volume serial 0 for a redirected standard handle, whose index is right: when one side's
// device is 0 the index alone decides. A POSIX device number is never 0.
struct FileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.Inode == b.Inode && (a.Device == b.Device || a.Device == 0 || b.Device == 0);
  }
};

}  // namespace velna
