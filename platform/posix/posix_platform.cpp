// The platform on a POSIX host (see posix_platform.h).
//
// An input holds still when it is a regular file whose size says what it holds or a block device;
// anything else (a pipe, a terminal, a character device, a pseudo file) flows, and the input
// policy (input_spool.h) reads it as it flows or copies it into $TMPDIR. A pipe is enlarged
// before it is read, so taking it costs about what writing the copy costs; every write into
// $TMPDIR, the copy's and a temporary file's, stops at the spool's margin.
#include "platform/posix/posix_platform.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/posix/interrupt.h"
#include "platform/posix/posix_byte_file.h"
#include "platform/posix/posix_errors.h"
#include "platform/posix/shared_folder_open.h"
#include "platform/posix/stat_identity.h"
#include "platform/process_end.h"

namespace velna {
namespace {

int DescriptorOf(StandardHandle handle) {
  switch (handle) {
    case StandardHandle::kInput:
      return STDIN_FILENO;
    case StandardHandle::kOutput:
      return STDOUT_FILENO;
    case StandardHandle::kError:
      return STDERR_FILENO;
  }
  return STDERR_FILENO;
}

IoError HostFailure(int host_errno, IoDirection direction) {
  return {DosErrorFromErrno(host_errno, direction), host_errno};
}

// Linux refuses to create any name that ends in "/" with EISDIR, also where that name is a
// regular file or nothing at all, and "out/: Is a directory" then sends the user looking for a
// directory that is not there. Such a name gets the reason a lookup of it gives instead (ENOTDIR,
// ENOENT); a real directory keeps EISDIR.
int CreationErrno(const std::string& name, int host_errno) {
  if (host_errno != EISDIR || !name.ends_with('/')) return host_errno;
  struct stat info;
  if (::stat(name.c_str(), &info) == 0) return host_errno;
  return errno == ENOENT || errno == ENOTDIR ? errno : host_errno;
}

// Why an opening for writing failed: the system's reason, or the link that was not followed.
IoError OpeningFailure(const std::string& name, const SharedFolderOpening& opening) {
  if (opening.Refused) {
    return {DosErrorFromErrno(EACCES, IoDirection::kOther), EACCES, IoStep::kPlantedLink};
  }
  return HostFailure(CreationErrno(name, opening.Errno), IoDirection::kOther);
}

// A regular file whose size says nothing about its content: the kernel's own files (proc, sysfs,
// debugfs, tracefs, cgroup, configfs, securityfs) give 0 or 4096 and then whatever their content
// is at the moment of reading, and elsewhere a size of 0 may still give bytes. Such a file is cut
// as its content reads, like a pipe.
bool SizeCannotBeTrusted(int fd, const struct stat& info) {
#ifdef __linux__
  constexpr decltype(statfs::f_type) kConfigFsMagic = 0x62656570;  // not in every linux/magic.h
  struct statfs where;
  if (::fstatfs(fd, &where) == 0) {
    switch (where.f_type) {
      case PROC_SUPER_MAGIC:
      case SYSFS_MAGIC:
      case DEBUGFS_MAGIC:
      case TRACEFS_MAGIC:
      case CGROUP_SUPER_MAGIC:
      case CGROUP2_SUPER_MAGIC:
      case SECURITYFS_MAGIC:
      case kConfigFsMagic:
        return true;
      default:
        break;
    }
  }
#endif
  if (info.st_size != 0) return false;
  char byte;
  ssize_t got;
  do {
    got = ::pread(fd, &byte, 1, 0);
  } while (got < 0 && errno == EINTR);
  return got > 0;
}

// The size of a block device (fstat gives it none), or nothing for anything else.
std::optional<std::int64_t> BlockDeviceSize(int fd) {
#ifdef BLKGETSIZE64
  struct stat info;
  std::uint64_t bytes = 0;
  if (::fstat(fd, &info) == 0 && S_ISBLK(info.st_mode) && ::ioctl(fd, BLKGETSIZE64, &bytes) == 0) {
    return static_cast<std::int64_t>(bytes);
  }
#else
  (void)fd;
#endif
  return std::nullopt;
}

// Whether an input has a size and positions to trust, so that it is read in place at our own
// position: a regular file whose size says what it holds, or a block device (a disk, a
// partition, a loop device), whose size the device gives. Anything else (a pipe, a socket, a
// terminal, a character device such as /dev/zero, a pseudo file) is read as it flows, once: a
// bounded cut keeps only its part of it, and a cut that needs it whole copies it to $TMPDIR.
bool HoldsStill(int fd, const struct stat& info) {
  if (S_ISREG(info.st_mode)) return !SizeCannotBeTrusted(fd, info);
  return S_ISBLK(info.st_mode) && BlockDeviceSize(fd).has_value();
}

// How the policy reads an opened input: in place when it holds still, else as it flows or from
// its copy, as the cut needs it.
InputNature NatureOf(int fd, const struct stat& info) {
  return HoldsStill(fd, info) ? InputNature::kHoldsStill : InputNature::kFlows;
}

PosixByteFile::Ownership OwnershipOf(const HostInput& input) {
  return input.Owned ? PosixByteFile::Ownership::kOwned : PosixByteFile::Ownership::kBorrowed;
}

const char* TemporaryDirectoryName() {
  const char* directory = std::getenv("TMPDIR");
  return directory == nullptr || *directory == '\0' ? "/tmp" : directory;
}

// An unnamed file that disappears with the process, in TMPDIR or /tmp.
int CreateAnonymousFile() {
  const char* directory = TemporaryDirectoryName();
  int fd = -1;
#ifdef O_TMPFILE
  fd = ::open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string pattern = std::string(directory) + "/velna-XXXXXX";
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

// A larger pipe lets the writer run ahead and each read take up to a whole block; a refusal
// only costs more calls. Reads and writes of 1 MiB beat splice into the copy: the file system
// takes the writes in large folios instead of page by page. Only Linux can resize a pipe.
void EnlargePipe(int fd) {
#ifdef F_SETPIPE_SZ
  struct stat info;
  const auto wanted = static_cast<int>(PosixByteFile::kReadAheadSize);
  if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode) && ::fcntl(fd, F_GETPIPE_SZ) < wanted) {
    ::fcntl(fd, F_SETPIPE_SZ, wanted);
  }
#else
  (void)fd;
#endif
}

// A standard handle that was closed (`velna ... >&-`) would be handed to the next file we open,
// and the data, the report or the abort lines meant for standard output would land in our own
// temporary copy or output file. /dev/null opened the wrong way round fills the slot: using the
// handle still fails as a closed one does (EBADF), and no file of ours can take its number.
void HoldClosedStandardHandles() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int wrong_way = fd == STDIN_FILENO ? O_WRONLY : O_RDONLY;
    int filler = ::open("/dev/null", wrong_way);
    if (filler >= 0 && filler != fd) {
      ::dup2(filler, fd);
      ::close(filler);
    }
  }
}

