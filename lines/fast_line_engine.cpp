// The fast line engine (see fast_line_engine.h): the threaded scan of the segments, and the reads
// that find a boundary afterwards. The byte-counting kernels are in scan_kernels.cpp.
#include "lines/fast_line_engine.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "lines/line_ends.h"

namespace velna {
namespace {

constexpr std::size_t kFill = kScanFill;
// A boundary inside a block is looked for in steps of this many bytes.
constexpr std::size_t kStep = 4096;

}  // namespace

// One block of the input with the byte before it and the one after it, which decide whether a
// Ctrl-Z or an LF at the block's start begins a line or ends one, and whether a CR at its end takes
// an LF with it. The block is either mapped in place or read into one fixed buffer.
//
// A read lands at an address that agrees with its offset in the file modulo the cache line: the
// system copies from the page cache at its full speed only when source and destination are
// aligned alike, and a misaligned copy took twice as long as the count itself.
class FastLineEngine::Block {
 public:
  explicit Block(std::size_t capacity)
      : storage_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity + kBefore + kAfter +
                                                                2 * kLine)) {}
  ~Block() { Release(); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  // False when the read failed (or the input ended early: it changed while we read it). With
  // `map`, the block is mapped where the input allows it; it stays mapped until Release. The
  // bytes around the piece are taken only where they may be data.
  bool Load(ByteFile& input, std::int64_t size, const Piece& piece, bool map) {
    if (!Release()) return false;
    const std::int64_t start = piece.Start;
    const std::int64_t end = start + static_cast<std::int64_t>(piece.Length);
    std::int64_t from = piece.HoleBefore
                            ? start
                            : std::max<std::int64_t>(0, start - static_cast<std::int64_t>(kBefore));
    std::int64_t to =
        end < size && end < piece.DataEnd ? end + static_cast<std::int64_t>(kAfter) : end;
    auto wanted = static_cast<std::size_t>(to - from);
    first_ = from;
    start_ = start;
    hole_before_ = piece.HoleBefore;
    loaded_to_ = from;
    if (map && input.CanMap()) {
      IoResult<std::optional<MappedBytes>> mapped = input.Map(from, wanted);
      if (mapped.Ok() && mapped.Value.has_value()) {
        input_ = &input;
        mapped_ = *mapped.Value;
        bytes_ = mapped_.Data;
        loaded_to_ = to;
        return true;
      }
      if (!mapped.Ok()) return false;
    }
    // The first line-aligned address of the storage, then on to `from`'s place in its line.
    auto base = reinterpret_cast<std::uintptr_t>(storage_.get());
    std::uint8_t* aligned = storage_.get() + ((kLine - base % kLine) % kLine);
    std::uint8_t* target = aligned + static_cast<std::size_t>(from) % kLine;
    IoResult<std::size_t> result = input.ReadAt(from, target, wanted);
    bytes_ = target;
    const bool whole = result.Ok() && result.Value == wanted;
    loaded_to_ = whole ? to : from;
    return whole;
  }

  // Ends a mapping. False when the input lost mapped bytes meanwhile: whatever was counted from
  // them is void.
  bool Release() {
    if (input_ == nullptr) return true;
    IoStatus unmapped = input_->Unmap(mapped_);
    input_ = nullptr;
    loaded_to_ = first_;
    return unmapped.Ok();
  }

  bool Holds(std::int64_t offset) const { return offset >= first_ && offset < loaded_to_; }

  const std::uint8_t* Data() const { return bytes_ + (start_ - first_); }
  // The byte at an offset of the input, from one before the block's start to one after its end.
  std::uint8_t At(std::int64_t offset) const {
    return bytes_[static_cast<std::size_t>(offset - first_)];
  }
  // The byte in front of an offset of the block, for the kernels.
  std::uint8_t Before(std::int64_t offset) const {
    if (offset == 0) return kNoByteBefore;
    return offset == start_ && hole_before_ ? 0 : At(offset - 1);
  }

 private:
  static constexpr std::size_t kBefore = 1;
  static constexpr std::size_t kAfter = 1;
  static constexpr std::size_t kLine = 64;
  std::unique_ptr<std::uint8_t[]> storage_;
  ByteFile* input_ = nullptr;  // while mapped
  MappedBytes mapped_;
  const std::uint8_t* bytes_ = nullptr;  // the byte at offset first_
  std::int64_t first_ = 0;
  std::int64_t start_ = 0;
  bool hole_before_ = false;  // the byte before start_ is a hole's, not loaded
  std::int64_t loaded_to_ = 0;
};

