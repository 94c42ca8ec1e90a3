// A byte file of the host's, as far as it does not depend on the host: the position, a
// read-ahead that serves the program's small reads (128-byte fills, 8193-byte blocks) from a few
// large ones, and a write-behind that collects its small writes into large ones. A host's file
// (POSIX descriptor, Windows handle) derives from it and gives only its handle's calls: a read
// and a write at an offset (or wherever a flowing handle stands), a seek, a cut and a close,
// besides the size and what else ByteFile asks that buffering does not touch.
//
// A file read at its own position reads ahead; one read as it flows (a pipe, a terminal, a
// standard input) does not, since bytes taken ahead of a flow could not be given back. Writes go
// behind in both, and Flush passes them on: the operations that move or end the file (Seek,
// Truncate, Close) flush first, as the run-time does, and a failure of that flush is theirs
// when they do not fail themselves.
//
// A write that fails stops every later write of the file without reaching it: those give a full
// disk by number, as the run-time has it, with the first failure's system reason. A temporary
// copy of the platform's own weighs every write that makes it larger against the room its file
// system must keep (KeepRoom); a write refused there fails the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/byte_file.h"

namespace velna {

class BufferedByteFile : public ByteFile {
 public:
  // Owned: the file closes the handle. Borrowed: the handle belongs to someone else (a standard
  // handle belongs to whoever started us) and stays open.
  enum class Ownership { kOwned, kBorrowed };
  // Where the file's reads come from: at its own position, which only it moves, or wherever its
  // handle stands.
  enum class Reads { kAtOwnPosition, kAsTheyFlow };

  static constexpr std::size_t kReadAheadSize = 1 << 20;
  static constexpr std::size_t kFirstReadAhead = 64 << 10;
  static constexpr std::size_t kWriteBehindSize = 1 << 20;

  BufferedByteFile(Ownership ownership, Reads reads, bool regular)
      : ownership_(ownership), reads_(reads), regular_(regular) {}

  IoResult<std::size_t> Read(void* data, std::size_t count) override;
  IoResult<std::size_t> Write(const void* data, std::size_t count) override;
  IoStatus Flush() override;
  IoStatus Seek(std::int64_t offset) override;
  std::int64_t Position() const override { return position_; }
  IoStatus Truncate(std::int64_t size) override;
  IoStatus Close() override;
  bool IsRegular() const override { return regular_; }

 protected:
  // --- The handle's calls, which each host gives.
  // Up to `count` bytes at `offset` (a flowing handle: wherever it stands), looping over short
  // transfers and interruptions: short only at the end of the data, 0 there.
  virtual IoResult<std::size_t> HostRead(std::uint8_t* data, std::size_t count,
                                         std::int64_t offset) = 0;
  // All `count` bytes at `offset` (a flowing handle: wherever it stands), or a failure.
  virtual IoStatus HostWrite(const std::uint8_t* data, std::size_t count, std::int64_t offset) = 0;
  // Moves the handle's own position to `offset`, where it has one that matters; a handle read
  // and written at offsets leaves it alone.
  virtual IoStatus HostSeek(std::int64_t offset) = 0;
  virtual IoStatus HostTruncate(std::int64_t size) = 0;
  // Ends the handle's use (closing it when it is owned); later calls find no handle.
  virtual IoStatus HostClose() = 0;
  // The failure of a write that makes the file `grows` bytes larger, or none: it may go ahead.
  // Asked only of a file that keeps room (KeepRoom).
  virtual IoError RoomFailure(std::int64_t grows) {
    (void)grows;
    return {};
  }

  bool Owned() const { return ownership_ == Ownership::kOwned; }
  // Writes that make the file larger are first weighed by RoomFailure.
  void KeepRoom() { keeps_room_ = true; }
  // Bytes that reached the file around the write-behind (a transfer's, a console's text).
  void Advance(std::int64_t count) { position_ += count; }
  // The read-ahead as a transfer's own buffer of kReadAheadSize bytes; what it held is forgotten.
  std::uint8_t* LendReadAhead();
  // A write made around the buffers (a transfer's) failed: later writes fail as after our own.
  void NoteWriteFailure(const IoError& failure) { write_failure_ = failure; }

 private:
  IoResult<std::size_t> ReadAhead(std::uint8_t* out, std::size_t count);
  // Writes what is held, or `count` bytes of the caller's, at `offset`, after the room check.
  IoStatus WriteThrough(const std::uint8_t* data, std::size_t count, std::int64_t offset);
  IoError RoomCheck(std::size_t count, std::int64_t offset);
  IoError LaterWriteFailure() const;
  // The file changed under the read-ahead (written, cut shorter): what it holds may be stale.
  void ForgetReadAhead() { read_ahead_length_ = 0; }

  Ownership ownership_;
  Reads reads_;
  bool regular_;
  bool keeps_room_ = false;
  std::int64_t position_ = 0;

  std::unique_ptr<std::uint8_t[]> read_ahead_;
  std::int64_t read_ahead_start_ = 0;
  std::size_t read_ahead_length_ = 0;
  std::size_t read_ahead_next_ = kFirstReadAhead;  // doubles with each fill

  std::unique_ptr<std::uint8_t[]> write_behind_;
  std::size_t write_behind_length_ = 0;
  std::int64_t write_behind_start_ = 0;
  IoError write_failure_;  // the first failed write
};

}  // namespace velna
