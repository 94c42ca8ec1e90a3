// A byte file over a POSIX file descriptor.
//
// Reads of a regular file go through pread at the file's own position and are served from the
// read-ahead of buffered_byte_file.h (its fills grow from 64 KiB to 1 MiB), so the program's
// 128-byte fills and 8193-byte blocks cost a copy, not a system call. When a large read fails, the
// read that was asked for is tried on its own, so a failure hits exactly the blocks it would have
// hit without the read-ahead. Writes are collected in its write-behind and passed on by Flush (and
// when it fills); a write that cannot complete gives its DOS number and stops all later writes of
// this file. A streaming read ends for good at the first end of data it meets, so a terminal's
// input ends at one Ctrl-D at the start of a line.
//
// ReadAt is a bare pread and Map a bare mmap, for the line engine's threads; a mapped file that
// shrinks shows zeros where it lost bytes (mapping_guard.h), and Unmap reports the loss. TransferTo
// moves a range in large steps: to a regular file with 1 MiB reads and writes (copy_file_range
// where a server does the copy), to a pipe, socket or device with sendfile, so the bytes never pass
// through the program's memory; a pair of files the kernel cannot serve is reported as unsupported
// once, and the caller goes back to Read and Write. ShareTo clones whole blocks with
// FICLONERANGE, which only ever shares: a file system without shared extents refuses it at once,
// where copy_file_range would copy more slowly than the transfer does.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "platform/buffered_byte_file.h"
#include "platform/byte_file.h"
#include "platform/dos_errors.h"
#include "platform/platform.h"
#include "platform/posix/posix_errors.h"

namespace velna {

// The failure of a write of `bytes` more bytes to the file `fd` that would leave its file system
// less than its safety margin free (spool_margin.h), or none: the write may go ahead. A file
// system that cannot say how full it is gets no margin. It is the failure of the temporary copy:
// IoStep::kCopyMargin, with the bytes still free.
IoError SpoolMarginFailure(int fd, std::int64_t bytes);

class PosixByteFile final : public BufferedByteFile {
 public:
  // Positional: reads and writes at this file's own position (pread/pwrite), so nothing else
  // moves it. Streaming: at wherever the descriptor stands (a standard output, a device).
  enum class Access { kPositional, kStreaming };

  PosixByteFile(Platform& platform, int fd, Ownership ownership, Access access, bool regular);
  ~PosixByteFile() override;
  PosixByteFile(const PosixByteFile&) = delete;
  PosixByteFile& operator=(const PosixByteFile&) = delete;

  IoResult<std::int64_t> Size() override;
  std::optional<FileIdentity> Identity() const override;
  std::optional<std::uint32_t> PermissionBits() const override;
  bool CanReadAt() const override { return access_ == Access::kPositional && IsRegular(); }
  IoResult<std::size_t> ReadAt(std::int64_t offset, void* data, std::size_t count) override;
  bool CanMap() const override { return CanReadAt() && device_size_ < 0; }
  IoResult<std::optional<MappedBytes>> Map(std::int64_t offset, std::size_t count) override;
  IoStatus Unmap(const MappedBytes& mapped) override;
  IoResult<DataStretch> DataFrom(std::int64_t offset, std::int64_t size) override;
  TransferResult TransferTo(std::int64_t offset, std::size_t count, ByteFile& output) override;
  TransferResult ShareTo(std::int64_t offset, std::int64_t count, ByteFile& output) override;

  // A temporary file of the platform's own: it has no identity or mode to give (Identity).
  void MarkTemporary() { temporary_ = true; }

  // A block device: it has positions and holds still like a file, but fstat gives it no size, so
  // the opening gives the device's. It is read, not mapped (Unmap weighs a mapping by fstat).
  void SetDeviceSize(std::int64_t size) { device_size_ = size; }
  // A temporary file of $TMPDIR: a write that would make the file larger stops short of leaving
  // its file system less than the spool's margin free (SpoolMarginFailure).
  void KeepSpoolMargin();

 private:
  // The descriptor's calls that the buffering rests on.
  IoResult<std::size_t> HostRead(std::uint8_t* data, std::size_t count,
                                 std::int64_t offset) override;
  IoStatus HostWrite(const std::uint8_t* data, std::size_t count, std::int64_t offset) override;
  IoStatus HostSeek(std::int64_t offset) override;
  IoStatus HostTruncate(std::int64_t size) override;
  IoStatus HostClose() override;
  IoError RoomFailure(std::int64_t grows) override;

  // How TransferTo moves bytes to a given kind of output; kNone once the kernel refused both.
  enum class TransferMethod { kUntried, kReadWrite, kCopyFileRange, kSendFile, kNone };
  TransferMethod ChooseTransfer(const PosixByteFile& output) const;
  // One step of a transfer through the read-ahead buffer: up to 1 MiB read at `offset` and
  // written to `output` at its position. Gives the bytes written, or -1 with errno set and
  // `failed_side` telling which side failed.
  ssize_t CopyThroughBuffer(PosixByteFile& output, std::int64_t offset, std::size_t count,
                            IoDirection& failed_side);

  Platform& platform_;
  int fd_;
  Access access_;
  std::int64_t device_size_ = -1;  // a block device's size; -1: fstat knows the size
  bool temporary_ = false;
  // A streaming read has met the end of the data; nothing is read after it.
  bool stream_ended_ = false;

  TransferMethod transfer_method_ = TransferMethod::kUntried;
  bool transfer_proven_ = false;  // a transfer has moved bytes: later refusals are failures
};

}  // namespace velna
