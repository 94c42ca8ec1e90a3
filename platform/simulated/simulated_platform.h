// A platform held in memory, for tests.
//
// Files are byte vectors under full paths, directories a set of paths (a relative name is taken
// from the current directory, and names nothing when there is none), the standard handles
// buffers (standard input may also be redirected from a simulated file). A fault plan makes
// openings, reads and writes fail, runs out of space, cuts system transfers into small pieces and
// interrupts the run at a chosen operation, so every failure path of the program can be run
// in-process. Positional reads (ReadAt) and transfers (TransferTo) meet the same faults as reads
// and writes, so the fast line engine and the fast copier are tested against the same plans as the
// block paths. Where the fault plan gives the file system shared extents, ranges are shared
// (ShareTo) as the host shares them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/input_spool.h"
#include "platform/platform.h"
#include "platform/simulated/simulated_console.h"
#include "platform/slash_path.h"

namespace velna {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}
inline std::string ToString(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

struct SimulatedFile {
  Bytes Data;
  bool ReadOnly = false;
  // A pipe or device: an opening reads it once, from wherever it stands, and it cannot be sized.
  bool Stream = false;
  // The permission bits, as a POSIX host keeps them.
  std::uint32_t Mode = 0644;
};

// Faults to inject. Names are full paths, also for files the run names relatively; "" stands for
// the standard handle concerned. Each fault gives a DOS number and, where a test wants the host's
// words too, a host error code (errno).
struct FaultPlan {
  // Openings (for reading, creating or updating) of these names fail with that error. An error
  // whose step is one of the copy's is met instead by a pipe of that name at that step: its copy
  // (creating, reading, writing) or, read as it flows, its reads.
  std::map<std::string, IoError> FailOpen;

  // A read of `Name` that covers byte `Offset` fails with `Error`, `Times` times (-1: always),
  // after `Skip` such reads have gone through (to reach a later pass over the same bytes).
  struct ReadFault {
    std::string Name;
    std::int64_t Offset = 0;
    int Error = 162;
    int Times = -1;
    int Skip = 0;
    int System = 0;
  };
  std::vector<ReadFault> ReadFaults;

  // Writes to `Name` fail with `Error` once `AfterBytes` bytes have been written to it in this
  // run; error 101 writes what still fits first, like a full disk.
  struct WriteFault {
    std::string Name;
    std::int64_t AfterBytes = 0;
    int Error = 101;
    int System = 0;
  };
  std::vector<WriteFault> WriteFaults;

  // Files on which another program holds the lock that appending waits for, longer than it waits.
  std::set<std::string> LockedElsewhere;

  // The file system of the temporary copies of pipes and of the temporary files: its size and its
  // free bytes before the run (size 0: without a limit). A copy, and a write that makes a
  // temporary file larger, stop before they would leave less than the safety margin free.
  std::int64_t SpoolFileSystemSize = 0;
  std::int64_t SpoolFree = 0;

  // The file system shares extents (clones ranges) in blocks of `ShareBlock` bytes, as XFS and
  // btrfs do (0: it cannot, as ext4 or tmpfs, and no share is tried). With `ShareRefused` it
  // refuses every share all the same, as the host refuses a pair of files it cannot share.
  std::int64_t ShareBlock = 0;
  bool ShareRefused = false;

  // Size queries of `name` fail with that error.
  std::map<std::string, IoError> FailSize;

  // The k-th operation (opening, read, write, size, close; counted from 1) ends the run as a
  // user interrupt would.
  std::int64_t InterruptAtOperation = 0;
  // The k-th operation ends the run as a stop from outside would, by `StopSignal` named
  // `StopName` (0: no stop).
  std::int64_t StopAtOperation = 0;
  int StopSignal = 15;
  std::string StopName = "SIGTERM";
  // The k-th operation fails with FailAtOperationError (0: no such fault).
  std::int64_t FailAtOperation = 0;
  IoError FailAtOperationError{162};

  // From the k-th operation on, each operation first appends `GrowBytes` to `GrowName`, as a
  // program that is still writing the file would (0: the file holds still).
  std::int64_t GrowFromOperation = 0;
  std::string GrowName;
  std::string GrowBytes;

  // Before the k-th operation another program changes a name: renames the file `name` to
  // `new_name` (a log rotation), gives it `new_name` as another name (a hard link), puts a new
  // file holding `bytes` under `name` (a new log, or another file renamed over it), removes it,
  // or cuts the file in place to `size` bytes.
  // Changes due at the same operation happen in their order here.
  struct FileChange {
    enum class Kind { kRename, kLink, kReplace, kRemove, kTruncate };
    std::int64_t AtOperation = 0;
    Kind Change = Kind::kReplace;
    std::string Name;
    std::string NewName;
    std::string NewBytes;
    std::int64_t NewSize = 0;
  };
  std::vector<FileChange> FileChanges;
};

class SimulatedPlatform final : public Platform, private InputHost {
 public:
  SimulatedPlatform();

  // --- Setting up a test.
  void SetParameters(std::vector<std::string> parameters) { parameters_ = std::move(parameters); }
  void SetProcessors(unsigned processors) { processors_ = processors; }
  void SetCurrentDirectory(std::optional<std::string> directory) { cwd_ = std::move(directory); }
  void AddDirectory(const std::string& path);
  void AddFile(const std::string& path, Bytes data, bool read_only = false);
  void AddFile(const std::string& path, const std::string& text) { AddFile(path, ToBytes(text)); }
  // Another name for an existing file: a hard link, or with `symbolic` a symbolic link.
  void AddLink(const std::string& path, const std::string& target, bool symbolic);
  // A pipe or device under a name (a FIFO, /dev/stdin).
  void AddStream(const std::string& path, Bytes data);
  // Standard input is a pipe holding these bytes...
  void SetStandardInputPipe(Bytes data) {
    stdin_pipe_ = std::make_shared<SimulatedFile>(SimulatedFile{std::move(data), false, true});
  }
  // ...or redirected from a simulated file.
  void RedirectStandardInput(const std::string& path) { stdin_file_ = path; }
  // The mask of the permission bits that a created file does not get (022 unless set).
  void SetUmask(std::uint32_t umask) { umask_ = umask; }
  void SetFileMode(const std::string& path, std::uint32_t mode) { files_.at(path)->Mode = mode; }
  FaultPlan& Faults() { return faults_; }

  // --- Looking at the result.
  bool HasFile(const std::string& path) const { return files_.count(path) != 0; }
  const Bytes& FileBytes(const std::string& path) const { return files_.at(path)->Data; }
  std::string FileText(const std::string& path) const { return ToString(FileBytes(path)); }
  std::uint32_t FileMode(const std::string& path) const { return files_.at(path)->Mode; }
  std::string StandardOutput() const { return ToString(stdout_->Data); }
  const std::string& StandardError() const { return stderr_; }
  std::int64_t OperationCount() const { return operations_; }
  // For each write to standard error, in order, how many operations had been made before it.
  const std::vector<std::int64_t>& OperationsBeforeErrorWrites() const {
    return operations_before_error_writes_;
  }
  // What the run did to files, in order, for the tests of how a report reaches its file.
  struct FileEvent {
    enum class Kind { kWrite, kTruncate, kLock, kUnlock };
    Kind What;
    std::string Name;       // full path; "" for standard output
    std::size_t Bytes = 0;  // of a write: the bytes it was given
    friend bool operator==(const FileEvent&, const FileEvent&) = default;
  };
  const std::vector<FileEvent>& FileEvents() const { return file_events_; }
  // The signal the run asked to end by (Platform::EndByStop), 0 when it asked for none.
  int EndedByStop() const { return ended_by_stop_; }
  // The bytes that shares made another file's.
  std::int64_t SharedBytes() const { return shared_bytes_; }
  // The bytes the run holds in temporary files: the copies of pipes, and the files it created
  // with CreateTemporary, each at its largest.
  std::int64_t TemporaryBytes() const;
  // How many temporary files CreateTemporary made.
  std::size_t TemporaryFileCount() const { return created_temporaries_; }
  SimulatedConsole& TestConsole() { return console_; }

  // --- Platform.
  std::vector<std::string> Parameters() override { return parameters_; }
  // Its names are a POSIX host's, and so is what the help says it runs on.
  std::string HostName() override { return "POSIX hosts"; }
  std::string FullPath(const std::string& name) override { return ExpandSlashPath(*this, name); }
  unsigned Processors() override { return processors_; }
  std::optional<std::string> CurrentDirectory() override { return cwd_; }
  bool IsSymbolicLink(const std::string& path) override { return symbolic_links_.count(path) != 0; }
  std::optional<FileAttributes> QueryAttributes(const std::string& name) override;
  std::optional<FileIdentity> IdentityOfName(const std::string& name) override;
  std::optional<FileIdentity> IdentityOfHandle(StandardHandle handle) override;
  void WriteCharacters(StandardHandle handle, const std::string& text) override;
  // Host codes are errno values here, whatever the host: tests inject them as such.
  std::string DescribeSystemError(int system_error) override;
  std::string TemporaryDirectory() override { return "/tmp"; }
  void CheckInterrupt() override {}
  // Records the signal; the run then returns the stop's exit code, where a host would end by it.
  void EndByStop(int stop_signal) override { ended_by_stop_ = stop_signal; }
  Console& HostConsole() override { return console_; }

  // Both openings go through the hosts' one input policy (input_spool.h) over the primitives
  // below. A pipe's reads, as it flows or into the copy, meet the read faults of its name and a
  // failing opening of the copy's reading step (FaultPlan::FailOpen); the copy and the temporary
  // files meet the copy's creating and writing steps of the same entry.
  IoResult<std::unique_ptr<ByteFile>> OpenForReading(const std::string& name) override;
  IoResult<std::unique_ptr<ByteFile>> OpenForStreaming(const std::string& name) override;
  IoResult<std::unique_ptr<ByteFile>> CreateTemporary() override;
  IoResult<std::unique_ptr<ByteFile>> Create(const std::string& name,
                                             std::uint32_t new_file_mode) override;
  IoResult<AppendingFile> OpenForAppending(const std::string& name) override;

  // --- Used by the simulated byte files.
  // Counts one operation; ends the run or fails it as the fault plan says. Gives its failure
  // (none: it goes ahead).
  IoError BeginOperation();
  std::int64_t& WrittenTo(const std::string& name) { return written_[name]; }
  void RecordFileEvent(FileEvent event) { file_events_.push_back(std::move(event)); }
  void CountShared(std::int64_t bytes) { shared_bytes_ += bytes; }
  const FaultPlan& Faults() const { return faults_; }
  const IoError& StreamedFault() const { return streamed_fault_; }
  // The failure of a write that makes the temporary files `bytes` larger on the file system of
  // the fault plan, where the copies of pipes lie too (none: it fits above the margin).
  IoError TemporaryMarginMet(std::int64_t bytes) const;
  // The identity of a file as a name or an open handle gives it: nothing for a pipe, the
  // capture buffer of standard output, or a temporary file.
  std::optional<FileIdentity> IdentityOfFile(const SimulatedFile& file) const;
  // Held by every positional read and transfer, which the line engine makes from several
  // threads: they count operations and use up faults like any other read.
  std::mutex& IoMutex() { return io_mutex_; }

 private:
  // The full path a name stands for: a relative one from the current directory, "." and ".."
  // taken away; nothing when it is relative and there is no current directory.
  std::optional<std::string> Resolve(const std::string& name) const;
  std::shared_ptr<SimulatedFile> FindFile(const std::string& path) const;
  bool ParentExists(const std::string& path) const;
  // Why an opening of a name ending in "/" fails.
  IoError SlashNameError(const std::string& name) const;

  // --- InputHost: a handle is an entry of `handles_`, the file it reads and its fault name.
  IoResult<HostInput> OpenInputHandle(const std::string& name) override;
  std::unique_ptr<ByteFile> ReadInPlace(const HostInput& input, bool spool) override;
  std::unique_ptr<ByteFile> ReadAsFlow(const HostInput& input) override;
  IoResult<HostHandle> CreateSpoolHandle() override;
  std::unique_ptr<ByteFile> CopySource(HostHandle input) override;
  std::unique_ptr<ByteFile> SpoolWriter(HostHandle spool) override;
  IoError SpoolMarginFailure(HostHandle spool, std::int64_t bytes) override;
  void CloseHostHandle(HostHandle handle) override;
  void ApplyFileChanges();

  std::vector<std::string> parameters_;
  unsigned processors_ = 4;
  std::optional<std::string> cwd_ = std::string("/work");
  std::map<std::string, std::shared_ptr<SimulatedFile>> files_;
  std::set<std::string> directories_;
  std::set<std::string> symbolic_links_;
  std::shared_ptr<SimulatedFile> stdin_pipe_;
  // The copies of streams, and the files CreateTemporary made.
  std::vector<std::shared_ptr<SimulatedFile>> temporaries_;
  std::size_t created_temporaries_ = 0;
  struct HostFile {
    std::shared_ptr<SimulatedFile> File;
    std::string FaultName;
  };
  std::map<HostHandle, HostFile> handles_;
  HostHandle next_handle_ = 3;
  // The copy's failing step (FailOpen) of the input last opened, and that input's name.
  IoError streamed_fault_;
  std::string spooled_name_;
  std::string stdin_file_;
  std::shared_ptr<SimulatedFile> stdout_ = std::make_shared<SimulatedFile>();
  std::string stderr_;
  std::vector<std::int64_t> operations_before_error_writes_;
  std::map<std::string, std::int64_t> written_;
  std::int64_t operations_ = 0;
  std::uint32_t umask_ = 022;
  std::vector<FileEvent> file_events_;
  std::int64_t shared_bytes_ = 0;
  int ended_by_stop_ = 0;
  FaultPlan faults_;
  std::mutex io_mutex_;
  SimulatedConsole console_;
};

}  // namespace velna
