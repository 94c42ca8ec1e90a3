// Abort and the run-time error exit (see abort.h).
#include "run/abort.h"

#include <cstdio>
#include <string>

#include "platform/dos_errors.h"
#include "platform/process_end.h"

namespace velna {
namespace {

struct AbortLines {
  const char* First;
  const char* Second = nullptr;
};

std::string PathFor(const RunPaths& paths, AbortCode code, bool second) {
  switch (code) {
    case AbortCode::kCannotOpenInput:
    case AbortCode::kCannotCut:
      return paths.InputPath;
    case AbortCode::kCannotCreateOutput:
      return paths.OutputPath;
    case AbortCode::kCopyFailed:
      return second ? paths.OutputPath : paths.InputPath;
    case AbortCode::kCannotOpenReport:
      return paths.ReportPath;
  }
  return {};
}

AbortLines LinesFor(AbortCode code) {
  switch (code) {
    case AbortCode::kCannotOpenInput:
      return {"Cannot open read "};
    case AbortCode::kCannotCreateOutput:
    case AbortCode::kCannotOpenReport:
      return {"Cannot open write "};
    case AbortCode::kCopyFailed:
      // Both lines, whichever of the two files failed: the copy learns of a failure only at
      // its end, when it no longer knows which side it came from.
      return {"Cannot read  ", "Cannot write "};
    case AbortCode::kCannotCut:
      return {"Cannot cut "};
  }
  return {""};
}

std::string RunTimeErrorLine(int number, CheckSite site) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.\r\n", number, site.Module,
                site.Site);
  return line;
}

// One abort line to the report stream. When it cannot be written, the run-time error exit takes
// over; its line on standard error still tells the failure that made the run abort.
void WriteAbortLine(const AbortTarget& target, const std::string& line, const Failure& why,
                    CheckSite site) {
  IoStatus written = target.Report.WriteLine(line);
  if (written.Ok()) return;
  const IoError& error = written.Error;
  Failure then = SystemFailure({Operation::kWrite, FileRole::kReport}, error);
  throw ProcessEnd{error.Dos, RunTimeErrorLine(error.Dos, site),
                   FailureLine(target.Host, target.Paths, why, then)};
}

// The end of a run whose report's text could not be delivered: the run-time error exit with the
// delivery's failure. `why`, when given, is the failure that was ending the run.
[[noreturn]] void EndWithUndelivered(const AbortTarget& target, const Failure& failed,
                                     CheckSite site, const Failure* why) {
  std::string line = why ? FailureLine(target.Host, target.Paths, *why, failed)
                         : FailureLine(target.Host, target.Paths, failed);
  throw ProcessEnd{failed.Error.Dos, RunTimeErrorLine(failed.Error.Dos, site), line};
}

}  // namespace

void Abort(const AbortTarget& target, AbortCode code, const Failure& why) {
  AbortLines lines = LinesFor(code);
  std::string first = lines.First + PathFor(target.Paths, code, false);
  std::string second = lines.Second ? lines.Second + PathFor(target.Paths, code, true) : "";
  const int exit_code = static_cast<int>(code);

  if (code == AbortCode::kCannotOpenReport || !target.Report.IsOpen()) {
    // The report stream is what failed to open: standard error is where a user still sees why.
    std::string text = "VELNA aborted.\r\n" + first + "\r\n";
    if (lines.Second) text += second + "\r\n";
    target.Host.WriteCharacters(StandardHandle::kError, text);
    throw ProcessEnd{exit_code, {}, FailureLine(target.Host, target.Paths, why)};
  }
  WriteAbortLine(target, "VELNA aborted.", why, SiteOf(Check::kAbortAfterAbortedLine));
  WriteAbortLine(target, first, why, SiteOf(Check::kAbortAfterFirstCauseLine));
  if (lines.Second) WriteAbortLine(target, second, why, SiteOf(Check::kAbortAfterSecondCauseLine));
  if (auto failed = target.Report.Deliver(target.Host, target.Paths)) {
    EndWithUndelivered(target, *failed, SiteOf(Check::kAbortAfterAbortLinesDelivered), &why);
  }
  throw ProcessEnd{exit_code, {}, FailureLine(target.Host, target.Paths, why)};
}

void RunTimeError(const AbortTarget& target, int number, CheckSite site, const Failure& why) {
  // The report's lines came before this failure: had they failed, the run would have ended there.
  if (auto failed = target.Report.Deliver(target.Host, target.Paths)) {
    EndWithUndelivered(target, *failed, SiteOf(Check::kAbortAfterReportDeliveredAtError), nullptr);
  }
  throw ProcessEnd{number, RunTimeErrorLine(number, site),
                   FailureLine(target.Host, target.Paths, why)};
}

void DeliverReport(const AbortTarget& target, CheckSite site) {
  if (auto failed = target.Report.Deliver(target.Host, target.Paths)) {
    EndWithUndelivered(target, *failed, site, nullptr);
  }
}

void CheckIo(const AbortTarget& target, const IoStatus& status, FailedStep step, CheckSite site) {
  if (!status.Ok()) RunTimeError(target, status.Error.Dos, site, SystemFailure(step, status.Error));
}

}  // namespace velna
