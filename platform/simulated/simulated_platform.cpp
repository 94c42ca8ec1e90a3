// The in-memory platform for tests (see simulated_platform.h).
#include "platform/simulated/simulated_platform.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/dos_errors.h"
#include "platform/process_end.h"

namespace velna {
namespace {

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
    if (int error = platform_.BeginOperation(); error != 0) return {0, error};
    if (int error = ReadFaultAt(position_, count); error != 0) return {0, error};
    const Bytes& bytes = file_->Data;
    if (position_ >= static_cast<std::int64_t>(bytes.size())) return {0};
    std::size_t take = std::min(count, bytes.size() - static_cast<std::size_t>(position_));
    std::memcpy(data, bytes.data() + position_, take);
    position_ += static_cast<std::int64_t>(take);
    return {take};
  }

  IoResult<std::size_t> Write(const void* data, std::size_t count) override {
    if (count == 0) return {0};
    if (int error = platform_.BeginOperation(); error != 0) return {0, error};
    std::size_t allowed = count;
    int error = WriteFaultAllows(count, allowed);
    Put(data, allowed);
    return {allowed, error};
  }

  bool CanReadAt() const override { return true; }

  IoResult<std::size_t> ReadAt(std::int64_t offset, void* data, std::size_t count) override {
    std::lock_guard<std::mutex> lock(platform_.io_mutex());
    if (count == 0) return {0};
    if (int error = platform_.BeginOperation(); error != 0) return {0, error};
    if (int fault = ReadFaultAt(offset, count); fault != 0) return {0, fault};
    const Bytes& bytes = file_->Data;
    if (offset >= static_cast<std::int64_t>(bytes.size())) return {0};
    std::size_t take = std::min(count, bytes.size() - static_cast<std::size_t>(offset));
    std::memcpy(data, bytes.data() + offset, take);
    return {take};
  }

  // Moves the range as the host does: into a file in one read and one write, which meet the
  // read and write faults like any others; into standard output (a pipe, for the host) in
  // page-sized pieces, as sendfile moves pages, so a fault stops it after the pieces before.
  TransferResult TransferTo(std::int64_t offset, std::size_t count, ByteFile& output) override {
    auto* target = dynamic_cast<SimulatedByteFile*>(&output);
    if (target == nullptr) return {};
    if (int error = platform_.BeginOperation(); error != 0) return {true, 0, error};
    const std::size_t piece = target->placement_ == Placement::kAtEnd ? kTransferPiece : count;
    std::size_t moved = 0;
    int failure = 0;
    const auto size = static_cast<std::int64_t>(file_->Data.size());
    while (moved < count && failure == 0) {
      std::int64_t at = offset + static_cast<std::int64_t>(moved);
      if (at >= size) break;
      std::size_t step = std::min({piece, count - moved, static_cast<std::size_t>(size - at)});
      failure = ReadFaultAt(at, step);
      if (failure != 0) break;
      std::size_t allowed = step;
      failure = target->WriteFaultAllows(step, allowed);
      target->Put(file_->Data.data() + at, allowed);
      moved += allowed;
    }
    return {true, moved, failure};
  }

  IoStatus Flush() override { return {}; }
  IoStatus Seek(std::int64_t offset) override {
    position_ = offset;
    return {};
  }

  IoResult<std::int64_t> Size() override {
    if (int error = platform_.BeginOperation(); error != 0) return {0, error};
    const auto& fail = platform_.fault_plan().FailSize;
    if (auto found = fail.find(fault_name_); found != fail.end()) return {0, found->second};
    return {static_cast<std::int64_t>(file_->Data.size())};
  }

  std::int64_t Position() const override { return position_; }

  IoStatus Truncate(std::int64_t size) override {
    if (static_cast<std::size_t>(size) < file_->Data.size()) {
      file_->Data.resize(static_cast<std::size_t>(size));
    }
    return {};
  }

  IoStatus Close() override { return {platform_.BeginOperation()}; }
  bool IsRegular() const override { return true; }

 private:
  static constexpr std::size_t kTransferPiece = 4096;

