// The kept part of a stream in chunks, in memory and spilled (see chunk_ring.h).
#include "lines/chunk_ring.h"

#include <algorithm>
#include <cstring>

#include "lines/line_ends.h"
#include "platform/dos_errors.h"

namespace velna {
namespace {

// A chunk begins on a fill boundary of the text stream.
constexpr std::size_t kFill = kScanFill;

}  // namespace

// The window seen as the input file it came from.
class ChunkRing::InputView final : public ByteFile {
 public:
  explicit InputView(ChunkRing& ring) : ring_(ring) {}

  IoResult<std::size_t> Read(void* data, std::size_t count) override {
    // At or past the window's end a read gives 0 bytes and no error, as at the end of a file. A
    // position before Front() is left to ReadAt, which fails it.
    if (count == 0 || position_ >= ring_.End()) return {0};
    IoResult<std::size_t> got = ring_.ReadAt(position_, data, count);
    position_ += static_cast<std::int64_t>(got.Value);
    return got;
  }
  IoResult<std::size_t> Write(const void*, std::size_t) override {
    return {0, {dos::kAccessDenied}};
  }
  IoStatus Flush() override { return {}; }
  // Any offset is accepted here; whether its bytes are still kept shows only at the next Read.
  IoStatus Seek(std::int64_t offset) override {
    position_ = offset;
    return {};
  }
  IoResult<std::int64_t> Size() override { return {ring_.StreamEnd()}; }
  std::int64_t Position() const override { return position_; }
  IoStatus Truncate(std::int64_t) override { return {{dos::kAccessDenied}}; }
  IoStatus Close() override { return {}; }
  bool IsRegular() const override { return true; }

