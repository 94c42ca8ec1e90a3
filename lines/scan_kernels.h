// The scan kernels of the fast line engine: count the CR bytes of a stretch, and scan a stretch
// that begins on a fill boundary for CR bytes up to the first fill that holds a Ctrl-Z.
//
// A portable kernel works on eight bytes at a time; on x86 an SSE2 and an AVX2 kernel do the same
// with vector instructions, AVX2 chosen at run time. Every kernel gives the same figures for every
// stretch; they differ only in speed, and each can be chosen by name so tests run all of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lines/text_stream.h"

namespace velna {

// The byte-counting kernels; kBest is the fastest this processor runs, the others are there so
// each can be tested on any x86 machine (a kernel the processor lacks falls back to kBest).
enum class ScanKernel { kBest, kPortable, kSse2, kAvx2 };

// The text stream's fill: where a fill begins decides whether a Ctrl-Z ends the reading.
inline constexpr std::size_t kScanFill = TextStream::kDefaultBufferSize;

// What a scan of a stretch that begins on a fill boundary found: the CR bytes of its first
// `Clean` bytes, which run up to the first fill holding a Ctrl-Z (the whole stretch when none
// does).
struct CrScan {
  std::uint64_t Crs = 0;
  std::size_t Clean = 0;
};

struct ScanKernels {
  CrScan (*Scan)(const std::uint8_t* data, std::size_t length);
  std::uint64_t (*Count)(const std::uint8_t* data, std::size_t length);
};

const ScanKernels& ChooseScanKernels(ScanKernel wanted);

// The CR bytes of a stretch, one byte at a time: for the few bytes a kernel leaves over.
std::uint64_t CountCrsScalar(const std::uint8_t* data, std::size_t length);

}  // namespace velna
