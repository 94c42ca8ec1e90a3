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

#include "lines/long_line_reader.h"
#include "lines/text_stream.h"
#include "platform/dos_errors.h"

namespace velna {
namespace {

constexpr std::size_t kFill = kScanFill;
// A boundary inside a block is looked for in steps of this many bytes.
constexpr std::size_t kStep = 4096;

// A line begins at `offset` when it is the input's start or follows a CR, or a CR LF; `before`
// gives the bytes in front of it.
template <typename ByteBefore>
bool BeginsLine(std::int64_t offset, ByteBefore before) {
  if (offset == 0) return true;
  std::uint8_t last = before(offset - 1);
  if (last == kCarriageReturn) return true;
  return last == kLineFeed && offset >= 2 && before(offset - 2) == kCarriageReturn;
}

}  // namespace

// One fixed read buffer: a block of the input with the two bytes before it and the one after it,
// which decide whether a Ctrl-Z at the block's start begins a line and whether a CR at its end
// takes an LF with it.
class FastLineEngine::Block {
 public:
  explicit Block(std::size_t capacity)
      : storage_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity + kBefore + kAfter)) {}

  // False when the read failed (or the input ended early: it changed while we read it).
  bool Load(ByteFile& input, std::int64_t size, std::int64_t start, std::size_t length,
            int& error) {
    std::int64_t from = std::max<std::int64_t>(0, start - static_cast<std::int64_t>(kBefore));
    std::int64_t to = std::min<std::int64_t>(
        size, start + static_cast<std::int64_t>(length) + static_cast<std::int64_t>(kAfter));
    auto wanted = static_cast<std::size_t>(to - from);
    IoResult<std::size_t> result = input.ReadAt(
        from, storage_.get() + kBefore - static_cast<std::size_t>(start - from), wanted);
    start_ = start;
    error = result.Error != 0 ? result.Error : (result.Value != wanted ? dos::kHardwareFailure : 0);
    loaded_from_ = from;
    loaded_to_ = error == 0 ? to : from;
    return error == 0;
  }

  bool Holds(std::int64_t offset) const { return offset >= loaded_from_ && offset < loaded_to_; }

  const std::uint8_t* data() const { return storage_.get() + kBefore; }
  // The byte at an offset of the input, from two before the block's start to one after its end.
  std::uint8_t At(std::int64_t offset) const {
    return storage_[static_cast<std::size_t>(offset - start_ + static_cast<std::int64_t>(kBefore))];
  }

 private:
  static constexpr std::size_t kBefore = 2;
  static constexpr std::size_t kAfter = 1;
  std::unique_ptr<std::uint8_t[]> storage_;
  std::int64_t start_ = 0;
  std::int64_t loaded_from_ = 0;
  std::int64_t loaded_to_ = 0;
};

struct FastLineEngine::Shared {
  std::atomic<std::size_t> NextSegment{0};
  // The earliest stopping point found so far: segments and blocks beyond it need no reading.
  std::atomic<std::int64_t> EarliestStop{std::numeric_limits<std::int64_t>::max()};
  // A read failed or a thread ended by an exception: the others stop too.
  std::atomic<bool> Abandon{false};
};

FastLineEngine::FastLineEngine(Platform& platform, ByteFile& input, const FastLineOptions& options)
    : platform_(platform),
      input_(input),
      block_size_(std::max(kFill, options.BlockSize / kFill * kFill)),
      max_threads_(std::clamp(options.MaxThreads, 1u, kMaxThreads)),
      bytes_per_thread_(std::max<std::int64_t>(1, options.BytesPerThread)),
      kernels_(&ChooseScanKernels(options.Kernel)) {}

FastLineEngine::~FastLineEngine() = default;

