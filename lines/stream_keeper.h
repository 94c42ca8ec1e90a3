// StreamKeeper: a cut of an input that can be read only once (a pipe, a terminal, a device), from
// one reading that keeps only the part the cut extracts and counts the rest as it flows past.
//
// The line cut's figures are those the fast line engine gives (fast_line_engine.h): the same scan
// kernels count the CR bytes of each chunk, and reading stops where the line reader stops (a
// Ctrl-Z that begins a line, a fill that begins with Ctrl-Z and holds no CR, the end of the data),
// so TotalLines and CountedBytes come out of the one reading. What is kept depends on the cut:
//
//   rule                  kept while the input flows                 enough because
//   head, n lines         chunks until one after the n-th line end   line n ends inside them
//   head, n line bytes    chunks until one after a line end >= n - 1 the boundary lies before it
//   head, n bytes         chunks until n bytes are held              the head is the first n
//   tail, n lines         the chunks that hold the last n + 1 ends   line TotalLines - n ends there
//   tail, n line bytes    the last n + 2 bytes before the stop       CountedBytes - n lies there
//   tail, n bytes         the last n bytes                           the tail is the last n
//
// The boundary is then found in the kept part as pass 2 would find it, and the copier reads the
// kept part as if it were the input (Kept). A tail always keeps everything after the stopping
// point too, so the copy carries what follows a Ctrl-Z as the copy of the whole input does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "lines/chunk_ring.h"
#include "lines/line_figures.h"
#include "lines/scan_kernels.h"
#include "platform/byte_file.h"
#include "platform/platform.h"

namespace velna {

struct StreamKeepRule {
  enum class Measure {
    kLines,      // /Ln: whole lines
    kLineBytes,  // /Sn in line mode: the whole lines within about n bytes
    kBytes,      // /Sn /BIN: exactly n bytes; the content is not looked at
  };
  bool Head = true;  // the first part (a top cut) or the last (a bottom cut)
  Measure By = Measure::kLines;
  std::int64_t Count = 0;  // n as a measure: above every input when the option means no limit
};

struct StreamKeeperOptions {
  ChunkRingOptions Ring;
  ScanKernel Kernel = ScanKernel::kBest;
};

class StreamKeeper {
 public:
  // The temporary file for what does not fit in memory comes from platform.CreateTemporary.
  StreamKeeper(Platform& platform, const StreamKeepRule& rule,
               const StreamKeeperOptions& options = {});
  ~StreamKeeper();
  StreamKeeper(const StreamKeeper&) = delete;
  StreamKeeper& operator=(const StreamKeeper&) = delete;

  // Reads `stream` to its end, calling platform.CheckInterrupt between chunks. A failure is the
  // stream's (its step IoStep::kCopyRead) or the temporary file's (kCopyCreate, kCopyWrite), as
  // for the copy of a pipe; the keeper is of no use after it.
  IoStatus ReadAll(ByteFile& stream);

  // The bytes that flowed in.
  std::int64_t Size() const { return ring_.StreamEnd(); }
  // Pass 1's figures (line rules).
  LineTotals Totals() const;
  // Pass 2's boundary for the thresholds that the rule's cut sets (line rules). A failure is a
  // read of the temporary file.
  IoResult<LineBoundary> FindBoundary(const LineThresholds& thresholds);

  // The input as far as it was kept, for the range copier: a regular file of Size() bytes whose
  // kept offsets can be read.
  ByteFile& Kept() { return *kept_; }
  // The temporary file's size, the most it held.
  std::int64_t SpillBytes() const { return ring_.SpillBytes(); }

 private:
  // Counts the line ends of a chunk that begins at `at`, up to the stopping point when it lies
  // inside; finds that point.
  std::uint64_t ScanChunk(const std::uint8_t* data, std::size_t length, std::int64_t at);
  // Keeps, passes by or drops chunks as the rule says, once a chunk has been read and scanned.
  void Place(const std::uint8_t* data, std::size_t length, std::int64_t at, std::uint64_t ends);
  void DropFront();
  // Where the line ended by the line end `byte` at `end` ends: after it, and after an LF right
  // behind it when it is a CR.
  IoResult<std::int64_t> LineEndAfter(std::int64_t end, std::uint8_t byte);
  bool CountsLines() const { return rule_.By != StreamKeepRule::Measure::kBytes; }

  Platform& platform_;
  StreamKeepRule rule_;
  const ScanKernels* kernels_;
  ChunkRing ring_;
  std::unique_ptr<ByteFile> kept_;
  bool keeps_nothing_ = false;
  bool head_complete_ = false;
  bool far_end_seen_ = false;  // head, line bytes: a line end at n - 1 or later was kept

  // The scan.
  std::uint8_t last_ = 0;         // the last byte read so far
  std::uint8_t second_last_ = 0;  // the one before it
  bool stopped_ = false;
  std::int64_t stop_ = 0;  // where reading stops: CountedBytes
  bool open_line_ = false;
  std::uint64_t ends_ = 0;  // line ends before the stopping point

  // The line ends of each chunk of the window, and of the chunks dropped before it; the byte in
  // front of each chunk, which decides whether an LF at its start ends a line.
  std::deque<std::uint64_t> chunk_ends_;
  std::deque<std::uint8_t> chunk_before_;
  std::uint64_t window_ends_ = 0;
  std::uint64_t dropped_ends_ = 0;
};

}  // namespace velna
