// The position, read-ahead and write-behind of a host's byte file (see buffered_byte_file.h).
#include "platform/buffered_byte_file.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_errors.h"

namespace velna {

IoResult<std::size_t> BufferedByteFile::Read(void* data, std::size_t count) {
  if (count == 0) return {0};
  auto* out = static_cast<std::uint8_t*>(data);
  IoResult<std::size_t> got =
      reads_ == Reads::kAtOwnPosition ? ReadAhead(out, count) : HostRead(out, count, position_);
  position_ += static_cast<std::int64_t>(got.Value);
  return got;
}

// The bytes at the position from the read-ahead, refilled there when they are not all in it. A
// read as large as the buffer goes straight to the host; so does one whose refill failed, since
// only the asked-for bytes decide whether a read fails.
IoResult<std::size_t> BufferedByteFile::ReadAhead(std::uint8_t* out, std::size_t count) {
  if (count >= kReadAheadSize) return HostRead(out, count, position_);
  std::int64_t ahead_end = read_ahead_start_ + static_cast<std::int64_t>(read_ahead_length_);
  bool inside =
      position_ >= read_ahead_start_ && position_ + static_cast<std::int64_t>(count) <= ahead_end;
  if (!inside) {
    // Small at first, so a short copy does not read a megabyte it will not use.
    std::size_t ahead = std::max(count, read_ahead_next_);
    read_ahead_next_ = std::min(kReadAheadSize, read_ahead_next_ * 2);
    IoResult<std::size_t> got = HostRead(LendReadAhead(), ahead, position_);
    if (!got.Ok()) return HostRead(out, count, position_);
    read_ahead_start_ = position_;
    read_ahead_length_ = got.Value;
    ahead_end = read_ahead_start_ + static_cast<std::int64_t>(got.Value);
  }
  std::size_t available =
      static_cast<std::size_t>(std::max<std::int64_t>(0, ahead_end - position_));
  std::size_t take = std::min(count, available);
  std::memcpy(out, read_ahead_.get() + (position_ - read_ahead_start_), take);
  return {take};
}

// Left uninitialised: a page costs only once it is read into.
std::uint8_t* BufferedByteFile::LendReadAhead() {
  if (!read_ahead_) read_ahead_ = std::make_unique_for_overwrite<std::uint8_t[]>(kReadAheadSize);
  read_ahead_length_ = 0;
  return read_ahead_.get();
}

// The bytes held go first when these would not fit; a piece as large as the buffer is written at
// once.
IoResult<std::size_t> BufferedByteFile::Write(const void* data, std::size_t count) {
  if (count == 0) return {0};
  if (write_failure_.Failed()) return {0, LaterWriteFailure()};
  if (write_behind_length_ + count > kWriteBehindSize) {
    if (IoStatus flushed = Flush(); !flushed.Ok()) return {0, flushed.Error};
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (count >= kWriteBehindSize) {
    if (IoStatus written = WriteThrough(bytes, count, position_); !written.Ok()) {
      return {0, written.Error};
    }
  } else {
    if (!write_behind_) {
      write_behind_ = std::make_unique_for_overwrite<std::uint8_t[]>(kWriteBehindSize);
    }
    if (write_behind_length_ == 0) write_behind_start_ = position_;
    std::memcpy(write_behind_.get() + write_behind_length_, bytes, count);
    write_behind_length_ += count;
  }
  position_ += static_cast<std::int64_t>(count);
  return {count};
}

// After a failed write nothing more reaches the file: a full disk, as for every later write.
IoStatus BufferedByteFile::Flush() {
  if (write_behind_length_ == 0) {
    return {write_failure_.Failed() ? LaterWriteFailure() : IoError{}};
  }
  std::size_t length = write_behind_length_;
  write_behind_length_ = 0;
  return WriteThrough(write_behind_.get(), length, write_behind_start_);
}

IoStatus BufferedByteFile::WriteThrough(const std::uint8_t* data, std::size_t count,
                                        std::int64_t offset) {
  ForgetReadAhead();  // what we write may lie inside it
  IoStatus written{RoomCheck(count, offset)};
  if (written.Ok()) written = HostWrite(data, count, offset);
  if (!written.Ok()) write_failure_ = written.Error;
  return written;
}

// Only what grows the file takes room: a slot written again takes none.
IoError BufferedByteFile::RoomCheck(std::size_t count, std::int64_t offset) {
  if (!keeps_room_) return {};
  IoResult<std::int64_t> size = Size();
  const std::int64_t end = offset + static_cast<std::int64_t>(count);
  if (!size.Ok() || end <= size.Value) return {};
  return RoomFailure(end - std::max(offset, size.Value));
}

IoError BufferedByteFile::LaterWriteFailure() const {
  return {dos::kDiskWriteError, write_failure_.System};
}

IoStatus BufferedByteFile::Seek(std::int64_t offset) {
  IoStatus flushed = Flush();
  // A pass that starts again reads the file as it is now, not as an earlier pass saw it.
  ForgetReadAhead();
  position_ = offset;
  IoStatus moved = HostSeek(offset);
  return moved.Ok() ? flushed : moved;
}

IoStatus BufferedByteFile::Truncate(std::int64_t size) {
  IoStatus flushed = Flush();
  ForgetReadAhead();
  IoStatus cut = HostTruncate(size);
  return cut.Ok() ? flushed : cut;
}

IoStatus BufferedByteFile::Close() {
  IoStatus flushed = Flush();
  IoStatus closed = HostClose();
  return closed.Ok() ? flushed : closed;
}

}  // namespace velna