void FastLineEngine::ScanSegment(Segment& segment, Block& block, Shared& shared,
                                 bool main_thread) const {
  std::uint64_t crs = 0;
  for (std::int64_t at = segment.Start; at < segment.End;
       at += static_cast<std::int64_t>(block_size_)) {
    if (main_thread) platform_.CheckInterrupt();
    if (shared.Abandon.load(std::memory_order_relaxed)) return;
    // Past a stopping point nothing counts; this segment's figures will not be used.
    if (at > shared.EarliestStop.load(std::memory_order_relaxed)) return;
    auto length = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(block_size_), segment.End - at));
    if (!block.Load(input_, size_, at, length, segment.Error)) {
      shared.Abandon.store(true);
      return;
    }
    const std::uint8_t* data = block.data();
    std::size_t offset = 0;
    while (offset < length) {
      CrScan scan = kernels_->Scan(data + offset, length - offset);
      crs += scan.Crs;
      offset += scan.Clean;
      if (offset >= length) break;
      // This fill holds a Ctrl-Z: does reading stop in it?
      std::size_t fill_length = std::min(kFill, length - offset);
      const std::uint8_t* fill = data + offset;
      std::int64_t fill_start = at + static_cast<std::int64_t>(offset);
      std::int64_t stop = -1;
      if (fill[0] == kCtrlZ && std::memchr(fill, kCarriageReturn, fill_length) == nullptr) {
        stop = fill_start;  // a line running into this fill ends here, or one begins here
      } else {
        for (std::size_t i = 0; i < fill_length && stop < 0; ++i) {
          std::int64_t here = fill_start + static_cast<std::int64_t>(i);
          if (fill[i] == kCtrlZ && BeginsLine(here, [&](std::int64_t q) { return block.At(q); })) {
            stop = here;
          }
        }
      }
      if (stop >= 0) {
        crs += CountCrsScalar(fill, static_cast<std::size_t>(stop - fill_start));
        segment.Stopped = true;
        segment.Stop = stop;
        segment.Crs = crs;
        segment.Scanned = true;
        std::int64_t seen = shared.EarliestStop.load();
        while (stop < seen && !shared.EarliestStop.compare_exchange_weak(seen, stop)) {
        }
        return;
      }
      crs += CountCrsScalar(fill, fill_length);
      offset += fill_length;
    }
  }
  segment.Crs = crs;
  segment.Scanned = true;
}

