// A byte file: the run-time's file of one-byte records, over a named file or a standard handle.
//
// Contract shared by every implementation:
// - Read gives up to `count` bytes from the current position and advances it. It is short only at
//   the end of the data (an implementation loops over short system transfers), 0 at the end. A
//   failure gives 0 and leaves its DOS number pending on the platform.
// - Write writes all `count` bytes at the current position (a standard output: wherever it
//   stands) and gives the number written. A write that cannot complete leaves its DOS number
//   pending (101 for a full disk) and gives what was written. A write of 0 bytes does nothing.
//   Writes may be held in a buffer; Flush passes them on and is where a delayed failure shows.
// - Seek accepts any offset at or past the end; a read from there gives 0 bytes.
// - Size leaves the position alone.
// - Close passes on buffered writes and ends the use of the file; a standard handle stays open,
//   since it belongs to whoever started us.
// - None of them tests for an error that is already pending: they carry on regardless.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velna {

class ByteFile {
 public:
  virtual ~ByteFile() = default;

  virtual std::size_t Read(void* data, std::size_t count) = 0;
  virtual std::size_t Write(const void* data, std::size_t count) = 0;
  virtual bool Flush() = 0;
  virtual void Seek(std::int64_t offset) = 0;
  virtual std::int64_t Size() = 0;
  virtual std::int64_t Position() const = 0;
  // Cuts the file to `size` bytes (used to remove an end-of-file mark before appending).
  virtual void Truncate(std::int64_t size) = 0;
  virtual void Close() = 0;

  // True for a file whose bytes and size are fixed while we read (a regular file, or the copy
  // that standard input was spooled into); false for a device or pipe written to directly.
  virtual bool IsRegular() const = 0;
};

}  // namespace velna
