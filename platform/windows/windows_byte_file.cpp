// A byte file over a Windows file handle (see windows_byte_file.h).
#include "platform/windows/windows_byte_file.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include "platform/dos_errors.h"
#include "platform/windows/spool_folder.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_interrupt.h"

namespace velna {
namespace {

// ReadFile and WriteFile count in 32 bits; larger transfers go in steps of this size.
constexpr std::size_t kLargestCall = 1 << 30;

OVERLAPPED AtOffset(std::int64_t offset) {
  OVERLAPPED where = {};
  auto value = static_cast<std::uint64_t>(offset);
  where.Offset = static_cast<DWORD>(value & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(value >> 32);
  return where;
}

// The offset that makes a write land at the end of the file as it stands at that write: what a
// handle opened with FILE_APPEND_DATA alone does, on a handle that may also cut the file.
OVERLAPPED AtTheEnd() {
  OVERLAPPED where = {};
  where.Offset = 0xFFFFFFFFu;
  where.OffsetHigh = 0xFFFFFFFFu;
  return where;
}

// The appending lock lies on one byte far past any data, not over the whole file. Windows' locks
// are mandatory: a lock over the data would make every other program's reads and writes of the
// report fail while a run holds it, and a run that waited in vain, which appends without the lock
// as on POSIX, could not write at all. Runs exclude each other all the same, and so does any
// program that locks the whole file.
constexpr std::uint64_t kAppendLockOffset = std::uint64_t{1} << 62;

// How often a wait for the lock looks at the user's interrupt. The lock itself is waited on: a
// lock given up ends the wait at once.
constexpr DWORD kInterruptLookMilliseconds = 100;

// Only the polling fallback (no handle of its own for the waiter) tries again this often.
constexpr DWORD kLockPollMilliseconds = 100;

OVERLAPPED AtTheLock() {
  return AtOffset(static_cast<std::int64_t>(kAppendLockOffset));
}

bool TryLock(HANDLE handle, DWORD& error) {
  OVERLAPPED where = AtTheLock();
  if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
    return true;
  }
  error = ::GetLastError();
  return false;
}

}  // namespace

std::optional<FileIdentity> IdentityOfOpenHandle(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      ::GetFileType(handle) != FILE_TYPE_DISK) {
    return std::nullopt;
  }
  FILE_STANDARD_INFO standard = {};
  if (::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) &&
      standard.Directory) {
    return std::nullopt;
  }
  // FileIdInfo also answers for Wine's redirected standard handles, where the older query
  // fails; a 128-bit index (ReFS) is folded, its upper half being 0 on NTFS.
  FILE_ID_INFO id = {};
  if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, id.FileId.Identifier, sizeof low);
    std::memcpy(&high, id.FileId.Identifier + sizeof low, sizeof high);
    return FileIdentity{id.VolumeSerialNumber, low ^ high};
  }
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

WindowsByteFile::WindowsByteFile(Platform& platform, HANDLE handle, Ownership ownership,
                                 Access access, bool regular)
    : BufferedByteFile(ownership,
                       access == Access::kStreaming ? Reads::kAsTheyFlow : Reads::kAtOwnPosition,
                       regular),
      platform_(platform),
      handle_(handle),
      access_(access) {}

WindowsByteFile::~WindowsByteFile() {
  // Unwinding does what process death does: release the handle, keep what was written.
  if (handle_ != INVALID_HANDLE_VALUE && Owned()) ::CloseHandle(handle_);
}

void WindowsByteFile::KeepSpoolMargin(std::wstring folder) {
  margin_folder_ = std::move(folder);
  if (!margin_folder_.empty()) KeepRoom();
}

std::optional<FileIdentity> WindowsByteFile::Identity() const {
  if (temporary_) return std::nullopt;
  return IdentityOfOpenHandle(handle_);
}

