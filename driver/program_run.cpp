// The program run (see program_run.h).
//
// Start-up order: the run-time (the platform, built by the caller: standard handles, interrupt
// handling, the console), then the console cursor module (records the cursor, hooks its exit
// action); the parse and the cut come after. A lone "--help" or "--version" is answered after
// the run-time alone.
#include "driver/program_run.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "cut/byte_cut.h"
#include "cut/cut_context.h"
#include "cut/line_cut.h"
#include "cut/open_report.h"
#include "cut/side_labels.h"
#include "driver/command_line.h"
#include "driver/console_cursor.h"
#include "driver/expand_path.h"
#include "driver/help_screen.h"
#include "driver/host_words.h"
#include "lines/line_buffer.h"
#include "platform/dos_errors.h"
#include "platform/process_end.h"
#include "run/abort.h"

namespace velna {
namespace {

RunPaths ExpandRunPaths(Platform& platform, const CutSettings& settings) {
  RunPaths paths;
  if (settings.ReportGiven) paths.ReportPath = ExpandPath(platform, settings.ReportToken);
  if (settings.InputGiven) paths.InputPath = ExpandPath(platform, settings.InputToken);
  if (settings.OutputGiven) paths.OutputPath = ExpandPath(platform, settings.OutputToken);
  paths.InputToken = settings.InputToken;
  paths.OutputToken = settings.OutputToken;
  paths.ReportToken = settings.ReportToken;
  return paths;
}

// The words no option took, in their order: the names and what was left over. A count option's
// value ("/S -1") is the option's, whatever it looks like.
std::vector<std::string> UntakenWords(const CutSettings& settings,
                                      const std::vector<std::string>& left_over) {
  std::vector<std::string> words;
  if (settings.InputGiven) words.push_back(settings.InputToken);
  if (settings.OutputGiven) words.push_back(settings.OutputToken);
  words.insert(words.end(), left_over.begin(), left_over.end());
  return words;
}

// `cut_paths` gets the run's names once they are known, for the line of a stop that ends the run
// from then on.
[[noreturn]] void Run(Platform& platform, std::optional<RunPaths>& cut_paths) {
  std::vector<std::string> parameters = platform.Parameters();
  // Answered before the console module starts: the answer needs no console, and a terminal that
  // is never touched cannot be left changed.
  const HostRequest request = LoneHostRequest(parameters);
  if (request == HostRequest::kHelp) ShowHelpOnStandardOutput(platform);
  if (request == HostRequest::kVersion) ShowVersion(platform);
  InitializeConsoleModule(platform);

  if (std::none_of(parameters.begin(), parameters.end(),
                   [](const std::string& p) { return !p.empty(); })) {
    ShowHelp(platform);
  }
  std::vector<std::string> left_over;
  CutSettings settings = ParseCommandLine(parameters, left_over);
  // Said before anything is read: a typo such as "/TPO" for "/TOP" cuts all the same, and the
  // user should hear of it before the output is there. A count in another tool's form ("-n 100")
  // is hinted at among the ignored words when a cut is made all the same, else in the line that
  // says no cut is made, since the parser may have taken it for a name ("velna -n 100 app.log").
  const bool no_count = !settings.LinesGiven && !settings.SizeGiven;
  const bool cuts = !settings.HelpWanted && !no_count;
  if (!left_over.empty()) {
    WriteFailureLine(platform,
                     IgnoredWordsLine(platform, left_over, cuts ? CountHint(left_over) : ""));
  }
  if (!settings.HelpWanted && no_count) {
    WriteFailureLine(platform, NoCutLine(CountHint(UntakenWords(settings, left_over))));
  }
  if (settings.HelpWanted || no_count) ShowHelp(platform);
  if (!settings.DirectionGiven) settings.FromTop = false;

  // All three names are expanded before anything is opened; expansion opens nothing itself.
  const RunPaths& paths = cut_paths.emplace(ExpandRunPaths(platform, settings));
  TextOutput report;
  OpenReport(platform, settings, paths, report);

  LineBuffer line_buffer;
  const CutContext context{platform, settings,    paths,
                           report,   line_buffer, ChooseSideLabels(settings)};
  if (settings.BinaryCut && !settings.LinesGiven) {
    ByteCut(context);
  } else {
    LineCut(context);
  }

  // A report on standard output is not closed: the handle is not ours. Every line has already
  // reached it, since each was passed on when written; an appended report gets its text now.
  if (settings.ReportGiven) {
    DeliverReport({platform, report, paths}, SiteOf(Check::kProgramRunAfterReportDelivered));
    CheckIo({platform, report, paths}, report.Close(), {Operation::kClose, FileRole::kReport},
            SiteOf(Check::kProgramRunAfterReportClose));
  }
  EndProcess(0);
}

}  // namespace

int RunProgram(Platform& platform) {
  ProcessEnd end;
  std::optional<RunPaths> cut_paths;
  try {
    try {
      Run(platform, cut_paths);
    } catch (const std::bad_alloc&) {
      // Nothing of the run is left to name: the failure is the run's own.
      const RunPaths none;
      TextOutput no_report;
      RunTimeError({platform, no_report, none}, dos::kHeapOverflow,
                   SiteOf(Check::kProgramRunOutOfMemory),
                   OwnFailure({Operation::kRun, FileRole::kNone}, Cause::kOutOfMemory));
    }
  } catch (const ProcessEnd& caught) {
    end = caught;
  }
  try {
    platform.Exits().RunAll();
  } catch (const ProcessEnd& during_exit) {
    // An interrupt or a stop while the exit actions run still ends the run as one.
    end.ExitCode = during_exit.ExitCode;
    end.Trailer.clear();
    end.Diagnostic.clear();
    end.StopSignal = during_exit.StopSignal;
    end.StopName = during_exit.StopName;
  }
  if (!end.Trailer.empty()) platform.WriteCharacters(StandardHandle::kOutput, end.Trailer);
  if (!end.Diagnostic.empty()) WriteFailureLine(platform, end.Diagnostic);
  if (end.StopSignal != 0) {
    WriteFailureLine(platform, StopLine(platform, cut_paths, end.StopName));
    // The output stays as the stop left it, as after an interrupt: whoever stopped the run
    // decides what becomes of it, and the line and the signal tell them it is no result.
    platform.EndByStop(end.StopSignal);
  }
  return end.ExitCode;
}

}  // namespace velna
