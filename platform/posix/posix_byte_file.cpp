// A byte file over a POSIX file descriptor (see posix_byte_file.h).
#include "platform/posix/posix_byte_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/sendfile.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/interrupt.h"
#include "platform/posix/mapping_guard.h"
#include "platform/posix/posix_errors.h"
#include "platform/posix/stat_identity.h"
#include "platform/spool_margin.h"

namespace velna {
namespace {

// A pipe this large lets one sendfile call move a whole chunk.
constexpr int kPipeSize = 1 << 20;

#ifdef __linux__
// The errors by which the kernel says it cannot transfer between these two files at all (an
// O_APPEND output, a file system or device without the support), as opposed to a failure of
// the transfer itself.
bool TransferRefused(int host_errno) {
  return host_errno == EXDEV || host_errno == EINVAL || host_errno == ENOSYS ||
         host_errno == EOPNOTSUPP || host_errno == EBADF;
}
#endif

#ifdef __linux__
// The errors of a clone that a copy would meet as well: the device failing, the space or the
// quota or the file size running out. Every other error refuses this pair of files or ranges
// (EXDEV, EOPNOTSUPP, EINVAL, ETXTBSY, EPERM, ENOSYS, ENOTTY, EBADF for an O_APPEND output...),
// and the copy goes on as if sharing had not been tried.
bool ShareFailed(int host_errno) {
  return host_errno == EIO || host_errno == ENOSPC || host_errno == EDQUOT || host_errno == EFBIG;
}
#endif

IoError Failure(int host_errno, IoDirection direction) {
  return {DosErrorFromErrno(host_errno, direction), host_errno};
}

}  // namespace

IoError SpoolMarginFailure(int fd, std::int64_t bytes) {
  struct statvfs where;
  if (bytes <= 0 || ::fstatvfs(fd, &where) != 0) return {};
  auto size = static_cast<std::int64_t>(where.f_blocks) * static_cast<std::int64_t>(where.f_frsize);
  auto free = static_cast<std::int64_t>(where.f_bavail) * static_cast<std::int64_t>(where.f_frsize);
  if (!SpoolWouldCrossMargin(size, free, bytes)) return {};
  return {DosErrorFromErrno(ENOSPC, IoDirection::kWrite), ENOSPC, IoStep::kCopyMargin, free};
}

PosixByteFile::PosixByteFile(Platform& platform, int fd, Ownership ownership, Access access,
                             bool regular)
    : BufferedByteFile(ownership,
                       access == Access::kPositional ? Reads::kAtOwnPosition : Reads::kAsTheyFlow,
                       regular),
      platform_(platform),
      fd_(fd),
      access_(access) {}

PosixByteFile::~PosixByteFile() {
  // Unwinding does what process death does: release the handle, keep what was written. Buffered
  // bytes that never reached the file were never reported as written either.
  if (fd_ >= 0 && Owned()) ::close(fd_);
}

// Only a file written at its own offsets grows where the margin can weigh it.
void PosixByteFile::KeepSpoolMargin() {
  if (access_ == Access::kPositional) KeepRoom();
}

std::optional<FileIdentity> PosixByteFile::Identity() const {
  struct stat info;
  if (temporary_ || fd_ < 0 || ::fstat(fd_, &info) != 0) return std::nullopt;
  return IdentityOfStat(info);
}

std::optional<std::uint32_t> PosixByteFile::PermissionBits() const {
  struct stat info;
  if (temporary_ || fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(info.st_mode & 07777);
}

// Reads `count` bytes at `offset` (or, for a device, wherever it stands), looping over short
// transfers and interruptions; short only at the end of the data.
IoResult<std::size_t> PosixByteFile::HostRead(std::uint8_t* data, std::size_t count,
                                              std::int64_t offset) {
  std::size_t done = 0;
  while (done < count && !stream_ended_) {
    platform_.CheckInterrupt();
    // A pipe or a terminal may hold nothing for as long as its writer likes: the wait sees an
    // interrupt or a stop that comes before the read as well as one that comes during it.
    if (access_ == Access::kStreaming && !WaitUntilReady(fd_, POLLIN)) continue;
    ssize_t got = access_ == Access::kPositional
                      ? ::pread(fd_, data + done, count - done, offset + done)
                      : ::read(fd_, data + done, count - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return {0, Failure(errno, IoDirection::kRead)};
    }
    if (got == 0) {
      // A terminal gives 0 for one Ctrl-D at the start of a line and goes on reading after it;
      // the user meant the end, as for cat, and must not have to type it a second time.
      stream_ended_ = access_ == Access::kStreaming;
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return {done};
}

IoError PosixByteFile::RoomFailure(std::int64_t grows) {
  return SpoolMarginFailure(fd_, grows);
}

IoStatus PosixByteFile::HostWrite(const std::uint8_t* data, std::size_t count,
                                  std::int64_t offset) {
  std::size_t done = 0;
  while (done < count) {
    platform_.CheckInterrupt();
    if (access_ == Access::kStreaming && !WaitUntilReady(fd_, POLLOUT)) continue;  // a full pipe
    ssize_t put = access_ == Access::kPositional
                      ? ::pwrite(fd_, data + done, count - done, offset + done)
                      : ::write(fd_, data + done, count - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return {Failure(errno, IoDirection::kWrite)};
    }
    // Nothing written and no reason given: the system's way of saying the space is gone.
    if (put == 0) return {Failure(ENOSPC, IoDirection::kWrite)};
    done += static_cast<std::size_t>(put);
  }
  return {};
}

IoStatus PosixByteFile::HostSeek(std::int64_t offset) {
  if (access_ == Access::kStreaming && ::lseek(fd_, offset, SEEK_SET) < 0 && errno != ESPIPE) {
    return {Failure(errno, IoDirection::kOther)};
  }
  return {};
}

IoResult<std::int64_t> PosixByteFile::Size() {
  if (device_size_ >= 0) return {device_size_};
  struct stat info;
  if (::fstat(fd_, &info) != 0) return {0, Failure(errno, IoDirection::kOther)};
  return {static_cast<std::int64_t>(info.st_size)};
}

IoStatus PosixByteFile::HostTruncate(std::int64_t size) {
  if (::ftruncate(fd_, size) != 0) return {Failure(errno, IoDirection::kWrite)};
  return {};
}

IoStatus PosixByteFile::HostClose() {
  IoStatus closed;
  if (fd_ >= 0 && Owned() && ::close(fd_) != 0 && errno != EINTR) {
    closed = {Failure(errno, IoDirection::kWrite)};
  }
  fd_ = -1;
  return closed;
}

IoResult<std::size_t> PosixByteFile::ReadAt(std::int64_t offset, void* data, std::size_t count) {
  if (!CanReadAt()) return {0, {dos::kInvalidHandle}};
  auto* out = static_cast<std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < count) {
    // No interrupt check here: this runs on worker threads; their caller checks between blocks.
    ssize_t got = ::pread(fd_, out + done, count - done, offset + static_cast<std::int64_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return {0, Failure(errno, IoDirection::kRead)};
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return {done, {}};
}

IoResult<std::optional<MappedBytes>> PosixByteFile::Map(std::int64_t offset, std::size_t count) {
  if (!CanMap() || count == 0) return {};
  // Installed here rather than at start-up: until a file is mapped, SIGBUS keeps its default
  // action, which the help screen's terminal session relies on to hold it back.
  InstallMappingGuard();
  static const auto page = static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
  std::int64_t first_page = offset / page * page;
  auto length = static_cast<std::size_t>(offset - first_page) + count;
  void* mapping = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd_, first_page);
  // A file system that cannot map, or no address space left: the caller reads instead.
  if (mapping == MAP_FAILED) return {};
  const auto* data = static_cast<const std::uint8_t*>(mapping) + (offset - first_page);
  return {MappedBytes{data, offset, count, mapping, length}};
}

IoStatus PosixByteFile::Unmap(const MappedBytes& mapped) {
  // Every byte seen was the file's when no page was lost to the guard and the file still reaches
  // the mapping's end (a page lost while another thread read it shows here).
  bool lost = TakeLostPageMark();
  struct stat info;
  bool whole = !lost && ::fstat(fd_, &info) == 0 &&
               info.st_size >= mapped.Offset + static_cast<std::int64_t>(mapped.Count);
  ::munmap(mapped.Mapping, mapped.MappingLength);
  return whole ? IoStatus{} : IoStatus{{dos::kHardwareFailure, EIO}};
}

// SEEK_DATA and SEEK_HOLE move the descriptor's offset, so only a descriptor of our own that is
// read at our own positions asks them; a borrowed one (standard input) has an offset that its
// owner relies on. A system or file system without them tells nothing: all of it may be data.
IoResult<DataStretch> PosixByteFile::DataFrom(std::int64_t offset, std::int64_t size) {
  const DataStretch unknown{offset, size};
#if defined(SEEK_DATA) && defined(SEEK_HOLE)
  if (!CanMap() || !Owned() || offset >= size) return {unknown};
  const off_t start = ::lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
  if (start < 0) {
    if (errno != ENXIO) return {unknown};
    // Only a hole from `offset` on, or the file ends before it: cut shorter while we read.
    struct stat info;
    if (::fstat(fd_, &info) != 0 || info.st_size < size) {
      return {unknown, {dos::kHardwareFailure, EIO}};
    }
    return {{size, size}};
  }
  if (start >= size) return {{size, size}};
  const off_t end = ::lseek(fd_, start, SEEK_HOLE);
  return {{start, end <= start ? size : std::min<std::int64_t>(end, size)}};
#else
  (void)offset;
  return {unknown};
#endif
}

PosixByteFile::TransferMethod PosixByteFile::ChooseTransfer(const PosixByteFile& output) const {
#ifdef __linux__
  if (output.IsRegular()) {
    // copy_file_range pays off where a server copies for us. On a local file system it copies
    // through the page cache in small pieces, and our chunks, whole 8193-byte blocks, are never
    // aligned for a clone: 1 MiB reads and writes are faster there (on ext4 a 1 GiB copy takes
    // about two thirds of the time), since the file system can take large folios.
    struct stat in_info;
    struct stat out_info;
    struct statfs where;
    bool same_device = ::fstat(fd_, &in_info) == 0 && ::fstat(output.fd_, &out_info) == 0 &&
                       in_info.st_dev == out_info.st_dev;
    bool remote = ::fstatfs(output.fd_, &where) == 0 &&
                  (where.f_type == NFS_SUPER_MAGIC || where.f_type == SMB2_SUPER_MAGIC ||
                   where.f_type == CIFS_SUPER_MAGIC);
    return same_device && remote ? TransferMethod::kCopyFileRange : TransferMethod::kReadWrite;
  }
  struct stat info;
  if (::fstat(output.fd_, &info) == 0 && S_ISFIFO(info.st_mode) &&
      ::fcntl(output.fd_, F_GETPIPE_SZ) < kPipeSize) {
    ::fcntl(output.fd_, F_SETPIPE_SZ, kPipeSize);  // a refusal only costs more calls
  }
  return TransferMethod::kSendFile;
#else
  (void)output;
  return TransferMethod::kNone;
#endif
}

ssize_t PosixByteFile::CopyThroughBuffer(PosixByteFile& output, std::int64_t offset,
                                         std::size_t count, IoDirection& failed_side) {
  std::uint8_t* buffer = LendReadAhead();
  std::size_t want = std::min(count, kReadAheadSize);
  std::size_t got = 0;
  while (got < want) {
    ssize_t n = ::pread(fd_, buffer + got, want - got, offset + static_cast<std::int64_t>(got));
    if (n < 0 && errno == EINTR) {
      platform_.CheckInterrupt();  // the user's interrupt ends the run here, before any write
      continue;
    }
    if (n < 0 && got == 0) {
      failed_side = IoDirection::kRead;
      return -1;
    }
    if (n <= 0) break;  // the end of the input, or a failure the next call meets
    got += static_cast<std::size_t>(n);
  }
  std::size_t put = 0;
  while (put < got) {
    if (output.access_ == Access::kStreaming && !WaitUntilReady(output.fd_, POLLOUT)) {
      platform_.CheckInterrupt();
      continue;
    }
    ssize_t n = output.access_ == Access::kPositional
                    ? ::pwrite(output.fd_, buffer + put, got - put,
                               output.Position() + static_cast<std::int64_t>(put))
                    : ::write(output.fd_, buffer + put, got - put);
    if (n < 0 && errno == EINTR) {
      platform_.CheckInterrupt();
      continue;
    }
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      if (put > 0) break;  // what was written counts; the next call meets the failure
      failed_side = IoDirection::kWrite;
      return -1;
    }
    put += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(put);
}

TransferResult PosixByteFile::TransferTo(std::int64_t offset, std::size_t count, ByteFile& output) {
#ifdef __linux__
  auto* target = dynamic_cast<PosixByteFile*>(&output);
  if (target == nullptr || target->fd_ < 0 || !CanReadAt()) return {};
  if (transfer_method_ == TransferMethod::kUntried) transfer_method_ = ChooseTransfer(*target);
  if (transfer_method_ == TransferMethod::kNone) return {};
  // Bytes still in the output's write-behind buffer come first. An earlier failure of the output
  // stops all its writes, transfers included.
  if (IoStatus flushed = target->Flush(); !flushed.Ok()) return {true, 0, flushed.Error};

  std::size_t moved = 0;
  int failure = 0;
  IoDirection failed_side = IoDirection::kWrite;
  while (moved < count) {
    platform_.CheckInterrupt();
    if (target->access_ == Access::kStreaming && !WaitUntilReady(target->fd_, POLLOUT)) continue;
    off_t in_offset = static_cast<off_t>(offset + static_cast<std::int64_t>(moved));
    ssize_t n;
    failed_side = IoDirection::kWrite;
    if (transfer_method_ == TransferMethod::kReadWrite) {
      n = CopyThroughBuffer(*target, offset + static_cast<std::int64_t>(moved), count - moved,
                            failed_side);
    } else if (transfer_method_ == TransferMethod::kCopyFileRange) {
      off_t out_offset = static_cast<off_t>(target->Position());
      bool positional = target->access_ == Access::kPositional;
      n = ::copy_file_range(fd_, &in_offset, target->fd_, positional ? &out_offset : nullptr,
                            count - moved, 0);
    } else {
      n = ::sendfile(target->fd_, fd_, &in_offset, count - moved);
    }
    if (n < 0) {
      int host_errno = errno;
      if (host_errno == EINTR) continue;
      if (moved == 0 && !transfer_proven_ && transfer_method_ != TransferMethod::kReadWrite &&
          TransferRefused(host_errno)) {
        // copy_file_range refused (an O_APPEND output, say): sendfile may still serve it.
        transfer_method_ = transfer_method_ == TransferMethod::kCopyFileRange
                               ? TransferMethod::kSendFile
                               : TransferMethod::kNone;
        if (transfer_method_ == TransferMethod::kNone) return {};
        continue;
      }
      failure = host_errno;
      break;
    }
    if (n == 0) break;  // the end of the input
    moved += static_cast<std::size_t>(n);
    target->Advance(n);
    transfer_proven_ = true;
  }
  if (failure == 0) return {true, moved, {}};
  // The kernel's transfers do not say which side failed: the write side's numbers then, so a
  // full disk is 101 as for a block write.
  return {true, moved, Failure(failure, failed_side)};
#else
  (void)offset, (void)count, (void)output;
  return {};
#endif
}

// Shares only into a regular file on the input's file system that holds nothing yet: the file
// this run created, or a standard output in the state a shell's ">" leaves (offset 0, empty, not
// O_APPEND), which is a file created or truncated for this run just before it. A standard output
// at another offset or holding bytes is left to the copy: writing there is placed by the offset
// that others share, and whether the bytes past it are someone else's is not ours to judge.
TransferResult PosixByteFile::ShareTo(std::int64_t offset, std::int64_t count, ByteFile& output) {
#if defined(__linux__) && defined(FICLONERANGE)
  auto* target = dynamic_cast<PosixByteFile*>(&output);
  if (target == nullptr || target == this || target->fd_ < 0 || !target->IsRegular() ||
      !CanReadAt() || offset < 0 || count <= 0) {
    return {};
  }
  // An earlier failure of the output stops all its writes, shares included.
  if (IoStatus flushed = target->Flush(); !flushed.Ok()) return {true, 0, flushed.Error};
  struct stat in_info;
  struct stat out_info;
  struct statfs where;
  if (::fstat(fd_, &in_info) != 0 || ::fstat(target->fd_, &out_info) != 0 ||
      !S_ISREG(out_info.st_mode) || in_info.st_dev != out_info.st_dev ||
      ::fstatfs(target->fd_, &where) != 0 || where.f_bsize <= 0) {
    return {};
  }
  std::int64_t destination = target->Position();
  if (target->access_ == Access::kStreaming) {
    int flags = ::fcntl(target->fd_, F_GETFL);
    destination = ::lseek(target->fd_, 0, SEEK_CUR);
    if (flags < 0 || (flags & O_APPEND) != 0 || destination != 0) return {};
  }
  if (destination != out_info.st_size) return {};
  const auto unit = static_cast<std::int64_t>(where.f_bsize);
  std::int64_t length = std::min<std::int64_t>(count, in_info.st_size - offset) / unit * unit;
  if (length <= 0 || offset % unit != 0 || destination % unit != 0) return {};

  struct file_clone_range range {};
  range.src_fd = fd_;
  range.src_offset = static_cast<std::uint64_t>(offset);
  range.src_length = static_cast<std::uint64_t>(length);
  range.dest_offset = static_cast<std::uint64_t>(destination);
  for (;;) {
    platform_.CheckInterrupt();
    if (::ioctl(target->fd_, FICLONERANGE, &range) == 0) break;
    int host_errno = errno;
    if (host_errno == EINTR) continue;
    if (!ShareFailed(host_errno)) return {};
    // Some of the range may be the output's by now, but not a known part of it: none counts.
    return {true, 0, Failure(host_errno, IoDirection::kWrite)};
  }
  target->Advance(length);
  if (target->access_ == Access::kStreaming &&
      ::lseek(target->fd_, destination + length, SEEK_SET) < 0) {
    return {true, 0, Failure(errno, IoDirection::kWrite)};
  }
  return {true, static_cast<std::size_t>(length), {}};
#else
  (void)offset, (void)count, (void)output;
  return {};
#endif
}

}  // namespace velna