// Each thread reads a run of neighbouring segments, so that the system sees a few long
// sequential readers: on a file that is not in the page cache its read-ahead then sends requests
// of the device's largest size, where threads that took the next free segment each (16 MiB apart
// on a 1 GiB input) looked like random readers to it and got requests half that size (cold 1 GiB
// log, eight threads: 0.39-0.57 s against 0.35-0.40 s, four readers of the device 0.30-0.42 s). A
// thread that ends its run takes the back half of the longest run nobody has begun, which keeps
// the load balanced on a busy machine and each taken part a run of its own.
struct FastLineEngine::Shared {
  std::array<std::atomic<bool>, kMaxSegments> Claimed{};
  // The earliest stopping point found so far: segments and blocks beyond it need no reading.
  std::atomic<std::int64_t> EarliestStop{std::numeric_limits<std::int64_t>::max()};
  // A read failed or a thread ended by an exception: the others stop too.
  std::atomic<bool> Abandon{false};
};

FastLineEngine::FastLineEngine(Platform& platform, ByteFile& input, const FastLineOptions& options)
    : platform_(platform),
      input_(input),
      block_size_(std::max(kFill, options.BlockSize / kFill * kFill)),
      blocks_per_mapping_(std::max(1u, options.BlocksPerMapping)),
      max_threads_(std::clamp(options.MaxThreads, 1u, kMaxThreads)),
      bytes_per_thread_(std::max<std::int64_t>(1, options.BytesPerThread)),
      kernels_(&ChooseScanKernels(options.Kernel)) {}

FastLineEngine::~FastLineEngine() = default;

void FastLineEngine::ScanSegment(Segment& segment, Block& block, Shared& shared, bool main_thread,
                                 bool map) const {
  std::uint64_t ends = 0;
  DataCursor data;
  for (std::int64_t at = segment.Start; at < segment.End;) {
    if (main_thread) platform_.CheckInterrupt();
    if (shared.Abandon.load(std::memory_order_relaxed)) return;
    std::optional<Piece> piece = NextPiece(data, at, segment.End, scan_block_);
    if (!piece) {
      shared.Abandon.store(true);
      return;
    }
    if (piece->Length == 0) break;
    at = piece->Start;
    // Past a stopping point nothing counts; this segment's figures will not be used.
    if (at > shared.EarliestStop.load(std::memory_order_relaxed)) return;
    const std::size_t length = piece->Length;
    if (!block.Load(input_, size_, *piece, map)) {
      shared.Abandon.store(true);
      return;
    }
    const StopScan scan = ScanToStop(*kernels_, block.Data(), length, at,
                                     [&block](std::int64_t q) { return block.Before(q); });
    ends += scan.Ends;
    if (scan.Stopped) {
      if (!block.Release()) {
        shared.Abandon.store(true);
        return;
      }
      segment.Stopped = true;
      segment.Stop = scan.Stop;
      segment.Ends = ends;
      segment.Scanned = true;
      std::int64_t seen = shared.EarliestStop.load();
      while (scan.Stop < seen && !shared.EarliestStop.compare_exchange_weak(seen, scan.Stop)) {
      }
      return;
    }
    if (!block.Release()) {
      shared.Abandon.store(true);
      return;
    }
    at += static_cast<std::int64_t>(length);
  }
  segment.Ends = ends;
  segment.Scanned = true;
}

