// The two buffers of a byte file on a host, whatever the host's calls: a read-ahead, which serves
// the program's small reads (128-byte fills, 8193-byte blocks) from a few large ones, and a
// write-behind, which collects its small writes into large ones. The host's file owns its
// position and does the system calls; it hands them in as `read(data, count, offset)`, giving
// IoResult<std::size_t> (short only at the end of the data), and `write(data, count, offset)`,
// giving IoStatus (all the bytes or a failure).
//
// A write that fails stops every later write of the file without reaching it: those give a full
// disk by number, as the run-time has it, with the first failure's system reason.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/byte_file.h"
#include "platform/dos_errors.h"

namespace velna {

class FileBuffers {
 public:
  static constexpr std::size_t kReadAheadSize = 1 << 20;
  static constexpr std::size_t kFirstReadAhead = 64 << 10;
  static constexpr std::size_t kWriteBehindSize = 1 << 20;

  // Up to `count` bytes at `position`, from the read-ahead, refilled there when they are not all
  // in it. A read as large as the buffer goes straight to `read`; so does one whose refill
  // failed, since only the asked-for bytes decide whether a read fails.
  template <typename ReadFn>
  IoResult<std::size_t> Read(std::uint8_t* out, std::size_t count, std::int64_t position,
                             ReadFn&& read) {
    if (count >= kReadAheadSize) return read(out, count, position);
    std::int64_t ahead_end = read_ahead_start_ + static_cast<std::int64_t>(read_ahead_length_);
    bool inside =
        position >= read_ahead_start_ && position + static_cast<std::int64_t>(count) <= ahead_end;
    if (!inside) {
      // Small at first, so a short copy does not read a megabyte it will not use.
      std::size_t ahead = std::max(count, read_ahead_next_);
      read_ahead_next_ = std::min(kReadAheadSize, read_ahead_next_ * 2);
      IoResult<std::size_t> got = read(LendReadAhead(), ahead, position);
      if (!got.Ok()) return read(out, count, position);
      read_ahead_start_ = position;
      read_ahead_length_ = got.Value;
      ahead_end = read_ahead_start_ + static_cast<std::int64_t>(got.Value);
    }
    std::size_t available =
        static_cast<std::size_t>(std::max<std::int64_t>(0, ahead_end - position));
    std::size_t take = std::min(count, available);
    std::memcpy(out, read_ahead_.get() + (position - read_ahead_start_), take);
    return {take};
  }

  // The read-ahead as a transfer's own buffer of kReadAheadSize bytes; what it held is forgotten.
  // Left uninitialised: a page costs only once it is read into.
  std::uint8_t* LendReadAhead() {
    if (!read_ahead_) read_ahead_ = std::make_unique_for_overwrite<std::uint8_t[]>(kReadAheadSize);
    read_ahead_length_ = 0;
    return read_ahead_.get();
  }
  // The file changed under the read-ahead (written, cut shorter): what it holds may be stale.
  void ForgetReadAhead() { read_ahead_length_ = 0; }

  // Takes `count` bytes meant for `position`. The bytes held go first when these would not fit;
  // a piece as large as the buffer is written at once.
  template <typename WriteFn>
  IoResult<std::size_t> Write(const std::uint8_t* data, std::size_t count, std::int64_t position,
                              WriteFn&& write) {
    if (count == 0) return {0};
    if (write_failure_.Failed()) return {0, LaterWriteFailure()};
    if (write_behind_length_ + count > kWriteBehindSize) {
      if (IoStatus flushed = Flush(write); !flushed.Ok()) return {0, flushed.Error};
    }
    if (count >= kWriteBehindSize) {
      if (IoStatus written = WriteThrough(data, count, position, write); !written.Ok()) {
        return {0, written.Error};
      }
      return {count};
    }
    if (!write_behind_) {
      write_behind_ = std::make_unique_for_overwrite<std::uint8_t[]>(kWriteBehindSize);
    }
    if (write_behind_length_ == 0) write_behind_start_ = position;
    std::memcpy(write_behind_.get() + write_behind_length_, data, count);
    write_behind_length_ += count;
    return {count};
  }

  // Writes the bytes held. After a failed write nothing more reaches the file: a full disk, as
  // for every later write.
  template <typename WriteFn>
  IoStatus Flush(WriteFn&& write) {
    if (write_behind_length_ == 0) {
      return {write_failure_.Failed() ? LaterWriteFailure() : IoError{}};
    }
    std::size_t length = write_behind_length_;
    write_behind_length_ = 0;
    ForgetReadAhead();  // what we wrote may lie inside it
    return WriteThrough(write_behind_.get(), length, write_behind_start_, write);
  }

  // A write made around the buffers (a transfer's) failed: later writes fail as after our own.
  void NoteWriteFailure(const IoError& failure) { write_failure_ = failure; }

 private:
  template <typename WriteFn>
  IoStatus WriteThrough(const std::uint8_t* data, std::size_t count, std::int64_t offset,
                        WriteFn&& write) {
    IoStatus written = write(data, count, offset);
    if (!written.Ok()) write_failure_ = written.Error;
    return written;
  }
  IoError LaterWriteFailure() const { return {dos::kDiskWriteError, write_failure_.System}; }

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