IoResult<std::size_t> WindowsByteFile::ReadRaw(std::uint8_t* data, std::size_t count,
                                               std::int64_t offset, bool check_interrupt) {
  std::size_t done = 0;
  while (done < count) {
    if (check_interrupt) platform_.CheckInterrupt();
    auto want = static_cast<DWORD>(std::min(count - done, kLargestCall));
    DWORD got = 0;
    BOOL ok;
    if (access_ != Access::kStreaming) {
      OVERLAPPED where = AtOffset(offset + static_cast<std::int64_t>(done));
      ok = ::ReadFile(handle_, data + done, want, &got, &where);
    } else {
      ok = ::ReadFile(handle_, data + done, want, &got, nullptr);
    }
    if (!ok) {
      DWORD error = ::GetLastError();
      if (IsEndOfPipe(error)) break;
      // The interrupt handler cancels a read the program is blocked in.
      if (error == ERROR_OPERATION_ABORTED && check_interrupt && InterruptRequested()) {
        platform_.CheckInterrupt();
      }
      return {0, WindowsFailure(error)};
    }
    if (got == 0) break;
    done += got;
  }
  return {done};
}

IoResult<std::size_t> WindowsByteFile::WriteRaw(const std::uint8_t* data, std::size_t count,
                                                std::int64_t offset) {
  std::size_t done = 0;
  while (done < count) {
    platform_.CheckInterrupt();
    auto want = static_cast<DWORD>(std::min(count - done, kLargestCall));
    DWORD put = 0;
    BOOL ok;
    if (access_ == Access::kPositional) {
      OVERLAPPED where = AtOffset(offset + static_cast<std::int64_t>(done));
      ok = ::WriteFile(handle_, data + done, want, &put, &where);
    } else if (access_ == Access::kAppending) {
      OVERLAPPED where = AtTheEnd();
      ok = ::WriteFile(handle_, data + done, want, &put, &where);
    } else {
      ok = ::WriteFile(handle_, data + done, want, &put, nullptr);
    }
    if (!ok) {
      DWORD error = ::GetLastError();
      if (error == ERROR_OPERATION_ABORTED && InterruptRequested()) platform_.CheckInterrupt();
      return {done, WindowsFailure(error)};
    }
    // Nothing written and no reason given: the system's way of saying the space is gone.
    if (put == 0) return {done, WindowsFailure(ERROR_DISK_FULL)};
    done += put;
  }
  return {done};
}

IoResult<std::size_t> WindowsByteFile::HostRead(std::uint8_t* data, std::size_t count,
                                                std::int64_t offset) {
  return ReadRaw(data, count, offset, true);
}

IoStatus WindowsByteFile::HostWrite(const std::uint8_t* data, std::size_t count,
                                    std::int64_t offset) {
  return {WriteRaw(data, count, offset).Error};
}

IoError WindowsByteFile::RoomFailure(std::int64_t grows) {
  return SpoolRoomFailure(margin_folder_, static_cast<std::size_t>(grows));
}

IoResult<std::size_t> WindowsByteFile::WriteText(const void* data, std::size_t count) {
  if (access_ != Access::kStreaming || count == 0 || !IsConsole(handle_)) return Write(data, count);
  if (IoStatus flushed = Flush(); !flushed.Ok()) return {0, flushed.Error};
  platform_.CheckInterrupt();
  if (!WriteConsoleUtf8(handle_, {static_cast<const char*>(data), count})) {
    return {0, LastWindowsFailure()};
  }
  Advance(static_cast<std::int64_t>(count));
  return {count};
}

IoStatus WindowsByteFile::HostSeek(std::int64_t offset) {
  if (access_ != Access::kStreaming || !IsRegular()) return {};  // a pipe has no position
  LARGE_INTEGER to;
  to.QuadPart = offset;
  if (!::SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN)) return {LastWindowsFailure()};
  return {};
}

IoResult<std::int64_t> WindowsByteFile::Size() {
  if (!IsRegular()) return {0};  // a pipe or device holds nothing that stays
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handle_, &size)) return {0, LastWindowsFailure()};
  return {size.QuadPart};
}