void FastLineEngine::RunScan(unsigned threads, bool map) {
  Shared shared;
  std::array<std::unique_ptr<Block>, kMaxThreads> blocks;
  std::array<std::exception_ptr, kMaxThreads> failures;
  std::array<std::thread, kMaxThreads> pool;
  auto claim = [&](std::size_t segment) {
    return segment < segment_count_ && !shared.Claimed[segment].exchange(true);
  };
  // The first segment of the back half of the longest run that nobody has claimed, claimed; or
  // segment_count_ when every segment is taken.
  auto steal = [&] {
    for (;;) {
      std::size_t best_start = 0;
      std::size_t best_length = 0;
      for (std::size_t i = 0; i < segment_count_;) {
        if (shared.Claimed[i].load()) {
          ++i;
          continue;
        }
        std::size_t start = i;
        while (i < segment_count_ && !shared.Claimed[i].load()) ++i;
        if (i - start > best_length) {
          best_start = start;
          best_length = i - start;
        }
      }
      if (best_length == 0) return segment_count_;
      std::size_t chosen = best_start + best_length / 2;
      if (claim(chosen)) return chosen;
    }
  };
  auto work = [&](unsigned index, Block& block) {
    std::size_t next = segment_count_ * index / threads;
    if (!claim(next)) next = steal();
    while (next < segment_count_) {
      if (shared.Abandon.load()) return;
      Segment& segment = segments_[next];
      if (segment.Start <= shared.EarliestStop.load()) {
        ScanSegment(segment, block, shared, index == 0, map);
      }
      if (!claim(++next)) next = steal();
    }
  };
  unsigned started = 1;
  auto join = [&] {
    for (unsigned i = 1; i < started; ++i) pool[i].join();
  };
  for (; started < threads; ++started) {
    try {
      blocks[started] = std::make_unique<Block>(scan_block_);
      unsigned index = started;
      pool[index] = std::thread([&, index] {
        try {
          work(index, *blocks[index]);
        } catch (...) {
          failures[index] = std::current_exception();
          shared.Abandon.store(true);
        }
      });
    } catch (const std::exception&) {
      break;  // fewer threads (no memory or no thread to be had): the others take their share
    }
  }
  try {
    work(0, *main_block_);
  } catch (...) {
    shared.Abandon.store(true);
    join();
    throw;
  }
  join();
  for (unsigned i = 1; i < started; ++i) {
    if (failures[i]) std::rethrow_exception(failures[i]);
  }
}

std::optional<LineTotals> FastLineEngine::CountLines() {
  IoResult<std::int64_t> size = input_.Size();
  if (!size.Ok()) return std::nullopt;
  size_ = size.Value;
  auto wanted_threads = static_cast<unsigned>(std::clamp<std::int64_t>(
      size_ / bytes_per_thread_, 1, static_cast<std::int64_t>(max_threads_)));
  // Mapping saves the copy of every byte, but each mapping and unmapping takes the process's
  // address-space lock: beyond two threads they wait for each other, while reads do not. Mapped
  // blocks are larger, as each unmapping also interrupts the other thread's core.
  const bool map = wanted_threads <= kMappingThreads && input_.CanMap();
  // Two mapping threads leave a core idle whenever one waits for that lock or for the other's
  // unmapping: a third thread fills those waits (perf, two cores: 12 % less time, and steadier).
  if (map && wanted_threads == kMappingThreads) wanted_threads = kMappingThreads + 1;
  scan_block_ = map ? block_size_ * blocks_per_mapping_ : block_size_;
  const auto block = static_cast<std::int64_t>(scan_block_);
  std::int64_t blocks = (size_ + block - 1) / block;
  std::int64_t per_segment =
      std::max<std::int64_t>(1, (blocks + static_cast<std::int64_t>(kMaxSegments) - 1) /
                                    static_cast<std::int64_t>(kMaxSegments));
  segment_count_ = static_cast<std::size_t>((blocks + per_segment - 1) / per_segment);
  for (std::size_t i = 0; i < segment_count_; ++i) {
    Segment& segment = segments_[i];
    segment = Segment{};
    segment.Start = static_cast<std::int64_t>(i) * per_segment * block;
    segment.End = std::min(size_, segment.Start + per_segment * block);
  }
  auto threads = static_cast<unsigned>(
      std::min<std::size_t>(wanted_threads, std::max<std::size_t>(1, segment_count_)));
  if (!main_block_) main_block_ = std::make_unique<Block>(scan_block_);
  if (segment_count_ > 0) RunScan(threads, map);

  ends_ = 0;
  stop_ = size_;
  counted_segments_ = segment_count_;
  for (std::size_t i = 0; i < segment_count_; ++i) {
    const Segment& segment = segments_[i];
    if (!segment.Scanned) return std::nullopt;
    ends_ += segment.Ends;
    if (segment.Stopped) {
      stop_ = segment.Stop;
      counted_segments_ = i + 1;
      break;
    }
  }
  open_line_ = false;
  if (stop_ > 0) {
    auto last = ByteAt(stop_ - 1);
    if (!last) return std::nullopt;
    open_line_ = !BeginsLine(stop_, *last);
  }
  if (!ReleaseMain()) return std::nullopt;
  counted_ = true;
  return LineTotals{static_cast<std::int64_t>(ends_) + (open_line_ ? 1 : 0), stop_, size_};
}

