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
  const char* first;
  const char* second = nullptr;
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
  std::string first = lines.first + PathFor(target.paths, code, false);
  std::string second = lines.second ? lines.second + PathFor(target.paths, code, true) : "";

  if (code == AbortCode::kCannotOpenReport || !target.report.IsOpen()) {
    // The report stream is what failed to open: standard error is where a user still sees why.
    std::string text = "VELNA aborted.\r\n" + first + "\r\n";
    if (lines.second) text += second + "\r\n";
    target.platform.WriteCharacters(StandardHandle::kError, text);
    EndProcess(static_cast<int>(code));
  }
  target.report.WriteLine(target.platform, "VELNA aborted.");
  CheckIo(target.platform, kAfterAbortedLine);
  target.report.WriteLine(target.platform, first);
  CheckIo(target.platform, kAfterFirstCauseLine);
  if (lines.second) {
    target.report.WriteLine(target.platform, second);
    CheckIo(target.platform, kAfterSecondCauseLine);
  }
  EndProcess(static_cast<int>(code));
}

void RunTimeError(int number, CheckSite site) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.\r\n", number, site.module,
                site.site);
  throw ProcessEnd{number, line};
}

void CheckIo(Platform& platform, CheckSite site) {
  if (platform.PendingIoError() != 0) RunTimeError(platform.TakeIoError(), site);
}

void CheckIo(const IoStatus& status, CheckSite site) {
  if (!status.ok()) RunTimeError(status.error, site);
}

}  // namespace velna
