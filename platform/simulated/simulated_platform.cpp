// The in-memory platform for tests (see simulated_platform.h).
#include "platform/simulated/simulated_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/dos_errors.h"
#include "platform/process_end.h"
#include "platform/spool_margin.h"

namespace velna {
namespace {

// A name ending in "/" can only be a directory, as on the host: it never opens or creates a file.
bool EndsInSlash(const std::string& name) {
  return name.size() > 1 && name.back() == '/';
}

// The fault name of the files CreateTemporary makes: no path names them.
const std::string kTemporaryName = "(temporary)";

std::string ParentOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

class SimulatedByteFile final : public ByteFile {
 public:
  enum class Placement { kAtPosition, kAtEnd };

  SimulatedByteFile(SimulatedPlatform& platform, std::shared_ptr<SimulatedFile> file,
                    std::string fault_name, Placement placement)
      : platform_(platform),
        file_(std::move(file)),
        fault_name_(std::move(fault_name)),
        placement_(placement) {}

  IoResult<std::size_t> Read(void* data, std::size_t count) override {
    if (count == 0) return {0};
    if (IoError error = platform_.BeginOperation(); error.Failed()) return {0, error};
    if (IoError error = ReadFaultAt(position_, count); error.Failed()) return {0, error};
    const Bytes& bytes = file_->Data;
    if (position_ >= static_cast<std::int64_t>(bytes.size())) return {0};
    std::size_t take = std::min(count, bytes.size() - static_cast<std::size_t>(position_));
    std::memcpy(data, bytes.data() + position_, take);
    position_ += static_cast<std::int64_t>(take);
    return {take};
  }

  IoResult<std::size_t> Write(const void* data, std::size_t count) override {
    if (count == 0) return {0};
    if (IoError error = platform_.BeginOperation(); error.Failed()) return {0, error};
    if (fault_name_ == kTemporaryName && platform_.StreamedFault().Step == IoStep::kCopyWrite) {
      return {0, platform_.StreamedFault()};
    }
    if (fault_name_ == kTemporaryName) {
      const auto end = position_ + static_cast<std::int64_t>(count);
      const auto size = static_cast<std::int64_t>(file_->Data.size());
      if (IoError margin = platform_.TemporaryMarginMet(end - std::max(position_, size));
          margin.Failed()) {
        return {0, margin};
      }
    }
    platform_.RecordFileEvent({SimulatedPlatform::FileEvent::Kind::kWrite, fault_name_, count});
    std::size_t allowed = count;
    IoError error = WriteFaultAllows(count, allowed);
    Put(data, allowed);
    return {allowed, error};
  }

  bool CanReadAt() const override { return true; }

  IoResult<std::size_t> ReadAt(std::int64_t offset, void* data, std::size_t count) override {
    std::lock_guard<std::mutex> lock(platform_.IoMutex());
    if (count == 0) return {0};
    if (IoError error = platform_.BeginOperation(); error.Failed()) return {0, error};
    if (IoError fault = ReadFaultAt(offset, count); fault.Failed()) return {0, fault};
    const Bytes& bytes = file_->Data;
    if (offset >= static_cast<std::int64_t>(bytes.size())) return {0};
    std::size_t take = std::min(count, bytes.size() - static_cast<std::size_t>(offset));
    std::memcpy(data, bytes.data() + offset, take);
    return {take};
  }

  // A mapping is a copy here, made under the same faults as a positional read; its end reports a
  // file that shrank meanwhile, as the host's does.
  bool CanMap() const override { return true; }

  IoResult<std::optional<MappedBytes>> Map(std::int64_t offset, std::size_t count) override {
    std::lock_guard<std::mutex> lock(platform_.IoMutex());
    const Bytes& bytes = file_->Data;
    if (count == 0 || offset < 0 ||
        offset + static_cast<std::int64_t>(count) > static_cast<std::int64_t>(bytes.size())) {
      return {};
    }
    if (IoError error = platform_.BeginOperation(); error.Failed()) return {{}, error};
    if (IoError fault = ReadFaultAt(offset, count); fault.Failed()) return {{}, fault};
    auto* copy = static_cast<std::uint8_t*>(std::malloc(count));
    if (copy == nullptr) return {};
    std::memcpy(copy, bytes.data() + offset, count);
    return {MappedBytes{copy, offset, count, copy, count}};
  }

