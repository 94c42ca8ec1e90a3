// The fast line engine: the line cut's figures (TotalLines, CountedBytes and the boundary) from
// one read of the input in large blocks, on several threads, instead of three passes of 128-byte
// text fills.
//
// Every figure the line reader gives is fixed by where the CR, LF and Ctrl-Z bytes lie, so the
// engine counts line ends with vector instructions and looks closely only at the rare stretches
// that hold a Ctrl-Z. A line end is a CR (the line ends after it, or after an LF right behind it)
// or an LF that does not follow a CR (the line ends after it). Reading stops where the reader
// stops:
//   - at a Ctrl-Z that begins a line (offset 0, or right after a CR or an LF);
//   - at a fill boundary F (a multiple of 128) whose fill [F, F + 128) begins with Ctrl-Z and
//     holds no CR and no LF: the line running into it ends at F;
//   - at the end of the data.
// Every line end before that point ends one line; a line left open at the stopping point counts
// too and ends there.
//
// The input is split into at most kMaxSegments segments of whole blocks; each thread reads a run
// of neighbouring segments, with one fixed block buffer or one block mapped at a time (a file the
// system can map, on one or two cores), so memory stays bounded whatever the input. A boundary
// is found afterwards by reading from the nearer end of the one segment that holds it. Nothing
// here reports an error: a failed read makes the engine give up, and the caller runs the three
// passes, which meet the failure and report it as a line cut must.
//
// Holes of a sparse file (where the input can say where its data lies) are never read or mapped:
// they read as zeros, which hold no line end, no Ctrl-Z and nothing that begins a line, so they
// change no figure; and a mapped hole would become a page of the file on tmpfs.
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
  // A scan that maps its blocks takes this many at a time: fewer mappings to set up and end
  // (perf, two threads on 1 MiB blocks: 6% of the run in the other core's interrupts).
  unsigned BlocksPerMapping = 4;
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
  // The scan maps its blocks (where the input allows it) when the input and the cores call for
  // at most this many threads, and reads them with more. Two threads' share is mapped by three.
  static constexpr unsigned kMappingThreads = 2;

 private:
  struct Segment {
    std::int64_t Start = 0;
    std::int64_t End = 0;
    // Read up to its end or its stopping point; false also when a read failed or the scan was
    // abandoned, and then none of its figures count.
    bool Scanned = false;
    bool Stopped = false;  // reading stops inside it, at `Stop`
    std::int64_t Stop = 0;
    std::uint64_t Ends = 0;  // line ends before its end or its stopping point
  };
  class Block;
  struct Shared;
  // What the last question about the input's data told (ByteFile::DataFrom): the bytes from
  // Asked to Start lie in a hole, those from Start to End may be data, and a hole begins at End.
  struct DataCursor {
    std::int64_t Asked = -1;
    std::int64_t Start = 0;
    std::int64_t End = 0;
  };
  // A stretch of the input to read, inside one stretch of data; whether a hole lies right before
  // it (its byte before is then a zero that is not read), and where that data ends.
  struct Piece {
    std::int64_t Start = 0;
    std::size_t Length = 0;
    bool HoleBefore = false;
    std::int64_t DataEnd = 0;
  };

  void ScanSegment(Segment& segment, Block& block, Shared& shared, bool main_thread,
                   bool map) const;
  void RunScan(unsigned threads, bool map);

  // The first piece of [at, to), at most `step` bytes, past the holes before it; a piece of
  // length 0 when only holes are left, nothing when the input was cut shorter. A piece that
  // begins on a fill boundary ends on one, or at `to`.
  std::optional<Piece> NextPiece(DataCursor& cursor, std::int64_t at, std::int64_t to,
                                 std::size_t step) const;

  // Main-thread reads after the scan; each gives nothing when a read failed.
  std::optional<std::uint8_t> ByteAt(std::int64_t offset);
  // Line ends in [from, to).
  std::optional<std::uint64_t> CountEnds(std::int64_t from, std::int64_t to);
  // Offset of the first line end in [from, to); `to` when it holds none.
  std::optional<std::int64_t> FirstEnd(std::int64_t from, std::int64_t to);
  // Offset of the n-th line end (from 1) of [from, to), counted from its start or from its end.
  std::optional<std::int64_t> NthEndForward(std::int64_t from, std::int64_t to, std::uint64_t n);
  std::optional<std::int64_t> NthEndBackward(std::int64_t from, std::int64_t to, std::uint64_t n);
  // The k-th line end of the input (from 1, at most ends_) and the number of line ends up to and
  // including the one at `end_byte`.
  std::optional<std::int64_t> EndNumbered(std::uint64_t k);
  std::optional<std::uint64_t> NumberOfEnd(std::int64_t end_byte);
  // Where the line ended at `end_byte` ends: after it, and after an LF right behind a CR.
  std::optional<std::int64_t> LineEndAfter(std::int64_t end_byte);
  // Where the segment's counted part ends: its end, or the stopping point inside it.
  static std::int64_t CountedEnd(const Segment& segment);
  // Reads or maps a piece into the main block; false when the read failed.
  bool LoadMain(const Piece& piece);
  // The next piece of [at, to) in the main block, as NextPiece gives it; nothing when a read
  // failed.
  std::optional<Piece> LoadNextMain(DataCursor& cursor, std::int64_t at, std::int64_t to);
  // Ends the main block's mapping; false when the input lost mapped bytes meanwhile.
  bool ReleaseMain();

  Platform& platform_;
  ByteFile& input_;
  std::size_t block_size_;
  unsigned blocks_per_mapping_;
  std::size_t scan_block_ = 0;  // the scan's blocks: block_size_, or a mapping's
  unsigned max_threads_;
  std::int64_t bytes_per_thread_;

  std::int64_t size_ = 0;
  std::size_t segment_count_ = 0;
  std::size_t counted_segments_ = 0;  // the segments up to the one where reading stops
  std::array<Segment, kMaxSegments> segments_{};
  bool counted_ = false;
  std::int64_t stop_ = 0;   // where reading stops: CountedBytes
  std::uint64_t ends_ = 0;  // line ends before it
  bool open_line_ = false;  // a line without a line end ends at stop_
  std::unique_ptr<Block> main_block_;
  const ScanKernels* kernels_;
};

}  // namespace velna