IoStatus WindowsByteFile::HostTruncate(std::int64_t size) {
  // A file that already ends there is left alone: Wine sets an end of file by writing a byte at
  // it first, which a full disk refuses, so emptying a report or output that was just created
  // failed as its opening (5, 2) where Windows and POSIX fail at its first write (101, 3).
  LARGE_INTEGER now;
  if (::GetFileSizeEx(handle_, &now) && now.QuadPart == size) return {};
  FILE_END_OF_FILE_INFO end = {};
  end.EndOfFile.QuadPart = size;
  if (!::SetFileInformationByHandle(handle_, FileEndOfFileInfo, &end, sizeof end)) {
    return {LastWindowsFailure()};
  }
  return {};
}

IoStatus WindowsByteFile::HostClose() {
  IoStatus closed;
  if (handle_ != INVALID_HANDLE_VALUE && Owned() && !::CloseHandle(handle_)) {
    closed = {LastWindowsFailure()};
  }
  handle_ = INVALID_HANDLE_VALUE;
  return closed;
}

IoResult<std::size_t> WindowsByteFile::ReadAt(std::int64_t offset, void* data, std::size_t count) {
  if (!CanReadAt()) return {0, {dos::kInvalidHandle}};
  // No interrupt check here: this runs on worker threads; their caller checks between blocks.
  IoResult<std::size_t> got = ReadRaw(static_cast<std::uint8_t*>(data), count, offset, false);
  if (!got.Ok()) got.Value = 0;
  return got;
}

TransferResult WindowsByteFile::TransferTo(std::int64_t offset, std::size_t count,
                                           ByteFile& output) {
  auto* target = dynamic_cast<WindowsByteFile*>(&output);
  if (target == nullptr || target->handle_ == INVALID_HANDLE_VALUE || !CanReadAt()) return {};
  // Bytes still in the output's write-behind buffer come first. An earlier failure of the output
  // stops all its writes, transfers included.
  if (IoStatus flushed = target->Flush(); !flushed.Ok()) return {true, 0, flushed.Error};
  std::uint8_t* buffer = LendReadAhead();
  std::size_t moved = 0;
  while (moved < count) {
    platform_.CheckInterrupt();
    std::size_t want = std::min(count - moved, kReadAheadSize);
    IoResult<std::size_t> got =
        ReadRaw(buffer, want, offset + static_cast<std::int64_t>(moved), true);
    if (!got.Ok()) return {true, moved, got.Error};
    if (got.Value == 0) break;  // the end of the input
    IoResult<std::size_t> put = target->WriteRaw(buffer, got.Value, target->Position());
    moved += put.Value;
    target->Advance(static_cast<std::int64_t>(put.Value));
    if (!put.Ok()) {
      target->NoteWriteFailure(put.Error);
      return {true, moved, put.Error};
    }
    if (got.Value < want) break;
  }
  return {true, moved, {}};
}

// The wait of one Acquire, shared by the waiting thread and the run: whichever of them is last
// closes its handle. The state settles once: the lock granted, the wait failed, or the wait given
// up by the run, after which a lock the thread still gets is given back at once.
struct WindowsAppendLock::Waiter {
  enum State : LONG { kWaiting, kGranted, kFailed, kAbandoned };
  HANDLE Handle = INVALID_HANDLE_VALUE;  // a handle of its own: the lock is the handle's
  HANDLE Done = nullptr;                 // set when the state has settled
  volatile LONG Current = kWaiting;
  DWORD Error = 0;
  ~Waiter() {
    if (Handle != INVALID_HANDLE_VALUE) ::CloseHandle(Handle);
    if (Done != nullptr) ::CloseHandle(Done);
  }
  bool Settle(State to) { return ::InterlockedCompareExchange(&Current, to, kWaiting) == kWaiting; }
};