  // The error of a read of `count` bytes at `at` (0: none); a hit uses the fault up.
  int ReadFaultAt(std::int64_t at, std::size_t count) {
    for (auto& fault : platform_.faults().ReadFaults) {
      bool covers = fault.Name == fault_name_ && fault.Offset >= at &&
                    fault.Offset < at + static_cast<std::int64_t>(count) &&
                    fault.Offset < static_cast<std::int64_t>(file_->Data.size());
      if (!covers || fault.Times == 0) continue;
      if (fault.Skip > 0) {
        --fault.Skip;
        continue;
      }
      if (fault.Times > 0) --fault.Times;
      return fault.Error;
    }
    return 0;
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

  // Gives the error this write meets (0: none) and how many bytes it still writes.
  int WriteFaultAllows(std::size_t count, std::size_t& allowed) {
    std::int64_t written = platform_.WrittenTo(fault_name_);
    for (const auto& fault : platform_.fault_plan().WriteFaults) {
      if (fault.Name != fault_name_) continue;
      if (written + static_cast<std::int64_t>(count) <= fault.AfterBytes) continue;
      std::int64_t room = std::max<std::int64_t>(0, fault.AfterBytes - written);
      allowed = fault.Error == dos::kDiskWriteError ? static_cast<std::size_t>(room) : 0;
      return fault.Error;
    }
    allowed = count;
    return 0;
  }

  SimulatedPlatform& platform_;
  std::shared_ptr<SimulatedFile> file_;
  std::string fault_name_;
  Placement placement_;
  std::int64_t position_ = 0;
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

int SimulatedPlatform::BeginOperation() {
  ++operations_;
  if (faults_.GrowFromOperation > 0 && operations_ >= faults_.GrowFromOperation) {
    if (auto file = FindFile(faults_.GrowName)) {
      file->Data.insert(file->Data.end(), faults_.GrowBytes.begin(), faults_.GrowBytes.end());
    }
  }
  if (operations_ == faults_.InterruptAtOperation) throw ProcessEnd{kInterruptExitCode, {}};
  if (operations_ == faults_.FailAtOperation) return faults_.FailAtOperationError;
  return 0;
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

std::optional<FileAttributes> SimulatedPlatform::QueryAttributes(const std::string& name) {
  if (directories_.count(name) != 0) return FileAttributes{true};
  if (files_.count(name) != 0) return FileAttributes{false};
  return std::nullopt;
}

std::optional<FileIdentity> SimulatedPlatform::IdentityOfName(const std::string& name) {
  auto file = FindFile(name);
  if (!file || file->Stream) return std::nullopt;
  return FileIdentity{1, reinterpret_cast<std::uintptr_t>(file.get())};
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
    return;
  }
  auto target = StandardOutputFile();
  if (target) target->Data.insert(target->Data.end(), text.begin(), text.end());
}

std::shared_ptr<SimulatedFile> SimulatedPlatform::ReadableFile(const std::string& name) {
  if (auto found = spooled_.find(name); found != spooled_.end()) return found->second;
  std::shared_ptr<SimulatedFile> source;
  if (name.empty()) {
    source = stdin_file_.empty() ? stdin_pipe_ : FindFile(stdin_file_);
  } else {
    source = FindFile(name);
  }
  if (!source) return nullptr;
  if (!source->Stream) return source;
  // A pipe yields its bytes once; every later opening reads the copy.
  auto copy = std::make_shared<SimulatedFile>(SimulatedFile{source->Data, false, false});
  source->Data.clear();
  spooled_[name] = copy;
  return copy;
}

IoResult<std::unique_ptr<ByteFile>> SimulatedPlatform::OpenForReading(const std::string& name) {
  if (int error = BeginOperation(); error != 0) return {nullptr, error};
  if (auto fail = faults_.FailOpen.find(name); fail != faults_.FailOpen.end()) {
    return {nullptr, fail->second};
  }
  if (!name.empty() && directories_.count(name) != 0) {
    return {nullptr, dos::kAccessDenied};
  }
  auto file = ReadableFile(name);
  if (!file) {
    bool parent = name.empty() || ParentExists(name);
    return {nullptr, name.empty() ? dos::kInvalidHandle
                                  : (parent ? dos::kFileNotFound : dos::kPathNotFound)};
  }
  return {std::make_unique<SimulatedByteFile>(*this, std::move(file), name,
                                              SimulatedByteFile::Placement::kAtPosition)};
}

IoResult<std::unique_ptr<ByteFile>> SimulatedPlatform::Create(const std::string& name) {
  if (int error = BeginOperation(); error != 0) return {nullptr, error};
  if (auto fail = faults_.FailOpen.find(name); fail != faults_.FailOpen.end()) {
    return {nullptr, fail->second};
  }
  if (name.empty()) {
    return {std::make_unique<SimulatedByteFile>(*this, StandardOutputFile(), name,
                                                SimulatedByteFile::Placement::kAtEnd)};
  }
  if (directories_.count(name) != 0) {
    return {nullptr, dos::kAccessDenied};
  }
  if (!ParentExists(name)) {
    return {nullptr, dos::kPathNotFound};
  }
  auto file = FindFile(name);
  if (file && file->ReadOnly) {
    return {nullptr, dos::kAccessDenied};
  }
  if (!file) {
    file = std::make_shared<SimulatedFile>();
    files_[name] = file;
  }
  file->Data.clear();
  return {std::make_unique<SimulatedByteFile>(*this, std::move(file), name,
                                              SimulatedByteFile::Placement::kAtPosition)};
}

IoResult<std::unique_ptr<ByteFile>> SimulatedPlatform::OpenForUpdate(const std::string& name) {
  if (int error = BeginOperation(); error != 0) return {nullptr, error};
  if (auto fail = faults_.FailOpen.find(name); fail != faults_.FailOpen.end()) {
    return {nullptr, fail->second};
  }
  auto file = FindFile(name);
  if (!file) {
    return {nullptr, ParentExists(name) ? dos::kFileNotFound : dos::kPathNotFound};
  }
  if (file->ReadOnly) {
    return {nullptr, dos::kAccessDenied};
  }
  return {std::make_unique<SimulatedByteFile>(*this, std::move(file), name,
                                              SimulatedByteFile::Placement::kAtPosition)};
}

}  // namespace velna