 private:
  ChunkRing& ring_;
  std::int64_t position_ = 0;
};

// The chunk size is rounded down to whole fills, but never below one: a request of 2.5 fills gives
// 2, half a fill gives 1. memory_ is sized from memory_chunks_, so that member must be declared
// before it.
ChunkRing::ChunkRing(const ChunkRingOptions& options, SpillOpener open_spill)
    : chunk_size_(std::max(kFill, options.ChunkSize / kFill * kFill)),
      memory_chunks_(std::max<std::size_t>(1, options.MemoryChunks)),
      open_spill_(std::move(open_spill)),
      memory_(memory_chunks_) {
  // Pushed from the highest index down, so slot 0 is taken first; Slot allocates on first use, so
  // a short stream costs few buffers.
  for (std::size_t i = memory_chunks_; i-- > 0;) free_memory_.push_back(static_cast<int>(i));
}

ChunkRing::~ChunkRing() = default;

std::uint8_t* ChunkRing::Slot(int index) {
  auto& buffer = memory_[static_cast<std::size_t>(index)];
  // Left uninitialised: a page costs only once the stream is read into it.
  if (!buffer) buffer = std::make_unique_for_overwrite<std::uint8_t[]>(chunk_size_);
  return buffer.get();
}

// Gives a free slot, or empties one by spilling its chunk; -1 with `error` set when neither works.
int ChunkRing::TakeMemorySlot(IoError& error) {
  if (!free_memory_.empty()) {
    int slot = free_memory_.back();
    free_memory_.pop_back();
    return slot;
  }
  // The oldest chunk in memory moves to the file.
  auto oldest = std::find_if(chunks_.begin(), chunks_.end(),
                             [](const Chunk& chunk) { return chunk.Memory >= 0; });
  if (oldest == chunks_.end()) {
    error = {dos::kHeapOverflow};
    return -1;
  }
  if (!spill_) {
    IoResult<std::unique_ptr<ByteFile>> opened = open_spill_();
    if (!opened.Ok()) {
      error = opened.Error;
      return -1;
    }
    spill_ = std::move(opened.Value);
  }
  // Places left by dropped chunks are reused before the file grows.
  std::int64_t file_slot = file_slots_;
  if (!free_file_.empty()) {
    file_slot = free_file_.back();
    free_file_.pop_back();
  } else {
    ++file_slots_;
  }
  const std::uint8_t* bytes = Slot(oldest->Memory);
  error = spill_->Seek(file_slot * static_cast<std::int64_t>(chunk_size_)).Error;
  if (!error.Failed()) error = spill_->Write(bytes, oldest->Length).Error;
  // Read back at once by ReadAt, which sees only what reached the file.
  if (!error.Failed()) error = spill_->Flush().Error;
  if (error.Failed()) return -1;
  // Only now, with the bytes written and flushed, does the chunk give up its memory; after a
  // failure above it is still readable there.
  int slot = oldest->Memory;
  oldest->Memory = -1;
  oldest->File = file_slot;
  return slot;
}

// Until Keep takes the slot, repeated calls give the same buffer.
IoResult<std::uint8_t*> ChunkRing::Next() {
  IoError error;
  if (incoming_ < 0) incoming_ = TakeMemorySlot(error);
  if (incoming_ < 0) return {nullptr, error};
  return {Slot(incoming_)};
}

// Needs a successful Next before it. The number comes from the stream end before this chunk is
// added: with chunks of 65536 bytes and a stream end of 131072 it is 2. Only the last chunk may
// therefore be short.
void ChunkRing::Keep(std::size_t length) {
  Chunk chunk;
  chunk.Number = stream_end_ / static_cast<std::int64_t>(chunk_size_);
  chunk.Length = length;
  chunk.Memory = incoming_;
  incoming_ = -1;
  chunks_.push_back(chunk);
  stream_end_ += static_cast<std::int64_t>(length);
}

void ChunkRing::Pass(std::size_t length) {
  // The slot stays with Next for the chunk after this one.
  if (chunks_.empty()) window_end_ = stream_end_;
  stream_end_ += static_cast<std::int64_t>(length);
}

void ChunkRing::DropFront() {
  // A reference into the deque, so all that is needed from the chunk is read before pop_front.
  const Chunk& chunk = chunks_.front();
  if (chunk.Memory >= 0) free_memory_.push_back(chunk.Memory);
  if (chunk.File >= 0) free_file_.push_back(chunk.File);
  if (spare_holds_ == chunk.Number) spare_holds_ = -1;
  if (chunks_.size() == 1) window_end_ = ChunkStart(0) + static_cast<std::int64_t>(chunk.Length);
  chunks_.pop_front();
}

std::int64_t ChunkRing::ChunkStart(std::size_t index) const {
  return chunks_[index].Number * static_cast<std::int64_t>(chunk_size_);
}

std::int64_t ChunkRing::Front() const {
  return chunks_.empty() ? window_end_ : ChunkStart(0);
}

std::int64_t ChunkRing::End() const {
  if (chunks_.empty()) return window_end_;
  return ChunkStart(chunks_.size() - 1) + static_cast<std::int64_t>(chunks_.back().Length);
}

// A spilled chunk is read into the one spare buffer, so its pointer holds only until another
// spilled chunk is asked for.
IoResult<const std::uint8_t*> ChunkRing::ChunkData(std::size_t index) {
  const Chunk& chunk = chunks_[index];
  if (chunk.Memory >= 0) return {Slot(chunk.Memory)};
  if (!spare_) spare_ = std::make_unique_for_overwrite<std::uint8_t[]>(chunk_size_);
  if (spare_holds_ != chunk.Number) {
    // Cleared before the read, so a failed or short one cannot leave half-overwritten bytes
    // passing for the earlier chunk.
    spare_holds_ = -1;
    IoResult<std::size_t> got = spill_->ReadAt(chunk.File * static_cast<std::int64_t>(chunk_size_),
                                               spare_.get(), chunk.Length);
    if (!got.Ok()) return {nullptr, got.Error};
    if (got.Value != chunk.Length) return {nullptr, {dos::kHardwareFailure}};
    spare_holds_ = chunk.Number;
  }
  return {spare_.get()};
}

IoResult<std::size_t> ChunkRing::ReadAt(std::int64_t offset, void* data, std::size_t count) {
  if (offset < Front()) return {0, {dos::kHardwareFailure}};
  auto* out = static_cast<std::uint8_t*>(data);
  std::size_t done = 0;
  const auto size = static_cast<std::int64_t>(chunk_size_);
  while (done < count && offset < End()) {
    // Works only while kept chunks have consecutive numbers. With 65536-byte chunks and a front
    // number of 2, offset 200000 is in chunk 3, so index 1, at byte 3392 within it.
    auto index = static_cast<std::size_t>(offset / size - chunks_.front().Number);
    IoResult<const std::uint8_t*> bytes = ChunkData(index);
    // The bytes copied so far are still counted, so InputView moves past them.
    if (!bytes.Ok()) return {done, bytes.Error};
    auto within = static_cast<std::size_t>(offset - ChunkStart(index));
    std::size_t take = std::min(count - done, chunks_[index].Length - within);
    std::memcpy(out + done, bytes.Value + within, take);
    done += take;
    offset += static_cast<std::int64_t>(take);
  }
  return {done};
}

// The most places ever in use at once, not the current number: dropping chunks does not lower it.
std::int64_t ChunkRing::SpillBytes() const {
  return file_slots_ * static_cast<std::int64_t>(chunk_size_);
}

// The view refers to this ring, which must outlive it, and starts at offset 0; once the front has
// moved on, seek before reading.
std::unique_ptr<ByteFile> ChunkRing::AsInput() {
  return std::make_unique<InputView>(*this);
}

}  // namespace velna