extern "C" void WakeLockWait(int) {}

// Wakes a blocked fcntl lock wait with SIGALRM, so that the wait can end: every 100 ms, so a
// signal that came just before the wait began is followed by another. Restores the previous
// handler and timer when it goes, also when an interrupt ends the wait.
class LockWaitTimer {
 public:
  LockWaitTimer() {
    struct sigaction wake = {};
    wake.sa_handler = WakeLockWait;
    sigemptyset(&wake.sa_mask);
    wake.sa_flags = 0;  // no SA_RESTART: the wait must come back with EINTR
    sigaction(SIGALRM, &wake, &previous_action_);
    struct itimerval every = {{0, 100'000}, {0, 100'000}};
    setitimer(ITIMER_REAL, &every, &previous_timer_);
  }
  ~LockWaitTimer() {
    setitimer(ITIMER_REAL, &previous_timer_, nullptr);
    sigaction(SIGALRM, &previous_action_, nullptr);
  }
  LockWaitTimer(const LockWaitTimer&) = delete;
  LockWaitTimer& operator=(const LockWaitTimer&) = delete;

 private:
  struct sigaction previous_action_ = {};
  struct itimerval previous_timer_ = {};
};

}  // namespace

PosixPlatform::PosixPlatform(int argc, char** argv) {
  HoldClosedStandardHandles();
  for (int i = 1; i < argc; ++i) parameters_.emplace_back(argv[i]);
  InstallInterruptHandlers();
}