void FastLineEngine::RunScan(unsigned threads) {
  Shared shared;
  std::array<std::unique_ptr<Block>, kMaxThreads> blocks;
  std::array<std::exception_ptr, kMaxThreads> failures;
  std::array<std::thread, kMaxThreads> pool;
  auto work = [&](unsigned index, Block& block) {
    for (;;) {
      if (shared.Abandon.load()) return;
      std::size_t next = shared.NextSegment.fetch_add(1);
      if (next >= segment_count_) return;
      Segment& segment = segments_[next];
      if (segment.Start > shared.EarliestStop.load()) continue;
      ScanSegment(segment, block, shared, index == 0);
    }
  };
  unsigned started = 1;
  auto join = [&] {
    for (unsigned i = 1; i < started; ++i) pool[i].join();
  };
  for (; started < threads; ++started) {
    try {
      blocks[started] = std::make_unique<Block>(block_size_);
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
  const auto block = static_cast<std::int64_t>(block_size_);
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
  auto threads = static_cast<unsigned>(std::clamp<std::int64_t>(
      size_ / bytes_per_thread_, 1,
      std::min<std::int64_t>(max_threads_, static_cast<std::int64_t>(segment_count_))));
  if (!main_block_) main_block_ = std::make_unique<Block>(block_size_);
  if (segment_count_ > 0) RunScan(std::max(1u, threads));

  crs_ = 0;
  stop_ = size_;
  counted_segments_ = segment_count_;
  for (std::size_t i = 0; i < segment_count_; ++i) {
    const Segment& segment = segments_[i];
    if (segment.Error != 0 || !segment.Scanned) return std::nullopt;
    crs_ += segment.Crs;
    if (segment.Stopped) {
      stop_ = segment.Stop;
      counted_segments_ = i + 1;
      break;
    }
  }
  open_line_ = false;
  if (stop_ > 0) {
    auto last = ByteAt(stop_ - 1);
    auto before_last = stop_ >= 2 ? ByteAt(stop_ - 2) : std::optional<std::uint8_t>(0);
    if (!last || !before_last) return std::nullopt;
    open_line_ =
        !BeginsLine(stop_, [&](std::int64_t q) { return q == stop_ - 1 ? *last : *before_last; });
  }
  counted_ = true;
  return LineTotals{static_cast<std::int64_t>(crs_) + (open_line_ ? 1 : 0), stop_, size_};
}

std::optional<LineBoundary> FastLineEngine::FindBoundary(const LineThresholds& thresholds) {
  if (!counted_) return std::nullopt;
  const std::int64_t total = static_cast<std::int64_t>(crs_) + (open_line_ ? 1 : 0);
  // Pass 2 stops before its first line when a threshold is 0 or less, and otherwise after the
  // first line at which one is reached, or at the end.
  if (thresholds.LineThreshold <= 0 || thresholds.ByteThreshold <= 0) return LineBoundary{0, 0};
  std::int64_t lines = std::min(thresholds.LineThreshold, total);
  std::int64_t cr_of_line = -1;  // the CR that ends line `lines`, when known
  const std::int64_t bytes = thresholds.ByteThreshold;
  if (bytes <= stop_) {
    // The first line whose end is at least `bytes`: a CR LF ending right at it, or else the
    // first CR at or after bytes - 1.
    std::int64_t cr = -1;
    if (bytes >= 2) {
      auto first = ByteAt(bytes - 2);
      if (!first) return std::nullopt;
      if (*first == kCarriageReturn && bytes - 1 < size_) {
        auto second = ByteAt(bytes - 1);
        if (!second) return std::nullopt;
        if (*second == kLineFeed) cr = bytes - 2;
      }
    }
    if (cr < 0) {
      auto found = FirstCr(bytes - 1, stop_);
      if (!found) return std::nullopt;
      cr = *found;
    }
    if (cr >= 0) {
      auto number = NumberOfCr(cr);
      if (!number) return std::nullopt;
      if (static_cast<std::int64_t>(*number) < lines) {
        lines = static_cast<std::int64_t>(*number);
        cr_of_line = cr;
      }
    }
  }
  if (lines >= total) return LineBoundary{total, stop_};
  if (cr_of_line < 0) {
    auto found = CrNumbered(static_cast<std::uint64_t>(lines));
    if (!found) return std::nullopt;
    cr_of_line = *found;
  }
  auto end = LineEndAfter(cr_of_line);
  if (!end) return std::nullopt;
  return LineBoundary{lines, *end};
}

std::int64_t FastLineEngine::CountedEnd(const Segment& segment) {
  return segment.Stopped ? segment.Stop : segment.End;
}

bool FastLineEngine::LoadMain(std::int64_t start, std::size_t length) {
  platform_.CheckInterrupt();
  int error = 0;
  return main_block_->Load(input_, size_, start, length, error);
}

std::optional<std::uint8_t> FastLineEngine::ByteAt(std::int64_t offset) {
  // Mostly a byte next to the block just read: no second read of it.
  if (main_block_->Holds(offset)) return main_block_->At(offset);
  std::uint8_t byte = 0;
  IoResult<std::size_t> result = input_.ReadAt(offset, &byte, 1);
  if (!result.Ok() || result.Value != 1) return std::nullopt;
  return byte;
}

std::optional<std::uint64_t> FastLineEngine::CountCrs(std::int64_t from, std::int64_t to) {
  std::uint64_t crs = 0;
  for (std::int64_t at = from; at < to; at += static_cast<std::int64_t>(block_size_)) {
    auto length = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(block_size_), to - at));
    if (!LoadMain(at, length)) return std::nullopt;
    crs += kernels_->Count(main_block_->data(), length);
  }
  return crs;
}

std::optional<std::int64_t> FastLineEngine::FirstCr(std::int64_t from, std::int64_t to) {
  for (std::int64_t at = std::max<std::int64_t>(0, from); at < to;
       at += static_cast<std::int64_t>(block_size_)) {
    auto length = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(block_size_), to - at));
    if (!LoadMain(at, length)) return std::nullopt;
    const void* hit = std::memchr(main_block_->data(), kCarriageReturn, length);
    if (hit != nullptr) {
      return at + (static_cast<const std::uint8_t*>(hit) - main_block_->data());
    }
  }
  return -1;
}