  IoStatus Unmap(const MappedBytes& mapped) override {
    std::free(mapped.Mapping);
    std::lock_guard<std::mutex> lock(platform_.IoMutex());
    bool whole = static_cast<std::int64_t>(file_->Data.size()) >=
                 mapped.Offset + static_cast<std::int64_t>(mapped.Count);
    return whole ? IoStatus{} : IoStatus{dos::kHardwareFailure};
  }

  // Moves the range as the host does: into a file in one read and one write, which meet the
  // read and write faults like any others; into standard output (a pipe, for the host) in
  // page-sized pieces, as sendfile moves pages, so a fault stops it after the pieces before.
  TransferResult TransferTo(std::int64_t offset, std::size_t count, ByteFile& output) override {
    auto* target = dynamic_cast<SimulatedByteFile*>(&output);
    if (target == nullptr) return {};
    if (IoError error = platform_.BeginOperation(); error.Failed()) return {true, 0, error};
    const std::size_t piece = target->placement_ == Placement::kAtEnd ? kTransferPiece : count;
    std::size_t moved = 0;
    IoError failure;
    const auto size = static_cast<std::int64_t>(file_->Data.size());
    while (moved < count && !failure.Failed()) {
      std::int64_t at = offset + static_cast<std::int64_t>(moved);
      if (at >= size) break;
      std::size_t step = std::min({piece, count - moved, static_cast<std::size_t>(size - at)});
      failure = ReadFaultAt(at, step);
      if (failure.Failed()) break;
      std::size_t allowed = step;
      platform_.RecordFileEvent(
          {SimulatedPlatform::FileEvent::Kind::kWrite, target->fault_name_, step});
      failure = target->WriteFaultAllows(step, allowed);
      target->Put(file_->Data.data() + at, allowed);
      moved += allowed;
    }
    return {true, moved, failure};
  }

  // Shares as a file system with shared extents does: whole blocks, into a file at a block's
  // start that holds nothing past it, never into standard output or an appending file (a pipe,
  // or a place the offset does not name, for the host). The blocks are not read, so a read fault
  // in them is not met, and they take no room: only an output whose disk is full already, or
  // that fails at its first byte, fails the share, with nothing shared.
  TransferResult ShareTo(std::int64_t offset, std::int64_t count, ByteFile& output) override {
    auto* target = dynamic_cast<SimulatedByteFile*>(&output);
    const FaultPlan& plan = platform_.Faults();
    const std::int64_t block = plan.ShareBlock;
    if (target == nullptr || target == this || block <= 0 ||
        target->placement_ != Placement::kAtPosition) {
      return {};
    }
    if (IoError error = platform_.BeginOperation(); error.Failed()) return {true, 0, error};
    const auto size = static_cast<std::int64_t>(file_->Data.size());
    const std::int64_t at = target->position_;
    std::int64_t length = std::min(count, size - offset) / block * block;
    if (plan.ShareRefused || target->file_ == file_ || length <= 0 || offset % block != 0 ||
        at % block != 0 || at != static_cast<std::int64_t>(target->file_->Data.size())) {
      return {};
    }
    const std::int64_t written = platform_.WrittenTo(target->fault_name_);
    for (const auto& fault : plan.WriteFaults) {
      if (fault.Name == target->fault_name_ && written >= fault.AfterBytes) {
        return {true, 0, {fault.Error, fault.System}};
      }
    }
    Bytes& bytes = target->file_->Data;
    bytes.insert(bytes.end(), file_->Data.begin() + offset, file_->Data.begin() + offset + length);
    target->position_ += length;
    platform_.CountShared(length);
    return {true, static_cast<std::size_t>(length), {}};
  }

  IoStatus Flush() override { return {}; }
  IoStatus Seek(std::int64_t offset) override {
    position_ = offset;
    return {};
  }

  IoResult<std::int64_t> Size() override {
    if (IoError error = platform_.BeginOperation(); error.Failed()) return {0, error};
    const auto& fail = platform_.Faults().FailSize;
    if (auto found = fail.find(fault_name_); found != fail.end()) return {0, found->second};
    return {static_cast<std::int64_t>(file_->Data.size())};
  }

