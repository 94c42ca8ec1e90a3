// Abort and the run-time error exit (see abort.h).
#include "run/abort.h"

#include <cstdio>
#include <string>

#include "platform/dos_errors.h"
#include "platform/process_end.h"

namespace velna {
namespace {

constexpr CheckSite kAfterAbortedLine{module_number::kAbort, 0x0001};
constexpr CheckSite kAfterFirstCauseLine{module_number::kAbort, 0x0002};
constexpr CheckSite kAfterSecondCauseLine{module_number::kAbort, 0x0003};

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

}  // namespace

void Abort(const AbortTarget& target, AbortCode code) {
  AbortLines lines = LinesFor(code);
  std::string first = lines.First + PathFor(target.Paths, code, false);
  std::string second = lines.Second ? lines.Second + PathFor(target.Paths, code, true) : "";

  if (code == AbortCode::kCannotOpenReport || !target.Report.IsOpen()) {
    // The report stream is what failed to open: standard error is where a user still sees why.
    std::string text = "VELNA aborted.\r\n" + first + "\r\n";
    if (lines.Second) text += second + "\r\n";
    target.Host.WriteCharacters(StandardHandle::kError, text);
    EndProcess(static_cast<int>(code));
  }
  target.Report.WriteLine(target.Host, "VELNA aborted.");
  CheckIo(target.Host, kAfterAbortedLine);
  target.Report.WriteLine(target.Host, first);
  CheckIo(target.Host, kAfterFirstCauseLine);
  if (lines.Second) {
    target.Report.WriteLine(target.Host, second);
    CheckIo(target.Host, kAfterSecondCauseLine);
  }
  EndProcess(static_cast<int>(code));
}

void RunTimeError(int number, CheckSite site) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.\r\n", number, site.Module,
                site.Site);
  throw ProcessEnd{number, line};
}

void CheckIo(Platform& platform, CheckSite site) {
  if (platform.PendingIoError() != 0) RunTimeError(platform.TakeIoError(), site);
}

void CheckIo(const IoStatus& status, CheckSite site) {
  if (!status.Ok()) RunTimeError(status.Error, site);
}

}  // namespace velna