std::optional<LineBoundary> FastLineEngine::FindBoundary(const LineThresholds& thresholds) {
  if (!counted_) return std::nullopt;
  const std::int64_t total = static_cast<std::int64_t>(ends_) + (open_line_ ? 1 : 0);
  // Pass 2 stops before its first line when a threshold is 0 or less, and otherwise after the
  // first line at which one is reached, or at the end.
  if (thresholds.LineThreshold <= 0 || thresholds.ByteThreshold <= 0) return LineBoundary{0, 0};
  std::int64_t lines = std::min(thresholds.LineThreshold, total);
  std::optional<std::int64_t> end_of_line;  // the end byte of line `lines`, when known
  const std::int64_t bytes = thresholds.ByteThreshold;
  if (bytes <= stop_) {
    // The first line whose end is at least `bytes`: a CR LF ending right at it, or else the
    // first end byte at or after bytes - 1 (an LF there that follows a CR is that CR LF).
    std::optional<std::int64_t> end_byte;
    if (bytes >= 2) {
      auto first = ByteAt(bytes - 2);
      if (!first) return std::nullopt;
      if (*first == kCarriageReturn && bytes - 1 < size_) {
        auto second = ByteAt(bytes - 1);
        if (!second) return std::nullopt;
        if (*second == kLineFeed) end_byte = bytes - 2;
      }
    }
    if (!end_byte) {
      auto found = FirstEnd(bytes - 1, stop_);
      if (!found) return std::nullopt;
      if (*found < stop_) end_byte = *found;
    }
    if (end_byte) {
      auto number = NumberOfEnd(*end_byte);
      if (!number) return std::nullopt;
      if (static_cast<std::int64_t>(*number) < lines) {
        lines = static_cast<std::int64_t>(*number);
        end_of_line = end_byte;
      }
    }
  }
  if (lines >= total) {
    if (!ReleaseMain()) return std::nullopt;
    return LineBoundary{total, stop_};
  }
  if (!end_of_line) {
    end_of_line = EndNumbered(static_cast<std::uint64_t>(lines));
    if (!end_of_line) return std::nullopt;
  }
  auto end = LineEndAfter(*end_of_line);
  if (!end || !ReleaseMain()) return std::nullopt;
  return LineBoundary{lines, *end};
}

std::int64_t FastLineEngine::CountedEnd(const Segment& segment) {
  return segment.Stopped ? segment.Stop : segment.End;
}

std::optional<FastLineEngine::Piece> FastLineEngine::NextPiece(DataCursor& cursor, std::int64_t at,
                                                               std::int64_t to,
                                                               std::size_t step) const {
  // Asked from the byte before `at`, which decides what the byte at `at` means, so that a hole
  // there is known as one and never read; unless that byte is known to be data, the last of a
  // stretch (then a hole begins at `at`, and the question from `at` finds where it ends).
  for (int asked_twice = 0; at >= cursor.End || at - 1 < cursor.Asked; ++asked_twice) {
    // An answer that contradicts the one before it (the file changed meanwhile): read it all.
    if (asked_twice == 2) {
      cursor = {at, at, size_};
      break;
    }
    const bool before_is_data = at == cursor.End && cursor.Start < cursor.End &&
                                at - 1 >= std::max(cursor.Asked, cursor.Start);
    const std::int64_t asked = at > 0 && !before_is_data ? at - 1 : at;
    IoResult<DataStretch> data = input_.DataFrom(asked, size_);
    if (!data.Ok()) return std::nullopt;
    cursor = {asked, data.Value.Start, data.Value.End};
    if (cursor.Start >= to || asked == at) break;
  }
  // Only a hole is left: not even the fill in which it ends is read.
  if (cursor.Start >= to) return Piece{to, 0, false, to};
  const auto fill = static_cast<std::int64_t>(kFill);
  // On a fill boundary when `at` is on one: the scan never splits a fill between two reads.
  std::int64_t start = std::max(at, cursor.Start / fill * fill);
  std::int64_t data_end = (cursor.End + fill - 1) / fill * fill;
  std::int64_t end = std::min({to, start + static_cast<std::int64_t>(step), data_end});
  Piece piece;
  piece.Start = start;
  piece.Length = static_cast<std::size_t>(end - start);
  piece.HoleBefore = start > 0 && start - 1 >= cursor.Asked && start - 1 < cursor.Start;
  piece.DataEnd = cursor.End;
  return piece;
}

