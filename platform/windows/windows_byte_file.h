// A byte file over a Windows file handle.
//
// The same shape as the POSIX byte file: reads of a disk file are positional (an OVERLAPPED
// offset on a synchronous handle) and served from the same read-ahead (buffered_byte_file.h);
// writes are collected in its write-behind and passed on by Flush. Every byte
// goes through ReadFile and WriteFile as it is: nothing translates line ends. An appending file
// writes at the end-of-file offset, which the system resolves at each write.
//
// Map stays unsupported (CanMap false), so the line engine reads its blocks with ReadAt on every
// number of threads: a mapped view of a file that another program shortens raises an in-page
// error on the reading thread, and turning that into a failure of the read, as the POSIX SIGBUS
// guard does, would take a vectored exception handler of its own.
//
// ReadAt is a positional ReadFile for the line engine's threads. The system serialises transfers
// on one synchronous handle, so the threads share the reads correctly, if not in parallel.
// TransferTo moves a range in 1 MiB reads and writes through the read-ahead buffer; Windows has
// no general in-kernel copy between two open handles.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/buffered_byte_file.h"
#include "platform/byte_file.h"
#include "platform/platform.h"

namespace velna {

class WindowsByteFile final : public BufferedByteFile {
 public:
  // Positional: at this file's own position (OVERLAPPED offsets), so nothing else moves it.
  // Streaming: wherever the handle stands (a standard output, a pipe, a device).
  // Appending: reads at this file's own position, every write at the file's end as it is at
  // that write, whoever else has written meanwhile.
  enum class Access { kPositional, kStreaming, kAppending };

  WindowsByteFile(Platform& platform, HANDLE handle, Ownership ownership, Access access,
                  bool regular);
  ~WindowsByteFile() override;
  WindowsByteFile(const WindowsByteFile&) = delete;
  WindowsByteFile& operator=(const WindowsByteFile&) = delete;

  // On a console: the bytes written so far, then the text as its characters (WriteConsoleW), so
  // names show as typed in any code page. Elsewhere as Write.
  IoResult<std::size_t> WriteText(const void* data, std::size_t count) override;
  IoResult<std::int64_t> Size() override;
  std::optional<FileIdentity> Identity() const override;
  bool CanReadAt() const override { return access_ == Access::kPositional && IsRegular(); }
  IoResult<std::size_t> ReadAt(std::int64_t offset, void* data, std::size_t count) override;
  TransferResult TransferTo(std::int64_t offset, std::size_t count, ByteFile& output) override;

  HANDLE Handle() const { return handle_; }
  // A temporary file of the platform's own: it has no identity to give (Identity).
  void MarkTemporary() { temporary_ = true; }

  // A temporary file in `folder`: a write that would make the file larger stops short of leaving
  // its volume less than the spool's margin free (SpoolRoomFailure).
  void KeepSpoolMargin(std::wstring folder);

 private:
  // The handle's calls that the buffering rests on.
  IoResult<std::size_t> HostRead(std::uint8_t* data, std::size_t count,
                                 std::int64_t offset) override;
  IoStatus HostWrite(const std::uint8_t* data, std::size_t count, std::int64_t offset) override;
  IoStatus HostSeek(std::int64_t offset) override;
  IoStatus HostTruncate(std::int64_t size) override;
  IoStatus HostClose() override;
  IoError RoomFailure(std::int64_t grows) override;

  // Reads `count` bytes at `offset` (streaming: wherever the handle stands), looping over short
  // transfers; short only at the end of the data. `check_interrupt` is false on worker threads.
  IoResult<std::size_t> ReadRaw(std::uint8_t* data, std::size_t count, std::int64_t offset,
                                bool check_interrupt);
  // Writes all `count` bytes; on a failure gives those written and the failure.
  IoResult<std::size_t> WriteRaw(const std::uint8_t* data, std::size_t count, std::int64_t offset);

  Platform& platform_;
  HANDLE handle_;
  Access access_;
  bool temporary_ = false;
  std::wstring margin_folder_;  // empty: no margin kept
};

// Volume serial and file index of an open handle, for a disk file that is not a directory.
std::optional<FileIdentity> IdentityOfOpenHandle(HANDLE handle);

// The lock that runs appending to one report share, on one byte far past any data of the file.
// A lock another program holds is waited for by a thread of its own in a blocking LockFileEx, on
// a handle of its own, so the lock comes the moment it is given up; the run waits for that thread
// up to kAppendLockPatienceSeconds, looking at the user's interrupt meanwhile.
class WindowsAppendLock final : public AppendLock {
 public:
  struct Waiter;

  // `file`: the appending file's handle, which outlives the lock.
  WindowsAppendLock(Platform& platform, HANDLE file);
  ~WindowsAppendLock() override;
  WindowsAppendLock(const WindowsAppendLock&) = delete;
  WindowsAppendLock& operator=(const WindowsAppendLock&) = delete;

  IoError Acquire() override;
  void Release() override;

 private:
  bool StartWaiter();
  // Leaves the waiting thread to itself; a lock it still gets it gives back.
  void GiveUp();
  // Without a thread: tries at intervals until `deadline`.
  IoError Poll(std::chrono::steady_clock::time_point deadline);

  Platform& platform_;
  HANDLE file_;
  HANDLE holder_ = nullptr;  // the handle that holds the lock (none: not held)
  HANDLE thread_ = nullptr;
  std::shared_ptr<Waiter> waiter_;
};

}  // namespace velna