  std::int64_t Position() const override { return position_; }

  IoStatus Truncate(std::int64_t size) override {
    platform_.RecordFileEvent({SimulatedPlatform::FileEvent::Kind::kTruncate, fault_name_, 0});
    if (static_cast<std::size_t>(size) < file_->Data.size()) {
      file_->Data.resize(static_cast<std::size_t>(size));
    }
    return {};
  }

  IoStatus Close() override { return {platform_.BeginOperation()}; }
  bool IsRegular() const override { return true; }
  std::optional<FileIdentity> Identity() const override { return platform_.IdentityOfFile(*file_); }
  std::optional<std::uint32_t> PermissionBits() const override {
    if (!Identity()) return std::nullopt;
    return file_->Mode;
  }

 private:
  static constexpr std::size_t kTransferPiece = 4096;

  // The error of a read of `count` bytes at `at` (none: it goes ahead); a hit uses the fault up.
  IoError ReadFaultAt(std::int64_t at, std::size_t count) {
    for (auto& fault : platform_.Faults().ReadFaults) {
      bool covers = fault.Name == fault_name_ && fault.Offset >= at &&
                    fault.Offset < at + static_cast<std::int64_t>(count) &&
                    fault.Offset < static_cast<std::int64_t>(file_->Data.size());
      if (!covers || fault.Times == 0) continue;
      if (fault.Skip > 0) {
        --fault.Skip;
        continue;
      }
      if (fault.Times > 0) --fault.Times;
      return {fault.Error, fault.System};
    }
    return {};
  }

  // Stores `count` bytes at the position (or the end) and counts them as written.
  void Put(const void* data, std::size_t count) {
    Bytes& bytes = file_->Data;
    if (placement_ == Placement::kAtEnd) position_ = static_cast<std::int64_t>(bytes.size());
    if (bytes.size() < static_cast<std::size_t>(position_) + count) {
      bytes.resize(static_cast<std::size_t>(position_) + count);
    }
    if (count > 0) std::memcpy(bytes.data() + position_, data, count);
    position_ += static_cast<std::int64_t>(count);
    platform_.WrittenTo(fault_name_) += static_cast<std::int64_t>(count);
  }

  // Gives the error this write meets (none: it goes ahead) and how many bytes it still writes.
  IoError WriteFaultAllows(std::size_t count, std::size_t& allowed) {
    std::int64_t written = platform_.WrittenTo(fault_name_);
    for (const auto& fault : platform_.Faults().WriteFaults) {
      if (fault.Name != fault_name_) continue;
      if (written + static_cast<std::int64_t>(count) <= fault.AfterBytes) continue;
      std::int64_t room = std::max<std::int64_t>(0, fault.AfterBytes - written);
      allowed = fault.Error == dos::kDiskWriteError ? static_cast<std::size_t>(room) : 0;
      return {fault.Error, fault.System};
    }
    allowed = count;
    return {};
  }

  SimulatedPlatform& platform_;
  std::shared_ptr<SimulatedFile> file_;
  std::string fault_name_;
  Placement placement_;
  std::int64_t position_ = 0;
};

// A pipe read as it flows: it gives its bytes once, in order, and has no size or positions. Its
// reads fail as the copy of a pipe would at its reading step.
class SimulatedStreamFile final : public ByteFile {
 public:
  SimulatedStreamFile(SimulatedPlatform& platform, Bytes data, std::string fault_name)
      : platform_(platform), data_(std::move(data)), fault_name_(std::move(fault_name)) {}