bool FastLineEngine::LoadMain(const Piece& piece) {
  platform_.CheckInterrupt();
  return main_block_->Load(input_, size_, piece, true);
}

std::optional<FastLineEngine::Piece> FastLineEngine::LoadNextMain(DataCursor& cursor,
                                                                  std::int64_t at,
                                                                  std::int64_t to) {
  std::optional<Piece> piece = NextPiece(cursor, at, to, block_size_);
  if (!piece || (piece->Length > 0 && !LoadMain(*piece))) return std::nullopt;
  return piece;
}

bool FastLineEngine::ReleaseMain() {
  return main_block_->Release();
}

std::optional<std::uint8_t> FastLineEngine::ByteAt(std::int64_t offset) {
  // Mostly a byte next to the block just read: no second read of it.
  if (main_block_->Holds(offset)) return main_block_->At(offset);
  std::uint8_t byte = 0;
  IoResult<std::size_t> result = input_.ReadAt(offset, &byte, 1);
  if (!result.Ok() || result.Value != 1) return std::nullopt;
  return byte;
}

std::optional<std::uint64_t> FastLineEngine::CountEnds(std::int64_t from, std::int64_t to) {
  std::uint64_t ends = 0;
  DataCursor data;
  for (std::int64_t at = from; at < to;) {
    std::optional<Piece> piece = LoadNextMain(data, at, to);
    if (!piece) return std::nullopt;
    if (piece->Length == 0) break;
    ends += kernels_->Count(main_block_->Data(), piece->Length, main_block_->Before(piece->Start));
    at = piece->Start + static_cast<std::int64_t>(piece->Length);
  }
  return ends;
}

std::optional<std::int64_t> FastLineEngine::FirstEnd(std::int64_t from, std::int64_t to) {
  DataCursor stretch;
  for (std::int64_t at = std::max<std::int64_t>(0, from); at < to;) {
    std::optional<Piece> piece = LoadNextMain(stretch, at, to);
    if (!piece) return std::nullopt;
    if (piece->Length == 0) break;
    at = piece->Start;
    const std::size_t length = piece->Length;
    const std::uint8_t* data = main_block_->Data();
    // The first CR or LF; only an LF at the block's start can follow a CR, which it then ends.
    const auto* cr = static_cast<const std::uint8_t*>(std::memchr(data, kCarriageReturn, length));
    const std::uint8_t* lf = data;
    std::size_t lf_length = cr == nullptr ? length : static_cast<std::size_t>(cr - data);
    for (;;) {
      lf = static_cast<const std::uint8_t*>(
          std::memchr(lf, kLineFeed, lf_length - static_cast<std::size_t>(lf - data)));
      if (lf == nullptr || EndsLine(*lf, main_block_->Before(at + (lf - data)))) break;
      ++lf;
    }
    const std::uint8_t* first = lf != nullptr ? lf : cr;
    if (first != nullptr) return at + (first - data);
    at += static_cast<std::int64_t>(length);
  }
  return std::max(from, to);
}

std::optional<std::int64_t> FastLineEngine::NthEndForward(std::int64_t from, std::int64_t to,
                                                          std::uint64_t n) {
  DataCursor stretch;
  for (std::int64_t at = from; at < to;) {
    std::optional<Piece> piece = LoadNextMain(stretch, at, to);
    if (!piece || piece->Length == 0) break;
    at = piece->Start;
    const std::size_t length = piece->Length;
    const std::uint8_t* data = main_block_->Data();
    std::uint64_t here = kernels_->Count(data, length, main_block_->Before(at));
    if (here < n) {
      n -= here;
      at += static_cast<std::int64_t>(length);
      continue;
    }
    for (std::size_t step = 0; step < length; step += kStep) {
      std::size_t step_length = std::min(kStep, length - step);
      auto step_at = at + static_cast<std::int64_t>(step);
      std::uint64_t in_step =
          kernels_->Count(data + step, step_length, main_block_->Before(step_at));
      if (in_step < n) {
        n -= in_step;
        continue;
      }
      for (std::size_t i = step;; ++i) {
        auto offset = at + static_cast<std::int64_t>(i);
        if (EndsLine(data[i], main_block_->Before(offset)) && --n == 0) return offset;
      }
    }
  }
  return std::nullopt;  // fewer ends than the segment's count said: the input changed
}

