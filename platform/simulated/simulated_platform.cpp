// The in-memory platform for tests (see simulated_platform.h).
#include "platform/simulated/simulated_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/dos_errors.h"
#include "platform/process_end.h"
#include "platform/simulated/simulated_byte_file.h"
#include "platform/spool_margin.h"

namespace velna {
namespace {

// A name ending in "/" can only be a directory, as on the host: it never opens or creates a file.
bool EndsInSlash(const std::string& name) {
  // The root "/" alone does not count: Resolve gives it for a name with no parts left, and it is
  // found in directories_ like any other directory.
  return name.size() > 1 && name.back() == '/';
}

// Works on the text alone: "/work/a" gives "/work", while "/work" gives "/". A trailing "/" would
// count as the separator, "/work/a/" giving "/work/a", so callers strip it before asking for the
// parent.
std::string ParentOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

SimulatedPlatform::SimulatedPlatform() {
  // The root goes in by hand because the loop in AddDirectory stops at "/" without adding it.
  directories_.insert("/");
  AddDirectory("/work");
}

void SimulatedPlatform::AddDirectory(const std::string& path) {
  // Adds the ancestors too, so "/a/b" also adds "/a" and ParentExists holds for names at each
  // level. The path is stored as given and must already have the form Resolve yields: absolute,
  // with no "." or ".." parts and no trailing "/".
  for (std::string at = path; at != "/"; at = ParentOf(at)) directories_.insert(at);
}

void SimulatedPlatform::AddFile(const std::string& path, Bytes data, bool read_only) {
  AddDirectory(ParentOf(path));
  // A path already in use gets a new object. Files opened before keep the old bytes through their
  // shared_ptr, and so do other names linked to the old object.
  files_[path] = std::make_shared<SimulatedFile>(SimulatedFile{std::move(data), read_only, false});
}

void SimulatedPlatform::AddLink(const std::string& path, const std::string& target, bool symbolic) {
  // Both names share one object, so a write through either shows in both and their identities are
  // equal. The target must have been added before: at() throws std::out_of_range otherwise, before
  // the new name is entered.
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
  // Changes due at the same operation run in the order of the plan, so a later one sees the names
  // an earlier one left. The names are looked up unresolved and must be absolute paths.
  for (const auto& change : faults_.FileChanges) {
    if (change.AtOperation != operations_) continue;
    auto file = FindFile(change.Name);
    switch (change.Change) {
      case Kind::kRename:
        if (file) files_[change.NewName] = file;
        // Only the name goes. A file already open holds the object itself and reads on
        // undisturbed.
        files_.erase(change.Name);
        break;
      case Kind::kLink:
        if (file) files_[change.NewName] = file;
        break;
      case Kind::kReplace:
        // A new object means a new identity: openings of the old file keep its bytes, and only
        // later lookups of the name find the new ones.
        files_[change.Name] =
            std::make_shared<SimulatedFile>(SimulatedFile{ToBytes(change.NewBytes), false, false});
        break;
      case Kind::kRemove:
        files_.erase(change.Name);
        break;
      case Kind::kTruncate:
        // Cuts the shared object in place, so files already open see it shrink, unlike a
        // replacement. A size that is not smaller changes nothing.
        if (file && static_cast<std::size_t>(change.NewSize) < file->Data.size()) {
          file->Data.resize(static_cast<std::size_t>(change.NewSize));
        }
        break;
    }
  }
}

IoError SimulatedPlatform::BeginOperation() {
  // Counting comes first, so a plan entry for operation 5 takes effect inside the fifth count,
  // before the caller touches any data. File changes and growth are applied even when this same
  // operation then ends the run or fails.
  ++operations_;
  ApplyFileChanges();
  // The test is "from here on", so the file grows again at each operation: 2 bytes from operation
  // 3 make 6 more bytes after operation 5. Zero turns growth off.
  if (faults_.GrowFromOperation > 0 && operations_ >= faults_.GrowFromOperation) {
    if (auto file = FindFile(faults_.GrowName)) {
      file->Data.insert(file->Data.end(), faults_.GrowBytes.begin(), faults_.GrowBytes.end());
    }
  }
  if (operations_ == faults_.InterruptAtOperation) throw ProcessEnd{kInterruptExitCode, {}};
  if (operations_ == faults_.StopAtOperation) EndOnStop(faults_.StopSignal, faults_.StopName);
  // Matches a single count, so a retry, being a new operation, gets past this fault.
  if (operations_ == faults_.FailAtOperation) return faults_.FailAtOperationError;
  return {};
}

std::optional<std::string> SimulatedPlatform::Resolve(const std::string& name) const {
  // The empty name stands for the standard streams in OpenInputHandle and Create. It must stay
  // empty here, or joining it would turn it into the current directory.
  if (name.empty()) return name;
  std::string joined = name;
  if (name[0] != '/') {
    if (!cwd_) return std::nullopt;
    joined = *cwd_ + "/" + name;
  }
  // Resolves by text, without checking that the parts exist. Under "/work", "../a//./b" keeps
  // "work", drops it at "..", then keeps "a" and "b", which gives "/a/b".
  std::vector<std::string> kept;
  std::string::size_type start = 0;
  while (start <= joined.size()) {
    auto slash = std::min(joined.find('/', start), joined.size());
    std::string part = joined.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." at the root stays at the root.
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

bool SimulatedPlatform::ParentExists(const std::string& path) const {
  return directories_.count(ParentOf(path)) != 0;
}

// The host's answers, errno included, so the reason line reads as it would: a directory cannot be
// opened or created as a file (access denied), a file under a name with "/" behind it is no
// directory (path not found), and the name of nothing with "/" behind it is not found, whether it
// is read or created.
IoError SimulatedPlatform::SlashNameError(const std::string& name) const {
  // Resolve leaves one "/" at most at the end, so cutting one character gives the form used as key
  // in directories_ and files_, and the form ParentOf needs.
  const std::string bare = name.substr(0, name.size() - 1);
  if (directories_.count(bare) != 0) return {dos::kAccessDenied, EISDIR};
  if (files_.count(bare) != 0) return {dos::kPathNotFound, ENOTDIR};
  if (!ParentExists(bare)) return {dos::kPathNotFound, ENOENT};
  return {dos::kFileNotFound, ENOENT};
}

// Counts no operation, so asking for attributes does not shift the operation numbers of a fault
// plan.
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
  // Pipes, standard output and temporary files have no identity, so they never compare equal to a
  // named file. The search goes by address because the caller has only a reference.
  if (file.Stream || &file == stdout_.get() ||
      std::any_of(temporaries_.begin(), temporaries_.end(), is)) {
    return std::nullopt;
  }
  // The address tells live files apart: linked names give the same value, a replaced file a
  // different one.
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
      // Standard input has an identity only when it is redirected from a named file.
      return stdin_file_.empty() ? std::nullopt : IdentityOfName(stdin_file_);
    case StandardHandle::kOutput:
    case StandardHandle::kError:
      return std::nullopt;
  }
  return std::nullopt;
}

void SimulatedPlatform::WriteCharacters(StandardHandle handle, const std::string& text) {
  if (handle == StandardHandle::kError) {
    stderr_ += text;
    // Notes how many operations came before this piece of text, which places it among the file
    // operations.
    operations_before_error_writes_.push_back(operations_);
    return;
  }
  // Goes straight to the end of the object that Create opens for the empty name, without counting
  // an operation or meeting write faults.
  stdout_->Data.insert(stdout_->Data.end(), text.begin(), text.end());
}

// Here `bytes` is the growth being asked for. The free space is what the plan grants less what the
// temporary files hold now: 1000 granted and 300 held leave 700. A file system size of zero
// switches the check off.
IoError SimulatedPlatform::TemporaryMarginMet(std::int64_t bytes) const {
  const std::int64_t size = faults_.SpoolFileSystemSize;
  if (size <= 0 || bytes <= 0) return {};
  const std::int64_t free = faults_.SpoolFree - TemporaryBytes();
  if (!SpoolWouldCrossMargin(size, free, bytes)) return {};
  return {dos::kDiskWriteError, ENOSPC, IoStep::kCopyMargin, free};
}

IoResult<std::unique_ptr<ByteFile>> SimulatedPlatform::OpenForReading(const std::string& name) {
  return OpenHostInput(*this, name, true);
}

IoResult<std::unique_ptr<ByteFile>> SimulatedPlatform::OpenForStreaming(const std::string& name) {
  return OpenHostInput(*this, name, false);
}

IoResult<HostInput> SimulatedPlatform::OpenInputHandle(const std::string& typed) {
  if (IoError error = BeginOperation(); error.Failed()) return {{}, error};
  auto resolved = Resolve(typed);
  if (!resolved) return {{}, {dos::kPathNotFound, ENOENT}};
  const std::string& name = *resolved;
  // Forgets the fault of the previous opening, which would otherwise strike the copying of this
  // one.
  streamed_fault_ = {};
  spooled_name_ = name;
  if (auto fail = faults_.FailOpen.find(name); fail != faults_.FailOpen.end()) {
    if (fail->second.Step == IoStep::kAsked) return {{}, fail->second};
    // A fault of a later step lets the opening succeed and waits: CreateSpoolHandle and
    // CreateTemporary meet kCopyCreate, the stream's HostRead meets kCopyRead, and writes to a
    // temporary file meet kCopyWrite.
    streamed_fault_ = fail->second;
  }
  if (!name.empty() && directories_.count(name) != 0) return {{}, {dos::kAccessDenied, EISDIR}};
  if (EndsInSlash(name)) return {{}, SlashNameError(name)};
  std::shared_ptr<SimulatedFile> source;
  if (name.empty()) {
    source = stdin_file_.empty() ? stdin_pipe_ : FindFile(stdin_file_);
  } else {
    source = FindFile(name);
  }
  if (!source) {
    if (name.empty()) return {{}, {dos::kInvalidHandle, EBADF}};
    return {{}, {ParentExists(name) ? dos::kFileNotFound : dos::kPathNotFound, ENOENT}};
  }
  const HostHandle handle = next_handle_++;
  if (source->Stream) {
    // A pipe yields its bytes once, to whoever reads this opening; a later opening finds it
    // drained.
    auto pipe =
        std::make_shared<SimulatedFile>(SimulatedFile{std::move(source->Data), false, true});
    // A moved-from container may hold anything valid, so the clearing is what guarantees a drained
    // pipe.
    source->Data.clear();
    handles_[handle] = {std::move(pipe), name};
    return {{handle, !name.empty(), InputNature::kFlows}};
  }
  // A regular file is shared, not copied, so planned changes to it reach this opening.
  handles_[handle] = {std::move(source), name};
  return {{handle, !name.empty(), InputNature::kHoldsStill}};
}

std::unique_ptr<ByteFile> SimulatedPlatform::ReadInPlace(const HostInput& input, bool spool) {
  // The copy of a pipe is read under the pipe's name: its read faults stand for bad bytes of the
  // input, met where the cut reads them, as they are in a file read in place.
  const HostFile& file = handles_.at(input.Handle);
  // The opening takes its own share of the bytes, so it outlives the handle's entry.
  return OpenSimulatedFile(*this, file.File, spool ? spooled_name_ : file.FaultName,
                           SimulatedPlacement::kAtPosition);
}

std::unique_ptr<ByteFile> SimulatedPlatform::ReadAsFlow(const HostInput& input) {
  const HostFile& file = handles_.at(input.Handle);
  return OpenSimulatedStream(*this, file.File, file.FaultName, true);
}

IoResult<HostHandle> SimulatedPlatform::CreateSpoolHandle() {
  if (IoError error = BeginOperation(); error.Failed()) return {0, error};
  if (streamed_fault_.Step == IoStep::kCopyCreate) return {0, streamed_fault_};
  // The list makes the spool count in TemporaryBytes, and the handle lets ReadInPlace and
  // SpoolWriter reach the same object.
  temporaries_.push_back(std::make_shared<SimulatedFile>());
  const HostHandle handle = next_handle_++;
  handles_[handle] = {temporaries_.back(), kTemporaryName};
  return {handle};
}

std::unique_ptr<ByteFile> SimulatedPlatform::CopySource(HostHandle input) {
  // The copying meets the failing opening of its reading step; the read faults are its copy's.
  const HostFile& file = handles_.at(input);
  // Were the read faults met here, a fault that strikes once would be used up by the copying and
  // never reach the reader of the copy.
  return OpenSimulatedStream(*this, file.File, file.FaultName, false);
}

std::unique_ptr<ByteFile> SimulatedPlatform::SpoolWriter(HostHandle spool) {
  // No room is kept for this opening: the margin of a spool is asked for through
  // SpoolMarginFailure.
  return OpenSimulatedFile(*this, handles_.at(spool).File, kTemporaryName,
                           SimulatedPlacement::kAtPosition);
}

IoError SimulatedPlatform::SpoolMarginFailure(HostHandle, std::int64_t bytes) {
  return TemporaryMarginMet(bytes);
}

// A temporary file closed by its handle goes with its space, as the host's unnamed file does.
void SimulatedPlatform::CloseHostHandle(HostHandle handle) {
  auto found = handles_.find(handle);
  if (found == handles_.end()) return;
  // Must precede the erasing of the entry, which `found` points to. For an input file it removes
  // nothing, as only temporary files are in the list.
  std::erase(temporaries_, found->second.File);
  handles_.erase(found);
}

IoResult<std::unique_ptr<ByteFile>> SimulatedPlatform::CreateTemporary() {
  if (IoError error = BeginOperation(); error.Failed()) {
    // Marks a general operation failure as one of the copy's creating step, as the planned fault
    // below already is.
    error.Step = IoStep::kCopyCreate;
    return {nullptr, error};
  }
  if (streamed_fault_.Step == IoStep::kCopyCreate) return {nullptr, streamed_fault_};
  temporaries_.push_back(std::make_shared<SimulatedFile>());
  ++created_temporaries_;
  return {OpenSimulatedFile(*this, temporaries_.back(), kTemporaryName,
                            SimulatedPlacement::kAtPosition, true)};
}

std::int64_t SimulatedPlatform::TemporaryBytes() const {
  std::int64_t bytes = 0;
  // Sums present sizes, so truncating a temporary file gives its space back.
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
    // Standard output takes its writes at the end, after whatever WriteCharacters has put there.
    return {OpenSimulatedFile(*this, stdout_, name, SimulatedPlacement::kAtEnd)};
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
    // Only a new file gets a mode: 0666 under a mask of 022 becomes 0644. An existing file keeps
    // its mode and also its bytes, since nothing is truncated here.
    file->Mode = new_file_mode & ~umask_;
    files_[name] = file;
  }
  return {OpenSimulatedFile(*this, std::move(file), name, SimulatedPlacement::kAtPosition)};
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
  // The end is found anew at each write, so bytes another opening added meanwhile are not
  // overwritten.
  appending.File = OpenSimulatedFile(*this, std::move(file), name, SimulatedPlacement::kAtEnd);
  // The lock is handed over untaken; the caller has to acquire it. It goes by the resolved name,
  // which is what LockedElsewhere must list.
  appending.Lock = MakeSimulatedAppendLock(*this, name);
  return {std::move(appending)};
}

}  // namespace velna
