// OpenReport and FileExists (see open_report.h).
//
// An appended report is opened here, at the moment a replaced one is created, so that a report
// that cannot be opened still ends the run before anything else is done; its text is gathered and
// reaches the file in one write when the run ends (TextOutput::Deliver), and only that write and
// the removal of the end-of-file mark before it take the lock that runs appending to one report
// share.
#include "cut/open_report.h"

#include <memory>

#include "cut/same_file.h"
#include "run/abort.h"

namespace velna {
namespace {

// Which file of ours the report would overwrite (kSystem: none).
Cause ReportWouldDestroyData(Platform& platform, const RunPaths& paths) {
  auto report = ReportIdentity(platform, paths);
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
  if (Cause destroyed = ReportWouldDestroyData(platform, paths); destroyed != Cause::kSystem) {
    Abort(abort_target, AbortCode::kCannotOpenReport, OwnFailure(opening, destroyed));
  }

  if (settings.AppendReport && !paths.ReportName.empty()) {
    IoResult<AppendingFile> opened = platform.OpenForAppending(paths.ReportName);
    if (!opened.Ok())
      Abort(abort_target, AbortCode::kCannotOpenReport, SystemFailure(opening, opened.Error));
    report.AttachForAppending(std::move(opened.Value));
    return;
  }
  IoResult<std::unique_ptr<ByteFile>> file;
  file = platform.Create(paths.ReportName);
  if (!file.Ok())
    Abort(abort_target, AbortCode::kCannotOpenReport, SystemFailure(opening, file.Error));
  report.Attach(std::move(file.Value));
}

}  // namespace velna
