// One case of a fault test: a cut kind, an input kind and an input, with the clean cut it must
// give; run in-process on the simulated platform with a fault plan, or as the real program with
// the failing-I/O shim. Both ways leave the same ending, so the tests probe the clean run and
// compare the failing runs with it in one shape.
//
// A shim run takes a directory of its own under `root`, so that many runs can go side by side;
// paths in what it shows are written DIR, so that runs in different directories show the same
// text. In-process runs keep their files in /work.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/faults/fault_cases.h"
#include "tests/faults/shim_plan.h"
#include "tests/shared/in_process_run.h"
#include "tests/shared/process_runner.h"

namespace velna::testing::faults {

inline const std::string kSimulatedInput = "/work/in.log";
inline const std::string kSimulatedOutput = "/work/out.log";
inline const std::string kSimulatedReport = "/work/rep.log";
// Where a rotation moves the input.
inline const std::string kSimulatedRotated = "/work/in.log.1";

// How a run ended and what it wrote, whichever way it ran.
struct Ending {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
  std::optional<std::string> Output;  // the output file; nothing: it does not exist
};

// An in-process run.
struct Snapshot : Ending {
  std::optional<std::string> Report;   // the report file, when one was named
  std::string Input;                   // the input file afterwards (named or redirected)
  std::optional<std::string> Rotated;  // the file under kSimulatedRotated afterwards
  std::int64_t Operations = 0;
};

// A run of the real program with the shim.
struct ShimOutcome : Ending {
  ShimLog Log;
  bool TimedOut = false;
  bool InputUnchanged = false;
};

struct FaultCase {
  const CutKind* Kind = nullptr;
  InputKind InputSource = InputKind::kNamed;
  const std::string* Input = nullptr;
  CleanCut Cut;
  bool NamedOutput = true;  // only with a named input: otherwise the data goes to standard output
  std::string Root;         // shim runs: where their directories go

  bool Named() const { return InputSource == InputKind::kNamed; }
  RunPathsShown Shown() const {
    const std::string dir = Root.empty() ? "/work" : "DIR";
    return {Named() ? dir + "/in.log" : "", Named() && NamedOutput ? dir + "/out.log" : "", ""};
  }
  bool OutputOnStandardOutput() const { return Shown().Output.empty(); }
  // The input and the output as the line on standard error names them.
  std::string InputNamed() const { return Named() ? "in.log" : "standard input"; }
  std::string OutputNamed() const {
    return OutputOnStandardOutput() ? "standard output" : "out.log";
  }
  // The names that an in-process fault plan gives the input and the output: standard input and
  // output are "".
  std::string InputFaultName() const { return Named() ? kSimulatedInput : ""; }
  std::string OutputFaultName() const { return Shown().Output; }

  // The probe: a run without a fault gives the clean cut's data where they go.
  void ExpectCleanData(const Ending& clean) const {
    if (OutputOnStandardOutput()) {
      EXPECT_TRUE(IsPrefix(Cut.Output, clean.Out)) << "the clean cut's data differ";
    } else {
      EXPECT_EQ(clean.Output, Cut.Output);
    }
  }

  Snapshot RunInProcess(const FaultPlan& plan, std::vector<std::string> more = {}) const {
    SimulatedPlatform platform;
    return RunInProcessOn(platform, plan, std::move(more));
  }

  // The same on a platform that the test has already given files of its own.
  Snapshot RunInProcessOn(SimulatedPlatform& platform, const FaultPlan& plan,
                          std::vector<std::string> more = {}) const {
    std::vector<std::string> args;
    if (Named()) {
      platform.AddFile(kSimulatedInput, *Input);
      args.push_back("in.log");
      if (NamedOutput) args.push_back("out.log");
    } else if (InputSource == InputKind::kStdinFile) {
      platform.AddFile(kSimulatedInput, *Input);
      platform.RedirectStandardInput(kSimulatedInput);
    } else {
      platform.SetStandardInputPipe(ToBytes(*Input));
    }
    args.insert(args.end(), Cut.Options.begin(), Cut.Options.end());
    args.insert(args.end(), more.begin(), more.end());
    platform.Faults() = plan;
    Outcome outcome = RunWith(platform, args);
    Snapshot snapshot;
    snapshot.ExitCode = outcome.ExitCode;
    snapshot.Out = outcome.Out;
    snapshot.Err = outcome.Err;
    if (platform.HasFile(kSimulatedOutput)) snapshot.Output = platform.FileText(kSimulatedOutput);
    if (platform.HasFile(kSimulatedReport)) snapshot.Report = platform.FileText(kSimulatedReport);
    snapshot.Input =
        platform.HasFile(kSimulatedInput) ? platform.FileText(kSimulatedInput) : *Input;
    if (platform.HasFile(kSimulatedRotated))
      snapshot.Rotated = platform.FileText(kSimulatedRotated);
    snapshot.Operations = platform.OperationCount();
    return snapshot;
  }

  ShimOutcome RunWithShim(ShimPlan plan, const std::string& tag) const {
    const std::string home = Root + "/" + tag;
    std::filesystem::create_directory(home);
    const std::string in = home + "/in.log";
    WriteFile(in, *Input);
    ProcessRun run;
    run.Cwd = home;
    if (Named()) {
      run.Args.push_back("in.log");
      if (NamedOutput) run.Args.push_back("out.log");
    } else if (InputSource == InputKind::kStdinFile) {
      run.Stdin = StdinKind::kFile;
      run.StdinPath = in;
    } else {
      run.Stdin = StdinKind::kPipe;
      run.StdinData = *Input;
    }
    run.Args.insert(run.Args.end(), Cut.Options.begin(), Cut.Options.end());
    plan.LogPath = home + "/shim.log";
    run.Env = ShimEnvironment(plan);
    run.TimeoutSeconds = 60;
    ProcessResult result = RunProcess(run);
    ShimOutcome outcome;
    outcome.ExitCode = result.ExitCode;
    outcome.TimedOut = result.TimedOut;
    outcome.Err = result.Err;
    outcome.Out = result.Out;
    for (auto at = outcome.Out.find(home); at != std::string::npos;
         at = outcome.Out.find(home, at + 3)) {
      outcome.Out.replace(at, home.size(), "DIR");
    }
    if (FileExists(home + "/out.log")) outcome.Output = ReadFile(home + "/out.log");
    outcome.Log = ReadShimLog(plan.LogPath);
    outcome.InputUnchanged = ReadFile(in) == *Input;
    std::filesystem::remove_all(home);
    return outcome;
  }
};

// A case for in-process runs.
inline FaultCase MakeFaultCase(const CutKind& kind, InputKind input_kind, const std::string& input,
                               double share, bool output_named = true) {
  FaultCase c;
  c.Kind = &kind;
  c.InputSource = input_kind;
  c.Input = &input;
  c.Cut = CutFor(kind, input, share);
  c.NamedOutput = output_named && input_kind == InputKind::kNamed;
  return c;
}

// A case for shim runs, their directories under `root`.
inline FaultCase MakeShimCase(const CutKind& kind, InputKind input_kind, const std::string& input,
                              double share, const std::string& root, bool output_named = true) {
  FaultCase c = MakeFaultCase(kind, input_kind, input, share, output_named);
  c.Root = std::filesystem::canonical(root).string();  // as the program's getcwd shows it
  return c;
}

}  // namespace velna::testing::faults
