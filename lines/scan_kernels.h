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

#include "lines/long_line_reader.h"
#include "lines/text_stream.h"

namespace velna {

// The byte-counting kernels; kBest is the fastest this processor runs, the others are there so
// each can be tested on any x86 machine (a kernel the processor lacks falls back to kBest).
enum class ScanKernel { kBest, kPortable, kSse2, kAvx2 };

// The text stream's fill: where a fill begins decides whether a Ctrl-Z ends the reading.
inline constexpr std::size_t kScanFill = TextStream::kDefaultBufferSize;

// The byte in front of a stretch that begins the input: anything but a CR does.
inline constexpr std::uint8_t kNoByteBefore = 0;

// Whether `byte`, after `before`, ends a line.
inline bool EndsLine(std::uint8_t byte, std::uint8_t before) {
  return byte == kCarriageReturn || (byte == kLineFeed && before != kCarriageReturn);
}

// Where reading stops inside a fill of the text stream that holds a Ctrl-Z, or -1 where it does
// not: at the fill's start when the fill begins with Ctrl-Z and holds no CR or LF (a line running
// into it ends there), else at the first Ctrl-Z that begins a line. `start` is the fill's offset
// in the input; `in_front(offset)` gives the byte in front of an offset (kNoByteBefore at 0).
template <typename InFront>
std::int64_t StopInFill(const std::uint8_t* fill, std::size_t length, std::int64_t start,
                        InFront in_front) {
  auto is_end_byte = [](std::uint8_t byte) { return byte == kCarriageReturn || byte == kLineFeed; };
  if (fill[0] == kCtrlZ && std::none_of(fill, fill + length, is_end_byte)) return start;
  for (std::size_t i = 0; i < length; ++i) {
    const std::int64_t here = start + static_cast<std::int64_t>(i);
    if (fill[i] == kCtrlZ && (here == 0 || is_end_byte(in_front(here)))) return here;
  }
  return -1;
}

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

}  // namespace velna