std::optional<std::string> PosixPlatform::CurrentDirectory() {
  std::unique_ptr<char, decltype(&std::free)> path(::getcwd(nullptr, 0), &std::free);
  if (!path) return std::nullopt;
  return std::string(path.get());
}

bool PosixPlatform::IsSymbolicLink(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::optional<FileAttributes> PosixPlatform::QueryAttributes(const std::string& name) {
  struct stat info;
  if (::stat(name.c_str(), &info) != 0) return std::nullopt;
  return FileAttributes{S_ISDIR(info.st_mode)};
}

std::optional<FileIdentity> PosixPlatform::IdentityOfName(const std::string& name) {
  struct stat info;
  if (name.empty() || ::stat(name.c_str(), &info) != 0) return std::nullopt;
  return IdentityOfStat(info);
}

std::optional<FileIdentity> PosixPlatform::IdentityOfHandle(StandardHandle handle) {
  struct stat info;
  if (::fstat(DescriptorOf(handle), &info) != 0) return std::nullopt;
  return IdentityOfStat(info);
}

void PosixPlatform::WriteCharacters(StandardHandle handle, const std::string& text) {
  int fd = DescriptorOf(handle);
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

std::string PosixPlatform::DescribeSystemError(int system_error) {
  return std::strerror(system_error);
}

unsigned PosixPlatform::Processors() {
#ifdef CPU_COUNT
  // The affinity mask, not the machine: under taskset or a container's CPU set, threads beyond
  // it only take turns on the same cores.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

std::string PosixPlatform::TemporaryDirectory() {
  return TemporaryDirectoryName();
}

void PosixPlatform::CheckInterrupt() {
  CheckStop();
  if (InterruptRequested()) throw ProcessEnd{kInterruptExitCode, {}};
}

void PosixPlatform::EndByStop(int stop_signal) {
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(stop_signal, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, stop_signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(stop_signal);
}

IoResult<std::unique_ptr<ByteFile>> PosixPlatform::OpenForReading(const std::string& name) {
  return OpenHostInput(*this, name, true);
}

IoResult<std::unique_ptr<ByteFile>> PosixPlatform::OpenForStreaming(const std::string& name) {
  return OpenHostInput(*this, name, false);
}

IoResult<std::unique_ptr<ByteFile>> PosixPlatform::CreateTemporary() {
  CheckInterrupt();
  int fd = CreateAnonymousFile();
  if (fd < 0) {
    return {nullptr, {DosErrorFromErrno(errno, IoDirection::kWrite), errno, IoStep::kCopyCreate}};
  }
  auto file = std::make_unique<PosixByteFile>(*this, fd, PosixByteFile::Ownership::kOwned,
                                              PosixByteFile::Access::kPositional, true);
  // Whatever the cut keeps there of an endless line leaves $TMPDIR its margin, as the copy does.
  file->KeepSpoolMargin();
  file->MarkTemporary();
  return {std::move(file)};
}

IoResult<HostInput> PosixPlatform::OpenInputHandle(const std::string& name) {
  CheckInterrupt();
  struct stat info;
  if (name.empty()) {
    if (::fstat(STDIN_FILENO, &info) != 0) {
      return {{}, HostFailure(errno, IoDirection::kRead)};
    }
    // A regular file is read from its first byte at our own position; the descriptor's offset
    // stays untouched. It is one open file already, whatever happens to its name.
    return {{STDIN_FILENO, false, NatureOf(STDIN_FILENO, info)}};
  }
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    int failure = errno;
    if (failure == EINTR) CheckInterrupt();  // a wait for a FIFO's writer, interrupted
    return {{}, HostFailure(failure, IoDirection::kRead)};
  }
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    return {{}, HostFailure(error, IoDirection::kRead)};
  }
  return {{fd, true, NatureOf(fd, info)}};
}

std::unique_ptr<ByteFile> PosixPlatform::ReadInPlace(const HostInput& input, bool spool) {
  const int fd = static_cast<int>(input.Handle);
  auto file = std::make_unique<PosixByteFile>(*this, fd, OwnershipOf(input),
                                              PosixByteFile::Access::kPositional, true);
  if (auto size = BlockDeviceSize(fd)) file->SetDeviceSize(*size);
  if (spool) file->MarkTemporary();
  return file;
}

std::unique_ptr<ByteFile> PosixPlatform::ReadAsFlow(const HostInput& input) {
  const int fd = static_cast<int>(input.Handle);
  EnlargePipe(fd);
  return std::make_unique<PosixByteFile>(*this, fd, OwnershipOf(input),
                                         PosixByteFile::Access::kStreaming, false);
}

IoResult<HostHandle> PosixPlatform::CreateSpoolHandle() {
  int fd = CreateAnonymousFile();
  if (fd < 0) return {-1, {DosErrorFromErrno(errno, IoDirection::kWrite), errno}};
  return {fd};
}

std::unique_ptr<ByteFile> PosixPlatform::CopySource(HostHandle input) {
  const int fd = static_cast<int>(input);
  EnlargePipe(fd);
  return std::make_unique<PosixByteFile>(*this, fd, PosixByteFile::Ownership::kBorrowed,
                                         PosixByteFile::Access::kStreaming, false);
}

std::unique_ptr<ByteFile> PosixPlatform::SpoolWriter(HostHandle spool) {
  return std::make_unique<PosixByteFile>(*this, static_cast<int>(spool),
                                         PosixByteFile::Ownership::kBorrowed,
                                         PosixByteFile::Access::kPositional, true);
}

IoError PosixPlatform::SpoolMarginFailure(HostHandle spool, std::int64_t bytes) {
  return velna::SpoolMarginFailure(static_cast<int>(spool), bytes);
}

void PosixPlatform::CloseHostHandle(HostHandle handle) {
  ::close(static_cast<int>(handle));
}

IoResult<std::unique_ptr<ByteFile>> PosixPlatform::Create(const std::string& name,
                                                          std::uint32_t new_file_mode) {
  CheckInterrupt();
  struct stat info;
  if (name.empty()) {
    bool regular = ::fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode);
    return {std::make_unique<PosixByteFile>(*this, STDOUT_FILENO,
                                            PosixByteFile::Ownership::kBorrowed,
                                            PosixByteFile::Access::kStreaming, regular)};
  }
  // No O_TRUNC: the caller empties the file once it knows the file is none of the run's own.
  SharedFolderOpening opening = OpenRefusingPlantedLinks(
      name, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, static_cast<mode_t>(new_file_mode));
  const int fd = opening.Fd;
  if (fd < 0) {
    if (opening.Errno == EINTR) CheckInterrupt();  // a wait for a FIFO's reader, interrupted
    return {nullptr, OpeningFailure(name, opening)};
  }
  bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // A device (/dev/null, /dev/full, a terminal) has no position of its own to keep.
  auto access = regular ? PosixByteFile::Access::kPositional : PosixByteFile::Access::kStreaming;
  return {std::make_unique<PosixByteFile>(*this, fd, PosixByteFile::Ownership::kOwned, access,
                                          regular)};
}

namespace {

// A POSIX record lock (fcntl) over the whole file rather than flock: it is the standard one, so
// every POSIX host has it, and on NFS it goes through the lock manager, so runs on different
// machines that append to one report exclude each other too. Its trap, that closing any other
// descriptor of the file in this process drops the lock, cannot spring: the report is opened once,
// and an input or output that is the report is refused before anything is opened.
class PosixAppendLock final : public AppendLock {
 public:
  PosixAppendLock(Platform& platform, int fd) : platform_(platform), fd_(fd) {}
  ~PosixAppendLock() override { Release(); }
  PosixAppendLock(const PosixAppendLock&) = delete;
  PosixAppendLock& operator=(const PosixAppendLock&) = delete;

  IoError Acquire() override {
    struct flock whole = Whole(F_WRLCK);
    if (::fcntl(fd_, F_SETLK, &whole) == 0) return Held();
    if (errno != EACCES && errno != EAGAIN) return HostFailure(errno, IoDirection::kOther);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(kAppendLockPatienceSeconds);
    LockWaitTimer timer;
    for (;;) {
      if (::fcntl(fd_, F_SETLKW, &whole) == 0) return Held();
      if (errno != EINTR) return HostFailure(errno, IoDirection::kOther);  // EDEADLK, ENOLCK
      platform_.CheckInterrupt();
      if (std::chrono::steady_clock::now() >= deadline) return {dos::kLockViolation, 0};
    }
  }

  void Release() override {
    if (!held_) return;
    held_ = false;
    struct flock whole = Whole(F_UNLCK);
    ::fcntl(fd_, F_SETLK, &whole);
  }

 private:
  // l_start 0, l_len 0: from the first byte to any end.
  static struct flock Whole(short type) {
    struct flock whole = {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    return whole;
  }
  IoError Held() {
    held_ = true;
    return {};
  }

  Platform& platform_;
  int fd_;  // the appending file's: the file outlives its lock
  bool held_ = false;
};

}  // namespace

IoResult<AppendingFile> PosixPlatform::OpenForAppending(const std::string& name) {
  CheckInterrupt();
  // A FIFO is opened as a writer opens one, waiting for its reader: O_RDWR would be a reader
  // itself, never wait, and lose the report in a pipe that nobody reads. The check after the
  // opening catches a FIFO put under the name meanwhile.
  struct stat info;
  bool fifo = ::stat(name.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
  for (;;) {
    // O_APPEND: each write lands at the end as it is then, so a line that another program
    // appends while we run is never overwritten, and without O_TRUNC two runs that both find the
    // report missing cannot empty each other's.
    int flags = fifo ? O_WRONLY | O_APPEND : O_RDWR | O_APPEND | O_CREAT;
    SharedFolderOpening opening =
        OpenRefusingPlantedLinks(name, flags | O_CLOEXEC | O_NOCTTY, 0666);
    const int fd = opening.Fd;
    if (fd < 0) {
      if (opening.Errno == EINTR) CheckInterrupt();  // a wait for the FIFO's reader, interrupted
      return {{}, OpeningFailure(name, opening)};
    }
    bool known = ::fstat(fd, &info) == 0;
    if (!fifo && known && S_ISFIFO(info.st_mode)) {
      ::close(fd);
      fifo = true;
      continue;
    }
    bool regular = known && S_ISREG(info.st_mode);
    // Streaming: writes go through write(2), which O_APPEND places; pwrite would name an offset.
    AppendingFile appending;
    appending.File = std::make_unique<PosixByteFile>(*this, fd, PosixByteFile::Ownership::kOwned,
                                                     PosixByteFile::Access::kStreaming, regular);
    // A device (/dev/full, a terminal) or a FIFO has no end to keep; only a file is locked.
    if (regular) appending.Lock = std::make_unique<PosixAppendLock>(*this, fd);
    return {std::move(appending)};
  }
}

}  // namespace velna
