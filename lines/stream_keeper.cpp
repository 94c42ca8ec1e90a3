// The one-reading cut of a stream (see stream_keeper.h).
#include "lines/stream_keeper.h"

#include <algorithm>
#include <cstring>

#include "lines/line_ends.h"

namespace velna {

StreamKeeper::StreamKeeper(Platform& platform, const StreamKeepRule& rule,
                           const StreamKeeperOptions& options)
    : platform_(platform),
      rule_(rule),
      kernels_(&ChooseScanKernels(options.Kernel)),
      ring_(options.Ring, [&platform] { return platform.CreateTemporary(); }),
      kept_(ring_.AsInput()) {
  // The run's "no limit" is a count no input reaches: a tail or a line count is then never cut,
  // and a head of bytes is all of it.
  const bool unbounded = rule_.Count >= kAboveEveryInput;
  keeps_nothing_ = unbounded && (!rule_.Head || CountsLines());
  if (unbounded && !keeps_nothing_) rule_.Count = kAboveEveryInput;
}

StreamKeeper::~StreamKeeper() = default;

std::uint64_t StreamKeeper::ScanChunk(const std::uint8_t* data, std::size_t length,
                                      std::int64_t at) {
  auto before = [&](std::int64_t q) -> std::uint8_t {
    if (q >= at) return data[q - at];
    return q == at - 1 ? last_ : second_last_;
  };
  // The byte in front of `q`, as the kernels take it.
  auto in_front = [&](std::int64_t q) -> std::uint8_t {
    return q == 0 ? kNoByteBefore : before(q - 1);
  };
  const StopScan scan = ScanToStop(*kernels_, data, length, at, in_front);
  if (scan.Stopped) {
    stopped_ = true;
    stop_ = scan.Stop;
    open_line_ = !BeginsLine(stop_, in_front(stop_));
  }
  return scan.Ends;
}

void StreamKeeper::DropFront() {
  dropped_ends_ += chunk_ends_.front();
  window_ends_ -= chunk_ends_.front();
  chunk_ends_.pop_front();
  chunk_before_.pop_front();
  ring_.DropFront();
}

void StreamKeeper::Place(const std::uint8_t* data, std::size_t length, std::int64_t at,
                         std::uint64_t ends) {
  if (keeps_nothing_ || head_complete_) {
    ring_.Pass(length);
    return;
  }
  ring_.Keep(length);
  chunk_ends_.push_back(ends);
  chunk_before_.push_back(at == 0 ? kNoByteBefore : last_);
  window_ends_ += ends;
  const auto n = static_cast<std::uint64_t>(std::max<std::int64_t>(0, rule_.Count));
  const std::int64_t end = at + static_cast<std::int64_t>(length);
  if (rule_.Head) {
    switch (rule_.By) {
      case StreamKeepRule::Measure::kLines:
        // Line n ended in an earlier chunk: this one holds the LF that may follow its CR.
        head_complete_ = window_ends_ - ends >= n || stopped_;
        break;
      case StreamKeepRule::Measure::kLineBytes: {
        // The first line that ends at n or later ends by the first line end at n - 1 or later,
        // or earlier, by a CR LF whose LF is byte n - 1.
        bool earlier = far_end_seen_;
        const std::int64_t from = std::max(at, rule_.Count - 1);
        const std::int64_t to = stopped_ ? std::min(end, stop_) : end;
        if (!far_end_seen_ && from < to) {
          const std::uint8_t in_front =
              from == 0 ? kNoByteBefore : (from > at ? data[from - 1 - at] : last_);
          far_end_seen_ = kernels_->Count(data + (from - at), static_cast<std::size_t>(to - from),
                                          in_front) > 0;
        }
        head_complete_ = earlier || stopped_;
        break;
      }
      case StreamKeepRule::Measure::kBytes:
        head_complete_ = end >= rule_.Count;
        break;
    }
    return;
  }
  // A tail: the front chunk goes once the chunks behind it hold all the rule needs.
  while (ring_.Chunks() > 1) {
    const std::int64_t front_end =
        ring_.ChunkStart(0) + static_cast<std::int64_t>(ring_.ChunkLength(0));
    bool droppable = false;
    switch (rule_.By) {
      case StreamKeepRule::Measure::kLines:
        droppable = window_ends_ - chunk_ends_.front() >= n + 1;
        break;
      case StreamKeepRule::Measure::kLineBytes:
        // CountedBytes is the stopping point, or the end if reading stops there.
        droppable = (stopped_ ? stop_ : end) - front_end >= rule_.Count + 2;
        break;
      case StreamKeepRule::Measure::kBytes:
        droppable = end - front_end >= rule_.Count;
        break;
    }
    if (!droppable) break;
    DropFront();
  }
}

IoStatus StreamKeeper::ReadAll(ByteFile& stream) {
  const std::size_t chunk = ring_.ChunkSize();
  for (;;) {
    IoResult<std::uint8_t*> room = ring_.Next();
    if (!room.Ok()) {
      IoError error = room.Error;
      if (error.Step == IoStep::kAsked) error.Step = IoStep::kCopyWrite;
      return {error};
    }
    platform_.CheckInterrupt();
    IoResult<std::size_t> got = stream.Read(room.Value, chunk);
    if (!got.Ok()) {
      IoError error = got.Error;
      error.Step = IoStep::kCopyRead;
      return {error};
    }
    if (got.Value == 0) break;
    const std::int64_t at = ring_.StreamEnd();
    const std::uint8_t* data = room.Value;
    std::uint64_t ends = 0;
    if (CountsLines() && !stopped_) ends = ScanChunk(data, got.Value, at);
    ends_ += ends;
    Place(data, got.Value, at, ends);
    second_last_ = got.Value >= 2 ? data[got.Value - 2] : last_;
    last_ = data[got.Value - 1];
  }
  if (!stopped_) {
    stop_ = ring_.StreamEnd();
    open_line_ = !BeginsLine(stop_, last_);
  }
  return {};
}

LineTotals StreamKeeper::Totals() const {
  return LineTotals{static_cast<std::int64_t>(ends_) + (open_line_ ? 1 : 0), stop_, Size()};
}

IoResult<std::int64_t> StreamKeeper::LineEndAfter(std::int64_t end, std::uint8_t byte) {
  if (byte != kCarriageReturn || end + 1 >= Size()) return {end + 1};
  std::uint8_t next = 0;
  IoResult<std::size_t> got = ring_.ReadAt(end + 1, &next, 1);
  if (!got.Ok()) return {0, got.Error};
  return {end + 1 + (got.Value == 1 && next == kLineFeed ? 1 : 0)};
}

IoResult<LineBoundary> StreamKeeper::FindBoundary(const LineThresholds& thresholds) {
  const std::int64_t lines = thresholds.LineThreshold;
  const std::int64_t bytes = thresholds.ByteThreshold;
  // Pass 2 stops before its first line when a threshold is 0 or less.
  if (lines <= 0 || bytes <= 0) return {LineBoundary{0, 0}};
  const std::int64_t total = static_cast<std::int64_t>(ends_) + (open_line_ ? 1 : 0);
  auto running = static_cast<std::int64_t>(dropped_ends_);
  for (std::size_t i = 0; i < ring_.Chunks(); ++i) {
    const auto ends = static_cast<std::int64_t>(chunk_ends_[i]);
    if (ends == 0) continue;
    const std::int64_t start = ring_.ChunkStart(i);
    const std::int64_t limit =
        std::min(start + static_cast<std::int64_t>(ring_.ChunkLength(i)), stop_);
    // Only a chunk that holds line `lines` or reaches the byte threshold can hold the boundary.
    if (running + ends < lines && limit <= bytes - 2) {
      running += ends;
      continue;
    }
    IoResult<const std::uint8_t*> data = ring_.ChunkData(i);
    if (!data.Ok()) return {{}, data.Error};
    for (std::int64_t at = start; at < limit; ++at) {
      const std::uint8_t byte = data.Value[at - start];
      const std::uint8_t in_front = at == start ? chunk_before_[i] : data.Value[at - start - 1];
      if (!EndsLine(byte, in_front)) continue;
      ++running;
      IoResult<std::int64_t> after = LineEndAfter(at, byte);
      if (!after.Ok()) return {{}, after.Error};
      if (running >= lines || after.Value >= bytes) return {LineBoundary{running, after.Value}};
      // The byte after a line end may have been read back into the spare buffer in place of
      // this chunk's bytes.
      data = ring_.ChunkData(i);
      if (!data.Ok()) return {{}, data.Error};
    }
  }
  return {LineBoundary{total, stop_}};
}

}  // namespace velna
