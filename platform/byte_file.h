// A byte file: the run-time's file of one-byte records, over a named file or a standard handle.
//
// Every operation gives its value or its failure (IoResult: the DOS number and the host's own
// error, io_error.h), as LLVM's ErrorOr does; none of them leaves an error pending anywhere, and
// none of them looks at an error of an earlier operation: they carry on regardless. Only the text
// streams keep a pending error, since after a failure their later operations do nothing and the
// caller asks for the error once.
//
// Contract shared by every implementation:
// - Read gives up to `count` bytes from the current position and advances it. It is short only at
//   the end of the data (an implementation loops over short system transfers), 0 at the end. A
//   failure gives 0 bytes and its DOS number.
// - Write writes all `count` bytes at the current position (a standard output: wherever it
//   stands) and gives the number written. A write that cannot complete gives what was written and
//   its DOS number (101 for a full disk). A write of 0 bytes does nothing.
//   Writes may be held in a buffer; Flush passes them on and is where a delayed failure shows.
// - Seek accepts any offset at or past the end; a read from there gives 0 bytes. A read after a
//   Seek reads the file as it stands then: nothing read before it is served again from memory.
// - Size leaves the position alone.
// - Close passes on buffered writes and ends the use of the file; a standard handle stays open,
//   since it belongs to whoever started us.
// - ReadAt and TransferTo are the fast paths of the line engine and the copier. A file that
//   cannot serve them says so, and the caller uses Read and Write instead.
// - Identity and PermissionBits tell of the file that is open, asked of the open handle: a name
//   may hold another file by the time it is asked (a log rotated onto it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/dos_errors.h"
#include "platform/file_identity.h"
#include "platform/io_error.h"

namespace velna {

// What a byte-file operation gives: its value, and its failure (none: Error.Dos is 0). Where the
// contract says so, the value counts also on a failure (the bytes a failing write wrote).
template <typename T>
struct IoResult {
  T Value{};
  IoError Error{};
  bool Ok() const { return !Error.Failed(); }
};

// What an operation with nothing to give but its success gives.
template <>
struct IoResult<void> {
  IoError Error{};
  bool Ok() const { return !Error.Failed(); }
};
using IoStatus = IoResult<void>;

// A stretch of a file seen in place, without a copy (ByteFile::Map): `Data` is the byte at
// `Offset`, and `Count` bytes follow it. The rest belongs to the file that made it.
struct MappedBytes {
  const std::uint8_t* Data = nullptr;
  std::int64_t Offset = 0;
  std::size_t Count = 0;
  void* Mapping = nullptr;
  std::size_t MappingLength = 0;
};

// Where a file may hold data (ByteFile::DataFrom): [Start, End). Past End a hole begins, or the
// bytes asked about end.
struct DataStretch {
  std::int64_t Start = 0;
  std::int64_t End = 0;
};

// What a transfer gives. `Supported` false: nothing was done, and no transfer between these two
// files will work. Otherwise `Moved` bytes reached the output and its position advanced by them;
// `Error` says why fewer than asked were moved before the end of the data.
// What was moved stays in the output, also when the transfer then fails.
struct TransferResult {
  bool Supported = false;
  std::size_t Moved = 0;
  IoError Error{};
};

class ByteFile {
 public:
  virtual ~ByteFile() = default;

  virtual IoResult<std::size_t> Read(void* data, std::size_t count) = 0;
  virtual IoResult<std::size_t> Write(const void* data, std::size_t count) = 0;
  // Writes UTF-8 text (the report's lines) as Write does. A file that is a display rather than
  // a store of bytes (a Windows console) is given the characters the text stands for.
  virtual IoResult<std::size_t> WriteText(const void* data, std::size_t count) {
    return Write(data, count);
  }
  virtual IoStatus Flush() = 0;
  virtual IoStatus Seek(std::int64_t offset) = 0;
  virtual IoResult<std::int64_t> Size() = 0;
  virtual std::int64_t Position() const = 0;
  // Cuts the file to `size` bytes (used to remove an end-of-file mark before appending).
  virtual IoStatus Truncate(std::int64_t size) = 0;
  virtual IoStatus Close() = 0;

