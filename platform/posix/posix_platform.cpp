// The platform on a POSIX host (see posix_platform.h).
//
// Inputs are always read from something that holds still: a regular file read at our own
// position, or a temporary copy of a pipe, terminal or device taken once at its first opening,
// because the line cut reads its input several times from the first byte and the copier positions
// it by byte offsets. A pipe is copied in 1 MiB blocks, so taking a pipe costs about what writing
// the temporary file costs.
#include "platform/posix/posix_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/dos_errors.h"
#include "platform/posix/interrupt.h"
#include "platform/posix/posix_byte_file.h"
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

std::optional<FileIdentity> IdentityOfStat(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

// An unnamed file that disappears with the process, in TMPDIR or /tmp.
int CreateAnonymousFile() {
  const char* directory = std::getenv("TMPDIR");
  if (directory == nullptr || *directory == '\0') directory = "/tmp";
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

// A standard handle that was closed (`velna ... >&-`) would be handed to the next file we open,
// and the data, the report or the abort lines meant for standard output would land in our own
// temporary copy or output file. /dev/null opened the wrong way round fills the slot: using the
// handle still fails as a closed one does (EBADF), and no file of ours can take its number.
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

}  // namespace

PosixPlatform::PosixPlatform(int argc, char** argv) {
  HoldClosedStandardHandles();
  for (int i = 1; i < argc; ++i) parameters_.emplace_back(argv[i]);
  InstallInterruptHandlers();
}

PosixPlatform::~PosixPlatform() {
  for (auto& [name, fd] : spooled_) ::close(fd);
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

void PosixPlatform::CheckInterrupt() {
  if (InterruptRequested()) throw ProcessEnd{kInterruptExitCode, {}};
}

IoResult<int> PosixPlatform::SpooledCopy(const std::string& name, int source_fd) {
  if (auto found = spooled_.find(name); found != spooled_.end()) return {found->second};
  int copy = CreateAnonymousFile();
  if (copy < 0) return {-1, DosErrorFromErrno(errno, IoDirection::kWrite)};
  EnlargePipe(source_fd);
  PosixByteFile source(*this, source_fd, PosixByteFile::Ownership::kBorrowed,
                       PosixByteFile::Access::kStreaming, false);
  PosixByteFile target(*this, copy, PosixByteFile::Ownership::kBorrowed,
                       PosixByteFile::Access::kPositional, true);
  auto block = std::make_unique_for_overwrite<std::uint8_t[]>(PosixByteFile::kReadAheadSize);
  int failure = 0;
  for (;;) {
    IoResult<std::size_t> got = source.Read(block.get(), PosixByteFile::kReadAheadSize);
    if (!got.Ok()) {
      failure = got.Error;
      break;
    }
    if (got.Value == 0) break;
    IoResult<std::size_t> put = target.Write(block.get(), got.Value);
    if (!put.Ok()) {
      failure = put.Error;
      break;
    }
  }
  // A later failure (the flush's) replaces an earlier one.
  if (IoStatus flushed = target.Flush(); !flushed.Ok()) failure = flushed.Error;
  if (failure != 0) {
    ::close(copy);
    return {-1, failure};
  }
  spooled_[name] = copy;
  return {copy};
}

IoResult<std::unique_ptr<ByteFile>> PosixPlatform::OpenSpooled(const std::string& name,
                                                               int source_fd) {
  IoResult<int> copy = SpooledCopy(name, source_fd);
  if (!copy.Ok()) return {nullptr, copy.Error};
  return {std::make_unique<PosixByteFile>(*this, copy.Value, PosixByteFile::Ownership::kBorrowed,
                                          PosixByteFile::Access::kPositional, true)};
}

IoResult<std::unique_ptr<ByteFile>> PosixPlatform::OpenForReading(const std::string& name) {
  CheckInterrupt();
  struct stat info;
  if (name.empty()) {
    if (spooled_.count(name) != 0) return OpenSpooled(name, STDIN_FILENO);
    if (::fstat(STDIN_FILENO, &info) != 0) {
      return {nullptr, DosErrorFromErrno(errno, IoDirection::kRead)};
    }
    if (!S_ISREG(info.st_mode)) return OpenSpooled(name, STDIN_FILENO);
    // Read from its first byte at our own position; the descriptor's offset stays untouched.
    return {std::make_unique<PosixByteFile>(*this, STDIN_FILENO,
                                            PosixByteFile::Ownership::kBorrowed,
                                            PosixByteFile::Access::kPositional, true)};
  }
  if (spooled_.count(name) != 0) return OpenSpooled(name, -1);
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return {nullptr, DosErrorFromErrno(errno, IoDirection::kRead)};
  }
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    return {nullptr, DosErrorFromErrno(error, IoDirection::kRead)};
  }
  if (!S_ISREG(info.st_mode)) {
    auto spooled = OpenSpooled(name, fd);
    ::close(fd);
    return spooled;
  }
  return {std::make_unique<PosixByteFile>(*this, fd, PosixByteFile::Ownership::kOwned,
                                          PosixByteFile::Access::kPositional, true)};
}

IoResult<std::unique_ptr<ByteFile>> PosixPlatform::Create(const std::string& name) {
  CheckInterrupt();
  struct stat info;
  if (name.empty()) {
    bool regular = ::fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode);
    return {std::make_unique<PosixByteFile>(*this, STDOUT_FILENO,
                                            PosixByteFile::Ownership::kBorrowed,
                                            PosixByteFile::Access::kStreaming, regular)};
  }
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    return {nullptr, DosErrorFromErrno(errno, IoDirection::kOther)};
  }
  bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // A device (/dev/null, /dev/full, a terminal) has no position of its own to keep.
  auto access = regular ? PosixByteFile::Access::kPositional : PosixByteFile::Access::kStreaming;
  return {std::make_unique<PosixByteFile>(*this, fd, PosixByteFile::Ownership::kOwned, access,
                                          regular)};
}

IoResult<std::unique_ptr<ByteFile>> PosixPlatform::OpenForUpdate(const std::string& name) {
  CheckInterrupt();
  int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return {nullptr, DosErrorFromErrno(errno, IoDirection::kOther)};
  }
  struct stat info;
  bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  auto access = regular ? PosixByteFile::Access::kPositional : PosixByteFile::Access::kStreaming;
  return {std::make_unique<PosixByteFile>(*this, fd, PosixByteFile::Ownership::kOwned, access,
                                          regular)};
}

}  // namespace velna
