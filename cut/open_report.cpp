// OpenReport and FileExists (see open_report.h).
//
// An appended report is opened here, at the moment a replaced one is created, so that a report
// that cannot be opened still ends the run before anything else is done; its text is gathered and
// reaches the file in one write when the run ends (TextOutput::Deliver), and only that write and
// the removal of the end-of-file mark before it take the lock that runs appending to one report
// share.
#include "cut/open_report.h"

#include <memory>
#include <optional>

#include "cut/same_file.h"
#include "run/abort.h"

namespace velna {
namespace {

// Which file of ours the report with that identity would overwrite, if any. The input and the
// output are not open yet: their names answer.
std::optional<Cause> ReportWouldDestroyData(Platform& platform, const RunPaths& paths,
                                            const std::optional<FileIdentity>& report) {
  if (SameFile(report, InputIdentity(platform, paths))) return Cause::kIsTheInput;
  bool output =
      !paths.OutputToken.empty() && SameFile(report, platform.IdentityOfName(paths.OutputToken));
  if (output) return Cause::kIsTheOutput;
  return std::nullopt;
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
  bool append = !paths.ReportToken.empty() && settings.AppendReport &&
                FileExists(platform, paths.ReportToken);
  const FailedStep opening{append ? Operation::kOpenForAppending : Operation::kOpenForWriting,
                           FileRole::kReport};
  const auto input_before = InputIdentity(platform, paths);
  if (std::optional<Cause> destroyed =
          ReportWouldDestroyData(platform, paths, ReportIdentity(platform, paths))) {
    Abort(abort_target, AbortCode::kCannotOpenReport, OwnFailure(opening, *destroyed));
  }

  // The file opened, whatever its name held a moment before, must not be the input, as its name
  // gave it before the opening (the log renamed onto the report's name meanwhile) or gives it
  // now (linked there). (A report that this opening created may well be the output's name: the
  // output finds that out when it is created.)
  auto refuse_the_input = [&](const ByteFile& opened) {
    auto identity = opened.Identity();
    if (SameFile(identity, input_before) || SameFile(identity, InputIdentity(platform, paths))) {
      Abort(abort_target, AbortCode::kCannotOpenReport, OwnFailure(opening, Cause::kIsTheInput));
    }
  };
  if (settings.AppendReport && !paths.ReportToken.empty()) {
    IoResult<AppendingFile> opened = platform.OpenForAppending(paths.ReportToken);
    if (!opened.Ok())
      Abort(abort_target, AbortCode::kCannotOpenReport, SystemFailure(opening, opened.Error));
    refuse_the_input(*opened.Value.File);
    report.AttachForAppending(std::move(opened.Value));
    return;
  }
  // Replaced: emptied only once the file is known not to be the input; one that is stays as it
  // was. A new or empty report is not truncated, as a new output is not (a truncation to 0 makes
  // ext4 write the file back on close).
  IoResult<std::unique_ptr<ByteFile>> file = platform.Create(paths.ReportToken, kNewFileMode);
  if (file.Ok()) {
    refuse_the_input(*file.Value);
    if (!paths.ReportToken.empty() && file.Value->IsRegular()) {
      IoResult<std::int64_t> held = file.Value->Size();
      if (!held.Ok() || held.Value > 0) file.Error = file.Value->Truncate(0).Error;
    }
  }
  if (!file.Ok())
    Abort(abort_target, AbortCode::kCannotOpenReport, SystemFailure(opening, file.Error));
  report.Attach(std::move(file.Value));
}

}  // namespace velna
