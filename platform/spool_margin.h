// How much of the file system holding the temporary copy of a pipe or device the copy leaves free.
//
// A device that never ends (/dev/zero) or a runaway pipe would fill $TMPDIR, and a full /tmp takes
// other programs down with it. So the copy stops, and the input counts as unreadable, before a
// write would leave less than 1% of the file system free, or 64 MiB on a file system larger than
// 6.4 GiB.
#pragma once

#include <algorithm>
#include <cstdint>

namespace velna {

inline constexpr std::int64_t kSpoolMarginCeiling = std::int64_t{64} << 20;

// The bytes to keep free on a file system of `size` bytes.
inline std::int64_t SpoolSafetyMargin(std::int64_t size) {
  return std::min(size / 100, kSpoolMarginCeiling);
}

// Whether writing `bytes` more leaves less than the margin, with `free` bytes free now.
inline bool SpoolWouldCrossMargin(std::int64_t size, std::int64_t free, std::int64_t bytes) {
  return free - bytes < SpoolSafetyMargin(size);
}

}  // namespace velna