  IoResult<std::size_t> Read(void* data, std::size_t count) override {
    if (count == 0) return {0};
    if (IoError error = platform_.BeginOperation(); error.Failed()) return {0, Copying(error)};
    if (platform_.StreamedFault().Step == IoStep::kCopyRead) return {0, platform_.StreamedFault()};
    std::size_t take = std::min(count, data_.size() - static_cast<std::size_t>(position_));
    for (auto& fault : platform_.Faults().ReadFaults) {
      bool covers = fault.Name == fault_name_ && fault.Offset >= position_ &&
                    fault.Offset < position_ + static_cast<std::int64_t>(take);
      if (!covers || fault.Times == 0) continue;
      if (fault.Skip > 0) {
        --fault.Skip;
        continue;
      }
      if (fault.Times > 0) --fault.Times;
      return {0, Copying({fault.Error, fault.System})};
    }
    if (take > 0) std::memcpy(data, data_.data() + position_, take);
    position_ += static_cast<std::int64_t>(take);
    return {take};
  }
  IoResult<std::size_t> Write(const void*, std::size_t) override {
    return {0, {dos::kAccessDenied, EBADF}};
  }
  IoStatus Flush() override { return {}; }
  IoStatus Seek(std::int64_t) override { return {{dos::kAccessDenied, ESPIPE}}; }
  IoResult<std::int64_t> Size() override { return {0, {dos::kAccessDenied, ESPIPE}}; }
  std::int64_t Position() const override { return position_; }
  IoStatus Truncate(std::int64_t) override { return {{dos::kAccessDenied, EINVAL}}; }
  IoStatus Close() override { return {platform_.BeginOperation()}; }
  bool IsRegular() const override { return false; }

 private:
  static IoError Copying(IoError error) {
    error.Step = IoStep::kCopyRead;
    return error;
  }

  SimulatedPlatform& platform_;
  Bytes data_;
  std::string fault_name_;
  std::int64_t position_ = 0;
};

// The lock of an appending opening. Another program's lock (FaultPlan::LockedElsewhere) outlasts
// any wait: taking it fails as a wait that ran out.
class SimulatedAppendLock final : public AppendLock {
 public:
  SimulatedAppendLock(SimulatedPlatform& platform, std::string name)
      : platform_(platform), name_(std::move(name)) {}
  ~SimulatedAppendLock() override { Release(); }

  IoError Acquire() override {
    if (platform_.Faults().LockedElsewhere.count(name_) != 0) {
      return {dos::kLockViolation, 0};
    }
    held_ = true;
    platform_.RecordFileEvent({SimulatedPlatform::FileEvent::Kind::kLock, name_, 0});
    return {};
  }
  void Release() override {
    if (!held_) return;
    held_ = false;
    platform_.RecordFileEvent({SimulatedPlatform::FileEvent::Kind::kUnlock, name_, 0});
  }