std::optional<std::int64_t> FastLineEngine::NthCrForward(std::int64_t from, std::int64_t to,
                                                         std::uint64_t n) {
  for (std::int64_t at = from; at < to; at += static_cast<std::int64_t>(block_size_)) {
    auto length = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(block_size_), to - at));
    if (!LoadMain(at, length)) return std::nullopt;
    const std::uint8_t* data = main_block_->data();
    std::uint64_t here = kernels_->Count(data, length);
    if (here < n) {
      n -= here;
      continue;
    }
    for (std::size_t step = 0; step < length; step += kStep) {
      std::size_t step_length = std::min(kStep, length - step);
      std::uint64_t in_step = kernels_->Count(data + step, step_length);
      if (in_step < n) {
        n -= in_step;
        continue;
      }
      for (std::size_t i = step;; ++i) {
        if (data[i] == kCarriageReturn && --n == 0) return at + static_cast<std::int64_t>(i);
      }
    }
  }
  return std::nullopt;  // fewer CRs than the segment's count said: the input changed
}

std::optional<std::int64_t> FastLineEngine::NthCrBackward(std::int64_t from, std::int64_t to,
                                                          std::uint64_t n) {
  for (std::int64_t end = to; end > from;) {
    std::int64_t at = std::max(from, end - static_cast<std::int64_t>(block_size_));
    auto length = static_cast<std::size_t>(end - at);
    end = at;
    if (!LoadMain(at, length)) return std::nullopt;
    const std::uint8_t* data = main_block_->data();
    std::uint64_t here = kernels_->Count(data, length);
    if (here < n) {
      n -= here;
      continue;
    }
    for (std::size_t step_end = length; step_end > 0;) {
      std::size_t step = step_end > kStep ? step_end - kStep : 0;
      std::uint64_t in_step = kernels_->Count(data + step, step_end - step);
      if (in_step < n) {
        n -= in_step;
        step_end = step;
        continue;
      }
      for (std::size_t i = step_end; i-- > step;) {
        if (data[i] == kCarriageReturn && --n == 0) return at + static_cast<std::int64_t>(i);
      }
    }
  }
  return std::nullopt;
}

std::optional<std::int64_t> FastLineEngine::CrNumbered(std::uint64_t k) {
  std::uint64_t before = 0;
  for (std::size_t i = 0; i < counted_segments_; ++i) {
    const Segment& segment = segments_[i];
    if (k > before + segment.Crs) {
      before += segment.Crs;
      continue;
    }
    // Read from the nearer end of the segment, judged by the counts.
    std::uint64_t from_start = k - before;
    std::uint64_t from_end = segment.Crs - from_start + 1;
    return from_start <= from_end ? NthCrForward(segment.Start, CountedEnd(segment), from_start)
                                  : NthCrBackward(segment.Start, CountedEnd(segment), from_end);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> FastLineEngine::NumberOfCr(std::int64_t cr) {
  std::uint64_t before = 0;
  for (std::size_t i = 0; i < counted_segments_; ++i) {
    const Segment& segment = segments_[i];
    std::int64_t end = CountedEnd(segment);
    if (cr >= end) {
      before += segment.Crs;
      continue;
    }
    if (cr + 1 - segment.Start <= end - cr - 1) {
      auto up_to = CountCrs(segment.Start, cr + 1);
      if (!up_to) return std::nullopt;
      return before + *up_to;
    }
    auto after = CountCrs(cr + 1, end);
    if (!after) return std::nullopt;
    return before + segment.Crs - *after;
  }
  return std::nullopt;
}

std::optional<std::int64_t> FastLineEngine::LineEndAfter(std::int64_t cr) {
  if (cr + 1 >= size_) return cr + 1;
  auto next = ByteAt(cr + 1);
  if (!next) return std::nullopt;
  return cr + 1 + (*next == kLineFeed ? 1 : 0);
}

}  // namespace velna
