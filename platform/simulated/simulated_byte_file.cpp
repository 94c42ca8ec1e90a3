// The simulated platform's open files (see simulated_byte_file.h).
#include "platform/simulated/simulated_byte_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/buffered_byte_file.h"
#include "platform/dos_errors.h"

namespace velna {
namespace {

// The error of a read of `count` bytes at `at` of the file `name` (none: it goes ahead): the
// first read fault that covers one of those bytes, which the hit uses up.
IoError UseReadFault(SimulatedPlatform& platform, const std::string& name, std::int64_t at,
                     std::size_t count) {
  for (auto& fault : platform.Faults().ReadFaults) {
    bool covers = fault.Name == name && fault.Offset >= at &&
                  fault.Offset < at + static_cast<std::int64_t>(count);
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

class SimulatedByteFile final : public BufferedByteFile {
 public:
  using Placement = SimulatedPlacement;

  SimulatedByteFile(SimulatedPlatform& platform, std::shared_ptr<SimulatedFile> file,
                    std::string fault_name, Placement placement, bool keeps_room)
      : BufferedByteFile(Ownership::kOwned, Reads::kAtOwnPosition, true),
        platform_(platform),
        file_(std::move(file)),
        fault_name_(std::move(fault_name)),
        placement_(placement) {
    if (keeps_room) KeepRoom();
  }

  bool CanReadAt() const override { return true; }

  // The host's read itself, under the lock the engine's threads share.
  IoResult<std::size_t> ReadAt(std::int64_t offset, void* data, std::size_t count) override {
    std::lock_guard<std::mutex> lock(platform_.IoMutex());
    if (count == 0) return {0};
    return HostRead(static_cast<std::uint8_t*>(data), count, offset);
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
    // Bytes still in the output's write-behind come first, as on a host.
    if (IoStatus flushed = target->Flush(); !flushed.Ok()) return {true, 0, flushed.Error};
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
      target->Put(file_->Data.data() + at, allowed, target->Position());
      target->Advance(static_cast<std::int64_t>(allowed));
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
    if (IoStatus flushed = target->Flush(); !flushed.Ok()) return {true, 0, flushed.Error};
    const std::int64_t at = target->Position();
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
    target->Advance(length);
    platform_.CountShared(length);
    return {true, static_cast<std::size_t>(length), {}};
  }

  IoResult<std::int64_t> Size() override {
    if (IoError error = platform_.BeginOperation(); error.Failed()) return {0, error};
    const auto& fail = platform_.Faults().FailSize;
    if (auto found = fail.find(fault_name_); found != fail.end()) return {0, found->second};
    return {static_cast<std::int64_t>(file_->Data.size())};
  }

  std::optional<FileIdentity> Identity() const override { return platform_.IdentityOfFile(*file_); }
  std::optional<std::uint32_t> PermissionBits() const override {
    if (!Identity()) return std::nullopt;
    return file_->Mode;
  }

 private:
  static constexpr std::size_t kTransferPiece = 4096;

  IoResult<std::size_t> HostRead(std::uint8_t* data, std::size_t count,
                                 std::int64_t offset) override {
    if (IoError error = platform_.BeginOperation(); error.Failed()) return {0, error};
    if (IoError error = ReadFaultAt(offset, count); error.Failed()) return {0, error};
    const Bytes& bytes = file_->Data;
    if (offset >= static_cast<std::int64_t>(bytes.size())) return {0};
    std::size_t take = std::min(count, bytes.size() - static_cast<std::size_t>(offset));
    std::memcpy(data, bytes.data() + offset, take);
    return {take};
  }

  // A full disk (error 101) takes what still fits before it fails, as a host's write does.
  IoStatus HostWrite(const std::uint8_t* data, std::size_t count, std::int64_t offset) override {
    if (IoError error = platform_.BeginOperation(); error.Failed()) return {error};
    if (fault_name_ == kTemporaryName && platform_.StreamedFault().Step == IoStep::kCopyWrite) {
      return {platform_.StreamedFault()};
    }
    platform_.RecordFileEvent({SimulatedPlatform::FileEvent::Kind::kWrite, fault_name_, count});
    std::size_t allowed = count;
    IoError error = WriteFaultAllows(count, allowed);
    Put(data, allowed, offset);
    return {error};
  }

  IoStatus HostSeek(std::int64_t) override { return {}; }

  IoStatus HostTruncate(std::int64_t size) override {
    platform_.RecordFileEvent({SimulatedPlatform::FileEvent::Kind::kTruncate, fault_name_, 0});
    if (static_cast<std::size_t>(size) < file_->Data.size()) {
      file_->Data.resize(static_cast<std::size_t>(size));
    }
    return {};
  }

  IoStatus HostClose() override { return {platform_.BeginOperation()}; }

  IoError RoomFailure(std::int64_t grows) override { return platform_.TemporaryMarginMet(grows); }

  // The error of a read of `count` bytes at `at` (none: it goes ahead); a hit uses the fault up.
  IoError ReadFaultAt(std::int64_t at, std::size_t count) {
    const auto size = static_cast<std::int64_t>(file_->Data.size());
    const std::int64_t end = std::min(at + static_cast<std::int64_t>(count), size);
    return UseReadFault(platform_, fault_name_, at,
                        static_cast<std::size_t>(std::max(at, end) - at));
  }

  // Stores `count` bytes at `offset` (or the end) and counts them as written.
  void Put(const void* data, std::size_t count, std::int64_t offset) {
    Bytes& bytes = file_->Data;
    if (placement_ == Placement::kAtEnd) offset = static_cast<std::int64_t>(bytes.size());
    if (bytes.size() < static_cast<std::size_t>(offset) + count) {
      bytes.resize(static_cast<std::size_t>(offset) + count);
    }
    if (count > 0) std::memcpy(bytes.data() + offset, data, count);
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
};

// A pipe read as it flows: it gives its bytes once, in order, taking them from the pipe, and has
// no size or positions. Its reads fail as the copy of a pipe would at its reading step.
class SimulatedStreamFile final : public BufferedByteFile {
 public:
  SimulatedStreamFile(SimulatedPlatform& platform, std::shared_ptr<SimulatedFile> pipe,
                      std::string fault_name, bool meets_read_faults)
      : BufferedByteFile(Ownership::kOwned, Reads::kAsTheyFlow, false),
        platform_(platform),
        pipe_(std::move(pipe)),
        fault_name_(std::move(fault_name)),
        meets_read_faults_(meets_read_faults) {}

  IoResult<std::int64_t> Size() override { return {0, {dos::kAccessDenied, ESPIPE}}; }

 private:
  IoResult<std::size_t> HostRead(std::uint8_t* data, std::size_t count,
                                 std::int64_t taken) override {
    if (IoError error = platform_.BeginOperation(); error.Failed()) return {0, Copying(error)};
    if (platform_.StreamedFault().Step == IoStep::kCopyRead) return {0, platform_.StreamedFault()};
    Bytes& bytes = pipe_->Data;
    std::size_t take = std::min(count, bytes.size());
    if (meets_read_faults_) {
      if (IoError fault = UseReadFault(platform_, fault_name_, taken, take); fault.Failed()) {
        return {0, Copying(fault)};
      }
    }
    if (take > 0) std::memcpy(data, bytes.data(), take);
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    return {take};
  }
  IoStatus HostWrite(const std::uint8_t*, std::size_t, std::int64_t) override {
    return {{dos::kAccessDenied, EBADF}};
  }
  IoStatus HostSeek(std::int64_t) override { return {{dos::kAccessDenied, ESPIPE}}; }
  IoStatus HostTruncate(std::int64_t) override { return {{dos::kAccessDenied, EINVAL}}; }
  IoStatus HostClose() override { return {platform_.BeginOperation()}; }

  static IoError Copying(IoError error) {
    error.Step = IoStep::kCopyRead;
    return error;
  }

  SimulatedPlatform& platform_;
  std::shared_ptr<SimulatedFile> pipe_;
  std::string fault_name_;
  bool meets_read_faults_;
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

std::unique_ptr<ByteFile> OpenSimulatedFile(SimulatedPlatform& platform,
                                            std::shared_ptr<SimulatedFile> file,
                                            std::string fault_name, SimulatedPlacement placement,
                                            bool keeps_room) {
  return std::make_unique<SimulatedByteFile>(platform, std::move(file), std::move(fault_name),
                                             placement, keeps_room);
}

std::unique_ptr<ByteFile> OpenSimulatedStream(SimulatedPlatform& platform,
                                              std::shared_ptr<SimulatedFile> pipe,
                                              std::string fault_name, bool meets_read_faults) {
  return std::make_unique<SimulatedStreamFile>(platform, std::move(pipe), std::move(fault_name),
                                               meets_read_faults);
}

std::unique_ptr<AppendLock> MakeSimulatedAppendLock(SimulatedPlatform& platform, std::string name) {
  return std::make_unique<SimulatedAppendLock>(platform, std::move(name));
}

}  // namespace velna