 private:
  SimulatedPlatform& platform_;
  std::string name_;
  bool held_ = false;
};

}  // namespace

SimulatedPlatform::SimulatedPlatform() {
  directories_.insert("/");
  AddDirectory("/work");
}

void SimulatedPlatform::AddDirectory(const std::string& path) {
  for (std::string at = path; at != "/"; at = ParentOf(at)) directories_.insert(at);
}

void SimulatedPlatform::AddFile(const std::string& path, Bytes data, bool read_only) {
  AddDirectory(ParentOf(path));
  files_[path] = std::make_shared<SimulatedFile>(SimulatedFile{std::move(data), read_only, false});
}

void SimulatedPlatform::AddLink(const std::string& path, const std::string& target, bool symbolic) {
  files_[path] = files_.at(target);
  if (symbolic) symbolic_links_.insert(path);
}

void SimulatedPlatform::AddStream(const std::string& path, Bytes data) {
  AddDirectory(ParentOf(path));
  files_[path] = std::make_shared<SimulatedFile>(SimulatedFile{std::move(data), false, true});
}

std::string SimulatedPlatform::DescribeSystemError(int system_error) {
  return std::strerror(system_error);
}

void SimulatedPlatform::ApplyFileChanges() {
  using Kind = FaultPlan::FileChange::Kind;
  for (const auto& change : faults_.FileChanges) {
    if (change.AtOperation != operations_) continue;
    auto file = FindFile(change.Name);
    switch (change.Change) {
      case Kind::kRename:
        if (file) files_[change.NewName] = file;
        files_.erase(change.Name);
        break;
      case Kind::kLink:
        if (file) files_[change.NewName] = file;
        break;
      case Kind::kReplace:
        files_[change.Name] =
            std::make_shared<SimulatedFile>(SimulatedFile{ToBytes(change.NewBytes), false, false});
        break;
      case Kind::kRemove:
        files_.erase(change.Name);
        break;
      case Kind::kTruncate:
        if (file && static_cast<std::size_t>(change.NewSize) < file->Data.size()) {
          file->Data.resize(static_cast<std::size_t>(change.NewSize));
        }
        break;
    }
  }
}

IoError SimulatedPlatform::BeginOperation() {
  ++operations_;
  ApplyFileChanges();
  if (faults_.GrowFromOperation > 0 && operations_ >= faults_.GrowFromOperation) {
    if (auto file = FindFile(faults_.GrowName)) {
      file->Data.insert(file->Data.end(), faults_.GrowBytes.begin(), faults_.GrowBytes.end());
    }
  }
  if (operations_ == faults_.InterruptAtOperation) throw ProcessEnd{kInterruptExitCode, {}};
  if (operations_ == faults_.StopAtOperation) EndOnStop(faults_.StopSignal, faults_.StopName);
  if (operations_ == faults_.FailAtOperation) return faults_.FailAtOperationError;
  return {};
}

std::optional<std::string> SimulatedPlatform::Resolve(const std::string& name) const {
  if (name.empty()) return name;
  std::string joined = name;
  if (name[0] != '/') {
    if (!cwd_) return std::nullopt;
    joined = *cwd_ + "/" + name;
  }
  std::vector<std::string> kept;
  std::string::size_type start = 0;
  while (start <= joined.size()) {
    auto slash = std::min(joined.find('/', start), joined.size());
    std::string part = joined.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  std::string path;
  for (const auto& part : kept) path += "/" + part;
  // A trailing "/" says the name must be a directory; the openings look at it.
  if (!path.empty() && name.ends_with('/')) path += '/';
  return path.empty() ? "/" : path;
}

std::shared_ptr<SimulatedFile> SimulatedPlatform::FindFile(const std::string& path) const {
  auto found = files_.find(path);
  return found == files_.end() ? nullptr : found->second;
}

std::shared_ptr<SimulatedFile> SimulatedPlatform::StandardOutputFile() const {
  if (stdout_file_.empty()) return stdout_;
  return FindFile(stdout_file_);
}

bool SimulatedPlatform::ParentExists(const std::string& path) const {
  return directories_.count(ParentOf(path)) != 0;
}

// The host's answers, errno included, so the reason line reads as it would: a directory cannot be
// opened or created as a file (access denied), a file under a name with "/" behind it is no
// directory (path not found), and the name of nothing with "/" behind it is not found, whether it
// is read or created.
IoError SimulatedPlatform::SlashNameError(const std::string& name) const {
  const std::string bare = name.substr(0, name.size() - 1);
  if (directories_.count(bare) != 0) return {dos::kAccessDenied, EISDIR};
  if (files_.count(bare) != 0) return {dos::kPathNotFound, ENOTDIR};
  if (!ParentExists(bare)) return {dos::kPathNotFound, ENOENT};
  return {dos::kFileNotFound, ENOENT};
}

std::optional<FileAttributes> SimulatedPlatform::QueryAttributes(const std::string& typed) {
  auto resolved = Resolve(typed);
  if (!resolved) return std::nullopt;
  const std::string& name = *resolved;
  if (directories_.count(name) != 0) return FileAttributes{true};
  if (files_.count(name) != 0) return FileAttributes{false};
  return std::nullopt;
}

std::optional<FileIdentity> SimulatedPlatform::IdentityOfFile(const SimulatedFile& file) const {
  auto is = [&file](const std::shared_ptr<SimulatedFile>& other) { return other.get() == &file; };
  if (file.Stream || &file == stdout_.get() ||
      std::any_of(temporaries_.begin(), temporaries_.end(), is)) {
    return std::nullopt;
  }
  return FileIdentity{1, reinterpret_cast<std::uintptr_t>(&file)};
}

std::optional<FileIdentity> SimulatedPlatform::IdentityOfName(const std::string& typed) {
  auto name = Resolve(typed);
  if (!name) return std::nullopt;
  auto file = FindFile(*name);
  if (!file) return std::nullopt;
  return IdentityOfFile(*file);
}

std::optional<FileIdentity> SimulatedPlatform::IdentityOfHandle(StandardHandle handle) {
  switch (handle) {
    case StandardHandle::kInput:
      return stdin_file_.empty() ? std::nullopt : IdentityOfName(stdin_file_);
    case StandardHandle::kOutput:
      return stdout_file_.empty() ? std::nullopt : IdentityOfName(stdout_file_);
    case StandardHandle::kError:
      return std::nullopt;
  }
  return std::nullopt;
}

void SimulatedPlatform::WriteCharacters(StandardHandle handle, const std::string& text) {
  if (handle == StandardHandle::kError) {
    stderr_ += text;
    operations_before_error_writes_.push_back(operations_);
    return;
  }
  auto target = StandardOutputFile();
  if (target) target->Data.insert(target->Data.end(), text.begin(), text.end());
}

IoError SimulatedPlatform::SpoolMarginMet(std::int64_t bytes) const {
  const std::int64_t size = faults_.SpoolFileSystemSize;
  if (size <= 0) return {};
  // Written in blocks of 1 MiB, as the host's copy writes; each is weighed before it is written.
  constexpr std::int64_t kBlock = 1 << 20;
  for (std::int64_t written = 0; written < bytes; written += kBlock) {
    const std::int64_t free = faults_.SpoolFree - written;
    if (SpoolWouldCrossMargin(size, free, std::min(kBlock, bytes - written))) {
      return {dos::kDiskWriteError, ENOSPC, IoStep::kCopyMargin, free};
    }
  }
  return {};
}

IoError SimulatedPlatform::TemporaryMarginMet(std::int64_t bytes) const {
  const std::int64_t size = faults_.SpoolFileSystemSize;
  if (size <= 0 || bytes <= 0) return {};
  const std::int64_t free = faults_.SpoolFree - TemporaryBytes();
  if (!SpoolWouldCrossMargin(size, free, bytes)) return {};
  return {dos::kDiskWriteError, ENOSPC, IoStep::kCopyMargin, free};
}

std::shared_ptr<SimulatedFile> SimulatedPlatform::ReadableFile(const std::string& name,
                                                               IoError& failure) {
  std::shared_ptr<SimulatedFile> source;
  if (name.empty()) {
    source = stdin_file_.empty() ? stdin_pipe_ : FindFile(stdin_file_);
  } else {
    source = FindFile(name);
  }
  if (!source) return nullptr;
  if (source->Stream) {
    failure = SpoolMarginMet(static_cast<std::int64_t>(source->Data.size()));
    if (failure.Failed()) return nullptr;
    // A pipe yields its bytes once, into the copy; a later opening finds it drained.
    auto copy = std::make_shared<SimulatedFile>(SimulatedFile{source->Data, false, false});
    source->Data.clear();
    source = copy;
    temporaries_.push_back(copy);
  }
  return source;
}

IoResult<std::unique_ptr<ByteFile>> SimulatedPlatform::OpenForReading(const std::string& typed) {
  if (IoError error = BeginOperation(); error.Failed()) return {nullptr, error};
  auto resolved = Resolve(typed);
  if (!resolved) return {nullptr, {dos::kPathNotFound, ENOENT}};
  const std::string& name = *resolved;
  if (auto fail = faults_.FailOpen.find(name); fail != faults_.FailOpen.end()) {
    return {nullptr, fail->second};
  }
  if (!name.empty() && directories_.count(name) != 0) {
    return {nullptr, {dos::kAccessDenied, EISDIR}};
  }
  if (EndsInSlash(name)) return {nullptr, SlashNameError(name)};
  IoError spool_failure;
  auto file = ReadableFile(name, spool_failure);
  if (spool_failure.Failed()) return {nullptr, spool_failure};
  if (!file) {
    if (name.empty()) return {nullptr, {dos::kInvalidHandle, EBADF}};
    return {nullptr, {ParentExists(name) ? dos::kFileNotFound : dos::kPathNotFound, ENOENT}};
  }
  return {std::make_unique<SimulatedByteFile>(*this, std::move(file), name,
                                              SimulatedByteFile::Placement::kAtPosition)};
}

IoResult<std::unique_ptr<ByteFile>> SimulatedPlatform::OpenForStreaming(const std::string& typed) {
  auto resolved = Resolve(typed);
  std::shared_ptr<SimulatedFile> source;
  if (resolved) {
    source =
        resolved->empty() ? (stdin_file_.empty() ? stdin_pipe_ : nullptr) : FindFile(*resolved);
  }
  if (!source || !source->Stream || directories_.count(*resolved) != 0) {
    return OpenForReading(typed);
  }
  if (IoError error = BeginOperation(); error.Failed()) return {nullptr, error};
  const std::string& name = *resolved;
  streamed_fault_ = {};
  if (auto fail = faults_.FailOpen.find(name); fail != faults_.FailOpen.end()) {
    if (fail->second.Step == IoStep::kAsked) return {nullptr, fail->second};
    streamed_fault_ = fail->second;
  }
  Bytes data = std::move(source->Data);
  source->Data.clear();
  return {std::make_unique<SimulatedStreamFile>(*this, std::move(data), name)};
}

IoResult<std::unique_ptr<ByteFile>> SimulatedPlatform::CreateTemporary() {
  if (IoError error = BeginOperation(); error.Failed()) {
    error.Step = IoStep::kCopyCreate;
    return {nullptr, error};
  }
  if (streamed_fault_.Step == IoStep::kCopyCreate) return {nullptr, streamed_fault_};
  temporaries_.push_back(std::make_shared<SimulatedFile>());
  ++created_temporaries_;
  return {std::make_unique<SimulatedByteFile>(*this, temporaries_.back(), kTemporaryName,
                                              SimulatedByteFile::Placement::kAtPosition)};
}

std::int64_t SimulatedPlatform::TemporaryBytes() const {
  std::int64_t bytes = 0;
  for (const auto& file : temporaries_) bytes += static_cast<std::int64_t>(file->Data.size());
  return bytes;
}

IoResult<std::unique_ptr<ByteFile>> SimulatedPlatform::Create(const std::string& typed,
                                                              std::uint32_t new_file_mode) {
  if (IoError error = BeginOperation(); error.Failed()) return {nullptr, error};
  auto resolved = Resolve(typed);
  if (!resolved) return {nullptr, {dos::kPathNotFound, ENOENT}};
  const std::string& name = *resolved;
  if (auto fail = faults_.FailOpen.find(name);
      fail != faults_.FailOpen.end() && fail->second.Step == IoStep::kAsked) {
    return {nullptr, fail->second};
  }
  if (name.empty()) {
    return {std::make_unique<SimulatedByteFile>(*this, StandardOutputFile(), name,
                                                SimulatedByteFile::Placement::kAtEnd)};
  }
  if (directories_.count(name) != 0) {
    return {nullptr, {dos::kAccessDenied, EISDIR}};
  }
  if (EndsInSlash(name)) return {nullptr, SlashNameError(name)};
  if (!ParentExists(name)) {
    return {nullptr, {dos::kPathNotFound, ENOENT}};
  }
  auto file = FindFile(name);
  if (file && file->ReadOnly) {
    return {nullptr, {dos::kAccessDenied, EACCES}};
  }
  if (!file) {
    file = std::make_shared<SimulatedFile>();
    file->Mode = new_file_mode & ~umask_;
    files_[name] = file;
  }
  return {std::make_unique<SimulatedByteFile>(*this, std::move(file), name,
                                              SimulatedByteFile::Placement::kAtPosition)};
}

IoResult<AppendingFile> SimulatedPlatform::OpenForAppending(const std::string& typed) {
  if (IoError error = BeginOperation(); error.Failed()) return {{}, error};
  auto resolved = Resolve(typed);
  if (!resolved) return {{}, {dos::kPathNotFound, ENOENT}};
  const std::string& name = *resolved;
  if (auto fail = faults_.FailOpen.find(name);
      fail != faults_.FailOpen.end() && fail->second.Step == IoStep::kAsked) {
    return {{}, fail->second};
  }
  if (directories_.count(name) != 0) return {{}, {dos::kAccessDenied, EISDIR}};
  if (EndsInSlash(name)) return {{}, SlashNameError(name)};
  auto file = FindFile(name);
  if (!file) {
    if (!ParentExists(name)) return {{}, {dos::kPathNotFound, ENOENT}};
    file = std::make_shared<SimulatedFile>();
    files_[name] = file;
  }
  if (file->ReadOnly) return {{}, {dos::kAccessDenied, EACCES}};
  AppendingFile appending;
  appending.File = std::make_unique<SimulatedByteFile>(*this, std::move(file), name,
                                                       SimulatedByteFile::Placement::kAtEnd);
  appending.Lock = std::make_unique<SimulatedAppendLock>(*this, name);
  return {std::move(appending)};
}

}  // namespace velna
