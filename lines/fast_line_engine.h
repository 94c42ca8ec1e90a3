// The fast line engine: the line cut's figures (TotalLines, CountedBytes and the boundary) from
// one read of the input in large blocks, on several threads, instead of three passes of 128-byte
// text fills.
//
// Every figure the line reader gives is fixed by where the CR bytes, the LF bytes right after a
// CR, and the Ctrl-Z bytes lie, so the engine counts CR bytes with vector instructions and looks
// closely only at the rare stretches that hold a Ctrl-Z. Reading stops where the reader stops:
//   - at a Ctrl-Z that begins a line (offset 0, right after a CR, or after a CR LF);
//   - at a fill boundary F (a multiple of 128) whose fill [F, F + 128) begins with Ctrl-Z and
//     holds no CR: the line running into it ends at F;
//   - at the end of the data.
// Every CR before that point ends one line, right after itself or after an LF that follows it; a
// line left open at the stopping point counts too and ends there.
//
// The input is split into at most kMaxSegments segments of whole blocks; threads take segments in
// order, each with one fixed block buffer, so memory stays bounded whatever the input. A boundary
// is found afterwards by reading from the nearer end of the one segment that holds it. Nothing
// here reports an error: a failed read makes the engine give up, and the caller runs the three
// passes, which meet the failure and report it as a line cut must.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "lines/line_figures.h"
#include "lines/scan_kernels.h"
#include "platform/byte_file.h"
#include "platform/platform.h"

namespace velna {

struct FastLineOptions {
  // Bytes per read; rounded down to a multiple of 128 (at least 128), so that every block
  // begins on a fill boundary and each fill lies in one block.
  std::size_t BlockSize = 1 << 20;
  // Threads for one input, the calling thread included; fewer on smaller machines and inputs.
  unsigned MaxThreads = 8;
  // One thread more for each this many bytes of input.
  std::int64_t BytesPerThread = 32 << 20;
  ScanKernel Kernel = ScanKernel::kBest;
};

class FastLineEngine {
 public:
  // Reads `input`, which must serve ReadAt, and calls platform.CheckInterrupt between blocks.
  FastLineEngine(Platform& platform, ByteFile& input, const FastLineOptions& options = {});
  ~FastLineEngine();
  FastLineEngine(const FastLineEngine&) = delete;
  FastLineEngine& operator=(const FastLineEngine&) = delete;

  // Pass 1's figures. Nothing when a read failed.
  std::optional<LineTotals> CountLines();
  // Pass 2's boundary for these thresholds; only after CountLines gave its figures. Nothing when
  // a read failed.
  std::optional<LineBoundary> FindBoundary(const LineThresholds& thresholds);

  static constexpr std::size_t kMaxSegments = 64;
  static constexpr unsigned kMaxThreads = 16;

 private:
  struct Segment {
    std::int64_t Start = 0;
    std::int64_t End = 0;
    bool Scanned = false;  // read up to its end or its stopping point
    bool Stopped = false;  // reading stops inside it, at `Stop`
    std::int64_t Stop = 0;
    std::uint64_t Crs = 0;  // CR bytes before its end or its stopping point
    int Error = 0;          // a failed read (its DOS number)
  };
  class Block;
  struct Shared;

  void ScanSegment(Segment& segment, Block& block, Shared& shared, bool main_thread) const;
  void RunScan(unsigned threads);

  // Main-thread reads after the scan; each gives nothing when a read failed.
  std::optional<std::uint8_t> ByteAt(std::int64_t offset);
  std::optional<std::uint64_t> CountCrs(std::int64_t from, std::int64_t to);
  // Offset of the first CR in [from, to), or -1.
  std::optional<std::int64_t> FirstCr(std::int64_t from, std::int64_t to);
  // Offset of the n-th CR (from 1) of [from, to), counted from its start or from its end.
  std::optional<std::int64_t> NthCrForward(std::int64_t from, std::int64_t to, std::uint64_t n);
  std::optional<std::int64_t> NthCrBackward(std::int64_t from, std::int64_t to, std::uint64_t n);
  // The k-th CR of the input (from 1, at most crs_) and the number of CRs up to and including
  // the CR at `cr`.
  std::optional<std::int64_t> CrNumbered(std::uint64_t k);
  std::optional<std::uint64_t> NumberOfCr(std::int64_t cr);
  // Where the line ended by the CR at `cr` ends: after the CR, and after an LF right behind it.
  std::optional<std::int64_t> LineEndAfter(std::int64_t cr);
  // Where the segment's counted part ends: its end, or the stopping point inside it.
  static std::int64_t CountedEnd(const Segment& segment);
  // Reads [start, start + length) into the main block; false when the read failed.
  bool LoadMain(std::int64_t start, std::size_t length);

  Platform& platform_;
  ByteFile& input_;
  std::size_t block_size_;
  unsigned max_threads_;
  std::int64_t bytes_per_thread_;

  std::int64_t size_ = 0;
  std::size_t segment_count_ = 0;
  std::size_t counted_segments_ = 0;  // the segments up to the one where reading stops
  std::array<Segment, kMaxSegments> segments_{};
  bool counted_ = false;
  std::int64_t stop_ = 0;   // where reading stops: CountedBytes
  std::uint64_t crs_ = 0;   // CR bytes before it
  bool open_line_ = false;  // a line without CR ends at stop_
  std::unique_ptr<Block> main_block_;
  const ScanKernels* kernels_;
};

}  // namespace velna