  // True for a file whose bytes and size are fixed while we read (a regular file, or the copy
  // that standard input was spooled into); false for a device or pipe written to directly.
  virtual bool IsRegular() const = 0;

  // The identity of the regular file open here. Nothing for a device, pipe or console, and for a
  // temporary file of the platform's own (the copy of a pipe or device, a part kept of one): no
  // name of the user's reaches it, and what it copied had none.
  virtual std::optional<FileIdentity> Identity() const { return std::nullopt; }
  // The permission bits (POSIX: the mode's low twelve bits) of that same file; nothing where
  // Identity gives nothing, and on a system whose files have no such bits.
  virtual std::optional<std::uint32_t> PermissionBits() const { return std::nullopt; }

  // Reads up to `count` bytes at `offset` without touching the position or the read buffers.
  // Safe to call from several threads at once while nothing else uses the file. Asked only of a
  // file that CanReadAt; any other fails as a handle that cannot do it would.
  virtual bool CanReadAt() const { return false; }
  virtual IoResult<std::size_t> ReadAt(std::int64_t offset, void* data, std::size_t count) {
    (void)offset, (void)data, (void)count;
    return {0, {dos::kInvalidHandle}};
  }

  // Maps `count` bytes at `offset` (all within the file) for reading in place, for the line
  // engine: a read that copies nothing. Safe from several threads at once, like ReadAt. A stretch
  // that cannot be mapped gives no mapping and no failure, and the caller reads it with ReadAt.
  virtual bool CanMap() const { return false; }
  virtual IoResult<std::optional<MappedBytes>> Map(std::int64_t offset, std::size_t count) {
    (void)offset, (void)count;
    return {};
  }
  // Ends a mapping, on the thread that read it. An error when some of the mapped bytes were not
  // the file's (it was cut shorter meanwhile, or a page could not be read): the mapping showed
  // zeros there.
  virtual IoStatus Unmap(const MappedBytes& mapped) {
    (void)mapped;
    return {};
  }

  // The first stretch of the file's first `size` bytes at or after `offset` that may hold data:
  // the bytes from `offset` to its Start and from its End to the next stretch lie in a hole,
  // which reads as zeros and is no part of what the file occupies (reading it through a mapping
  // can make it so: tmpfs gives a mapped hole a page). Start is `size` when only a hole is left.
  // A file that cannot tell gives [offset, size): all of it may be data. Fails when the file no
  // longer holds `size` bytes. Safe from several threads at once, like ReadAt.
  virtual IoResult<DataStretch> DataFrom(std::int64_t offset, std::int64_t size) {
    return {{offset, size}};
  }

  // Copies up to `count` bytes of this file from `offset` to `output` at the output's position,
  // in steps of up to 1 MiB, inside the system where it can. Stops early only at the end of this
  // file's data or on a failure. A step whose read fails moves nothing of its own, so a transfer
  // of at most 1 MiB into a file moves either all of it or, when its read fails, nothing (a
  // pipe may take part of a failing step). Leaves this file's position alone.
  virtual TransferResult TransferTo(std::int64_t offset, std::size_t count, ByteFile& output) {
    (void)offset, (void)count, (void)output;
    return {};
  }

  // --- Shared extents.
  // Makes the bytes of this file from `offset` the output's bytes at its position by sharing
  // their storage (a clone of extents: nothing is read or written, and later changes to either
  // file copy on write), for as many whole units of the file system's block as `count` and this
  // file hold. Only a file system that shares does it, into an output on the same file system
  // that this run created empty (or that is in that state); anything else is refused, with
  // nothing done (Supported false), also where the file system would copy instead. Otherwise
  // `Moved` bytes, a whole number of blocks, are the output's and its position has advanced by
  // them; `Error` is a failure that the copy would meet as well (an I/O error, a full disk), with
  // what was shared before it left in place. Leaves this file's position alone.
  virtual TransferResult ShareTo(std::int64_t offset, std::int64_t count, ByteFile& output) {
    (void)offset, (void)count, (void)output;
    return {};
  }
};

}  // namespace velna
