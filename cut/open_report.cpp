// OpenReport and FileExists (see open_report.h).
//
// Appending removes an end-of-file mark first: a Ctrl-Z among the file's last 128 bytes cuts the
// file at the first such Ctrl-Z, so a report written by an editor that closes files with Ctrl-Z
// goes on right after the old text.
#include "cut/open_report.h"

#include <algorithm>
#include <array>
#include <memory>

#include "cut/same_file.h"
#include "lines/text_stream.h"
#include "run/abort.h"

namespace velna {
namespace {

constexpr std::int64_t kEndMarkWindow = 128;

// Positions an update opening at the end of the data, after removing an end-of-file mark. Every
// step runs whatever an earlier one met; the last failure is the one given.
IoStatus TrimEndMark(ByteFile& file) {
  int failure = 0;
  auto note = [&failure](int error) {
    if (error != 0) failure = error;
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

bool ReportWouldDestroyData(Platform& platform, const RunPaths& paths) {
  auto report = ReportIdentity(platform, paths);
  if (SameFile(report, InputIdentity(platform, paths))) return true;
  return !paths.OutputPath.empty() && SameFile(report, platform.IdentityOfName(paths.OutputPath));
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
  if (ReportWouldDestroyData(platform, paths)) Abort(abort_target, AbortCode::kCannotOpenReport);

  IoResult<std::unique_ptr<ByteFile>> file;
  if (paths.ReportPath.empty()) {
    file = platform.Create("");
  } else if (settings.AppendReport && FileExists(platform, paths.ReportPath)) {
    file = platform.OpenForUpdate(paths.ReportPath);
    if (file.Ok()) file.Error = TrimEndMark(*file.Value).Error;
  } else {
    file = platform.Create(paths.ReportPath);
  }
  if (!file.Ok()) Abort(abort_target, AbortCode::kCannotOpenReport);
  report.Attach(std::move(file.Value));
}

}  // namespace velna