std::optional<std::int64_t> FastLineEngine::NthEndBackward(std::int64_t from, std::int64_t to,
                                                           std::uint64_t n) {
  std::vector<Piece> pieces;
  for (std::int64_t end = to; end > from;) {
    const std::int64_t block_start = std::max(from, end - static_cast<std::int64_t>(block_size_));
    // The block's pieces of data, found from its start and read from the last one back.
    pieces.clear();
    DataCursor stretch;
    for (std::int64_t at = block_start; at < end;) {
      std::optional<Piece> piece = NextPiece(stretch, at, end, block_size_);
      if (!piece) return std::nullopt;
      if (piece->Length == 0) break;
      pieces.push_back(*piece);
      at = piece->Start + static_cast<std::int64_t>(piece->Length);
    }
    end = block_start;
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
      if (!LoadMain(*piece)) return std::nullopt;
      const std::int64_t at = piece->Start;
      const std::size_t length = piece->Length;
      const std::uint8_t* data = main_block_->Data();
      std::uint64_t here = kernels_->Count(data, length, main_block_->Before(at));
      if (here < n) {
        n -= here;
        continue;
      }
      for (std::size_t step_end = length; step_end > 0;) {
        std::size_t step = step_end > kStep ? step_end - kStep : 0;
        auto step_at = at + static_cast<std::int64_t>(step);
        std::uint64_t in_step =
            kernels_->Count(data + step, step_end - step, main_block_->Before(step_at));
        if (in_step < n) {
          n -= in_step;
          step_end = step;
          continue;
        }
        for (std::size_t i = step_end; i-- > step;) {
          auto offset = at + static_cast<std::int64_t>(i);
          if (EndsLine(data[i], main_block_->Before(offset)) && --n == 0) return offset;
        }
      }
    }
  }
  return std::nullopt;
}

std::optional<std::int64_t> FastLineEngine::EndNumbered(std::uint64_t k) {
  std::uint64_t before = 0;
  for (std::size_t i = 0; i < counted_segments_; ++i) {
    const Segment& segment = segments_[i];
    if (k > before + segment.Ends) {
      before += segment.Ends;
      continue;
    }
    // Read from the nearer end of the segment, judged by the counts.
    std::uint64_t from_start = k - before;
    std::uint64_t from_end = segment.Ends - from_start + 1;
    return from_start <= from_end ? NthEndForward(segment.Start, CountedEnd(segment), from_start)
                                  : NthEndBackward(segment.Start, CountedEnd(segment), from_end);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> FastLineEngine::NumberOfEnd(std::int64_t end_byte) {
  std::uint64_t before = 0;
  for (std::size_t i = 0; i < counted_segments_; ++i) {
    const Segment& segment = segments_[i];
    std::int64_t end = CountedEnd(segment);
    if (end_byte >= end) {
      before += segment.Ends;
      continue;
    }
    if (end_byte + 1 - segment.Start <= end - end_byte - 1) {
      auto up_to = CountEnds(segment.Start, end_byte + 1);
      if (!up_to) return std::nullopt;
      return before + *up_to;
    }
    auto after = CountEnds(end_byte + 1, end);
    if (!after) return std::nullopt;
    return before + segment.Ends - *after;
  }
  return std::nullopt;
}

std::optional<std::int64_t> FastLineEngine::LineEndAfter(std::int64_t end_byte) {
  if (end_byte + 1 >= size_) return end_byte + 1;
  auto byte = ByteAt(end_byte);
  auto next = ByteAt(end_byte + 1);
  if (!byte || !next) return std::nullopt;
  return end_byte + 1 + (*byte == kCarriageReturn && *next == kLineFeed ? 1 : 0);
}

}  // namespace velna
