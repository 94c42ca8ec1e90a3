// ChunkRing: the part of a stream that a cut keeps while the stream flows past, as a window of
// fixed-size chunks held in memory up to a fixed number of them and spilled to a temporary file
// beyond it.
//
// Chunk q of the stream covers the offsets [q * ChunkSize, (q + 1) * ChunkSize); every chunk but
// the stream's last is full. The window is a run of consecutive chunks: new ones join at its back
// (Keep), old ones leave from its front (DropFront), and once one has been passed by (Pass) no
// later chunk joins. The newest chunks stay in memory; when a new chunk needs room and every
// memory slot is taken, the oldest chunk in memory moves to a slot of the temporary file, which
// is created at that first need. Slots of dropped chunks are used again, so the file never holds
// more than the window less what memory holds: the temporary space follows what is kept, not
// what flowed past.
//
// Memory: MemoryChunks buffers for the window, each allocated at its first use, and one more for
// reading a spilled chunk back; the index holds one small record per chunk of the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/byte_file.h"

namespace velna {

struct ChunkRingOptions {
  // Bytes per chunk; rounded down to a multiple of 128 (at least 128), so that every chunk begins
  // on a fill boundary of the text stream.
  std::size_t ChunkSize = 1 << 20;
  // Chunks held in memory; at least 1.
  std::size_t MemoryChunks = 8;
};

class ChunkRing {
 public:
  // Gives the temporary file at its first need, or the failure to create it.
  using SpillOpener = std::function<IoResult<std::unique_ptr<ByteFile>>()>;

  ChunkRing(const ChunkRingOptions& options, SpillOpener open_spill);
  ~ChunkRing();
  ChunkRing(const ChunkRing&) = delete;
  ChunkRing& operator=(const ChunkRing&) = delete;

  std::size_t ChunkSize() const { return chunk_size_; }

  // Room for the next chunk of the stream, which begins at StreamEnd(): ChunkSize bytes. To make
  // room it may first spill the oldest chunk in memory; its failure is a failure of the spill
  // file (creating or writing it), and no room is given then.
  IoResult<std::uint8_t*> Next();
  // The chunk that Next gave room for holds `length` bytes (ChunkSize, or less for the stream's
  // last): it joins the window...
  void Keep(std::size_t length);
  // ...or it flows past, and the window stays as it is for good.
  void Pass(std::size_t length);
  // The front chunk leaves the window.
  void DropFront();

  // Offsets of the window: its first byte, and the byte after its last.
  std::int64_t Front() const;
  std::int64_t End() const;
  // The offset after the last byte that flowed in.
  std::int64_t StreamEnd() const { return stream_end_; }

  // The window's chunks, the front one first.
  std::size_t Chunks() const { return chunks_.size(); }
  std::int64_t ChunkStart(std::size_t index) const;
  std::size_t ChunkLength(std::size_t index) const { return chunks_[index].Length; }
  // The bytes of a chunk of the window; a spilled one is read back into the spare buffer, which
  // holds it until the next call that reads another spilled chunk.
  IoResult<const std::uint8_t*> ChunkData(std::size_t index);
  // Up to `count` bytes at `offset`, which lies in the window; short only at the window's end.
  IoResult<std::size_t> ReadAt(std::int64_t offset, void* data, std::size_t count);

  // The temporary file's size: the most it ever held.
  std::int64_t SpillBytes() const;

  // The window as a regular, read-only byte file of the whole stream: Size gives the stream's
  // length, reads are served from the window (a read outside it fails), and Close leaves the
  // window alone. For the range copier.
  std::unique_ptr<ByteFile> AsInput();

 private:
  struct Chunk {
    std::int64_t Number = 0;  // its place in the stream
    std::size_t Length = 0;
    int Memory = -1;         // its memory slot, or -1 when it lies in the file
    std::int64_t File = -1;  // its file slot while spilled
  };
  class InputView;

  // A memory slot for the incoming chunk; may spill. -1 on failure, with `error` set.
  int TakeMemorySlot(IoError& error);
  std::uint8_t* Slot(int index);

  std::size_t chunk_size_;
  std::size_t memory_chunks_;
  SpillOpener open_spill_;
  std::unique_ptr<ByteFile> spill_;
  std::vector<std::unique_ptr<std::uint8_t[]>> memory_;
  std::vector<int> free_memory_;
  std::vector<std::int64_t> free_file_;
  std::int64_t file_slots_ = 0;
  std::deque<Chunk> chunks_;
  int incoming_ = -1;  // the memory slot that Next gave out
  std::int64_t stream_end_ = 0;
  std::int64_t window_end_ = 0;  // End() once the window is empty
  std::unique_ptr<std::uint8_t[]> spare_;
  std::int64_t spare_holds_ = -1;  // the chunk number the spare buffer holds
};

}  // namespace velna
