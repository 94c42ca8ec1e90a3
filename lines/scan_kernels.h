// The scan kernels of the fast line engine: count the line ends of a stretch, and scan a stretch
// that begins on a fill boundary for line ends up to the first fill that holds a Ctrl-Z.
//
// A line end is a CR, or an LF that does not follow a CR (the LF of a CR LF belongs to the CR's
// end), so each kernel takes the byte in front of its stretch as well. A portable kernel works on
// eight bytes at a time; on x86 an SSE2 and an AVX2 kernel do the same with vector instructions,
// AVX2 chosen at run time. Every kernel gives the same figures for every stretch; they differ only
// in speed, and each can be chosen by name so tests run all of them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "lines/line_ends.h"

namespace velna {

// The byte-counting kernels; kBest is the fastest this processor runs, the others are there so
// each can be tested on any x86 machine (a kernel the processor lacks falls back to kBest).
enum class ScanKernel { kBest, kPortable, kSse2, kAvx2 };

// What a scan of a stretch that begins on a fill boundary found: the line ends of its first
// `clean` bytes, which run up to the first fill holding a Ctrl-Z (the whole stretch when none
// does).
struct EndScan {
  std::uint64_t Ends = 0;
  std::size_t Clean = 0;
};

struct ScanKernels {
  EndScan (*Scan)(const std::uint8_t* data, std::size_t length, std::uint8_t before);
  std::uint64_t (*Count)(const std::uint8_t* data, std::size_t length, std::uint8_t before);
};

const ScanKernels& ChooseScanKernels(ScanKernel wanted);

// The line ends of a stretch, one byte at a time: for the few bytes a kernel leaves over.
std::uint64_t CountEndsScalar(const std::uint8_t* data, std::size_t length, std::uint8_t before);

// What a scan up to the stopping point found: the line ends in front of it, and whether and where
// reading stops inside the stretch.
struct StopScan {
  std::uint64_t Ends = 0;
  bool Stopped = false;
  std::int64_t Stop = 0;
};

// Counts the line ends of a stretch of `length` bytes at offset `at` of the input, which begins on
// a fill boundary, up to the point where reading stops when that lies inside it. The kernels run
// over the clean fills; a fill that holds a Ctrl-Z is looked at on its own, since only the bytes
// around each Ctrl-Z tell whether it ends the reading. `in_front(offset)` gives the byte in front
// of an offset of the stretch (kNoByteBefore at 0), also for the stretch's first byte.
template <typename InFront>
StopScan ScanToStop(const ScanKernels& kernels, const std::uint8_t* data, std::size_t length,
                    std::int64_t at, InFront in_front) {
  StopScan found;
  std::size_t offset = 0;
  while (offset < length) {
    EndScan scan = kernels.Scan(data + offset, length - offset,
                                in_front(at + static_cast<std::int64_t>(offset)));
    found.Ends += scan.Ends;
    offset += scan.Clean;
    if (offset >= length) break;
    const std::size_t fill_length = std::min(kScanFill, length - offset);
    const std::uint8_t* fill = data + offset;
    const std::int64_t fill_start = at + static_cast<std::int64_t>(offset);
    const std::int64_t stop = StopInFill(fill, fill_length, fill_start, in_front);
    if (stop >= 0) {
      found.Ends +=
          CountEndsScalar(fill, static_cast<std::size_t>(stop - fill_start), in_front(fill_start));
      found.Stopped = true;
      found.Stop = stop;
      return found;
    }
    found.Ends += CountEndsScalar(fill, fill_length, in_front(fill_start));
    offset += fill_length;
  }
  return found;
}

}  // namespace velna