namespace {

// The waiting thread: a blocking LockFileEx, which the system grants the moment the lock is given
// up. A synchronous handle's wait has no timeout of its own; the run's wait on `Done` has one.
DWORD WINAPI WaitForTheLock(void* parameter) {
  std::unique_ptr<std::shared_ptr<WindowsAppendLock::Waiter>> owned(
      static_cast<std::shared_ptr<WindowsAppendLock::Waiter>*>(parameter));
  WindowsAppendLock::Waiter& waiter = **owned;
  OVERLAPPED where = AtTheLock();
  if (::LockFileEx(waiter.Handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &where)) {
    if (!waiter.Settle(WindowsAppendLock::Waiter::kGranted)) {
      OVERLAPPED again = AtTheLock();
      ::UnlockFileEx(waiter.Handle, 0, 1, 0, &again);
    }
  } else {
    waiter.Error = ::GetLastError();
    waiter.Settle(WindowsAppendLock::Waiter::kFailed);
  }
  ::SetEvent(waiter.Done);
  return 0;
}

}  // namespace

WindowsAppendLock::WindowsAppendLock(Platform& platform, HANDLE file)
    : platform_(platform), file_(file) {}

WindowsAppendLock::~WindowsAppendLock() {
  Release();
  GiveUp();
}

IoError WindowsAppendLock::Acquire() {
  if (holder_ != nullptr) return {};
  DWORD error = 0;
  if (TryLock(file_, error)) {
    holder_ = file_;
    return {};
  }
  if (error != ERROR_LOCK_VIOLATION) return WindowsFailure(error);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(kAppendLockPatienceSeconds);
  if (!StartWaiter()) return Poll(deadline);
  for (;;) {
    // Rounded up: the wait lasts its whole patience, not a millisecond less.
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    DWORD slice =
        static_cast<DWORD>(std::clamp<std::int64_t>(left.count(), 0, kInterruptLookMilliseconds));
    if (::WaitForSingleObject(waiter_->Done, slice) == WAIT_OBJECT_0 ||
        waiter_->Current != Waiter::kWaiting) {
      break;
    }
    if (InterruptRequested()) {
      GiveUp();
      platform_.CheckInterrupt();
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  // Given up only while still waiting: a lock granted meanwhile is ours.
  if (waiter_->Settle(Waiter::kAbandoned)) {
    GiveUp();
    return {dos::kLockViolation, 0};
  }
  if (waiter_->Current == Waiter::kGranted) {
    holder_ = waiter_->Handle;
    return {};
  }
  IoError failed = WindowsFailure(waiter_->Error);
  GiveUp();
  return failed;
}

void WindowsAppendLock::Release() {
  if (holder_ == nullptr) return;
  OVERLAPPED where = AtTheLock();
  ::UnlockFileEx(holder_, 0, 1, 0, &where);
  holder_ = nullptr;
  GiveUp();
}

bool WindowsAppendLock::StartWaiter() {
  auto waiter = std::make_shared<Waiter>();
  waiter->Handle = ::ReOpenFile(file_, GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  waiter->Done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (waiter->Handle == INVALID_HANDLE_VALUE || waiter->Done == nullptr) return false;
  auto* parameter = new std::shared_ptr<Waiter>(waiter);
  thread_ = ::CreateThread(nullptr, 64 << 10, WaitForTheLock, parameter,
                           STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread_ == nullptr) {
    delete parameter;
    return false;
  }
  waiter_ = std::move(waiter);
  return true;
}

void WindowsAppendLock::GiveUp() {
  if (!waiter_) return;
  waiter_->Settle(Waiter::kAbandoned);
  // Windows ends a blocked synchronous lock wait at once; where the system cannot (Wine waits on
  // regardless), the thread gives the lock back when it comes, or goes with the process.
  if (thread_ != nullptr) {
    if (waiter_->Current == Waiter::kAbandoned) ::CancelSynchronousIo(thread_);
    ::CloseHandle(thread_);
    thread_ = nullptr;
  }
  waiter_.reset();
}

IoError WindowsAppendLock::Poll(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    DWORD error = 0;
    if (TryLock(file_, error)) {
      holder_ = file_;
      return {};
    }
    if (error != ERROR_LOCK_VIOLATION) return WindowsFailure(error);
    platform_.CheckInterrupt();
    if (std::chrono::steady_clock::now() >= deadline) return {dos::kLockViolation, 0};
    ::Sleep(kLockPollMilliseconds);
  }
}

}  // namespace velna
