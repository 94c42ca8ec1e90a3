// OpenReport and FileExists (see open_report.h).
//
// Appending takes the report's lock first, so that the end-of-file mark is removed and the report
// written while no other run appends, and every write lands at the end as it is then. The mark: a
// Ctrl-Z among the file's last 128 bytes cuts the file at the first such Ctrl-Z, so a report
// written by an editor that closes files with Ctrl-Z goes on right after the old text.
#include "cut/open_report.h"

#include <algorithm>
#include <array>
#include <memory>

#include "cut/same_file.h"
#include "lines/text_stream.h"
#include "platform/dos_errors.h"
#include "run/abort.h"

namespace velna {
namespace {

constexpr std::int64_t kEndMarkWindow = 128;

// Positions an update opening at the end of the data, after removing an end-of-file mark. Every
// step runs whatever an earlier one met; the last failure is the one given.
IoStatus TrimEndMark(ByteFile& file) {
  IoError failure;
  auto note = [&failure](const IoError& error) {
    if (error.failed()) failure = error;
  };
  IoResult<std::int64_t> measured = file.Size();
  note(measured.Error);
  std::int64_t size = measured.Value;
  std::int64_t start = std::max<std::int64_t>(0, size - kEndMarkWindow);
  std::array<std::uint8_t, kEndMarkWindow> tail{};
  note(file.Seek(start).Error);
  IoResult<std::size_t> read = file.Read(tail.data(), static_cast<std::size_t>(size - start));
  note(read.Error);
  std::size_t got = read.Value;
  auto mark = std::find(tail.begin(), tail.begin() + got, kCtrlZ);
  if (mark != tail.begin() + got) {
    size = start + (mark - tail.begin());
    note(file.Truncate(size).Error);
  }
  note(file.Seek(size).Error);
  return {failure};
}

// The report opened for appending, under the lock that keeps concurrent runs' reports whole, and
// without its end-of-file mark. A lock not had in time is said on standard error; the run appends
// all the same, since waiting on would stop a cron job for good over a lock a program forgot.
IoResult<std::unique_ptr<ByteFile>> OpenLockedForAppending(Platform& platform,
                                                           const RunPaths& paths) {
  IoResult<AppendingFile> opened = platform.OpenForAppending(paths.ReportName);
  if (!opened.Ok()) return {nullptr, opened.Error};
  if (const IoError& lock = opened.Value.lock; lock.failed()) {
    const FailedStep locking{Operation::kLock, FileRole::kReport};
    bool timed_out = lock.Dos == dos::kLockViolation && lock.System == 0;
    Failure why =
        timed_out ? OwnFailure(locking, Cause::kLockTimedOut) : SystemFailure(locking, lock);
    WriteFailureLine(platform, WarningLine(platform, paths, why, "appending without the lock"));
  }
  IoResult<std::unique_ptr<ByteFile>> file{std::move(opened.Value.file)};
  file.Error = TrimEndMark(*file.Value).Error;
  return file;
}

// Which file of ours the report with that identity would overwrite (kSystem: none). The input
// and the output are not open yet: their names answer.
Cause ReportWouldDestroyData(Platform& platform, const RunPaths& paths,
                             const std::optional<FileIdentity>& report) {
  if (SameFile(report, InputIdentity(platform, paths))) return Cause::kIsTheInput;
  bool output =
      !paths.OutputName.empty() && SameFile(report, platform.IdentityOfName(paths.OutputName));
  return output ? Cause::kIsTheOutput : Cause::kSystem;
}

}  // namespace

bool FileExists(Platform& platform, const std::string& name) {
  if (name.empty()) return false;
  auto attributes = platform.QueryAttributes(name);
  return attributes && !attributes->IsDirectory;
}

void OpenReport(Platform& platform, const CutSettings& settings, const RunPaths& paths,
                TextOutput& report) {
  AbortTarget abort_target{platform, report, paths};
  bool append =
      !paths.ReportName.empty() && settings.AppendReport && FileExists(platform, paths.ReportName);
  const FailedStep opening{append ? Operation::kOpenForAppending : Operation::kOpenForWriting,
                           FileRole::kReport};
  const auto input_before = InputIdentity(platform, paths);
  if (Cause destroyed = ReportWouldDestroyData(platform, paths, ReportIdentity(platform, paths));
      destroyed != Cause::kSystem) {
    Abort(abort_target, AbortCode::kCannotOpenReport, OwnFailure(opening, destroyed));
  }

  IoResult<std::unique_ptr<ByteFile>> file;
  if (settings.AppendReport && !paths.ReportName.empty()) {
    file = OpenLockedForAppending(platform, paths);
  } else {
    // Replaced: emptied only once the opened file, whatever its name held a moment before, is
    // known not to be the input, as its name gave it before the opening (the log renamed onto
    // the report's name meanwhile) or gives it now (linked there); one that is stays as it was.
    // (A report that this opening created may well be the output's name: the output finds that
    // out when it is created.)
    file = platform.Create(paths.ReportName, kNewFileMode);
    if (file.Ok()) {
      auto report = file.Value->Identity();
      if (SameFile(report, input_before) || SameFile(report, InputIdentity(platform, paths))) {
        Abort(abort_target, AbortCode::kCannotOpenReport, OwnFailure(opening, Cause::kIsTheInput));
      }
      if (!paths.ReportName.empty() && file.Value->IsRegular()) {
        file.Error = file.Value->Truncate(0).Error;
      }
    }
  }
  if (!file.Ok())
    Abort(abort_target, AbortCode::kCannotOpenReport, SystemFailure(opening, file.Error));
  report.Attach(std::move(file.Value));
}

}  // namespace velna
