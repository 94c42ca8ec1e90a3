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

#include "tests/binary/binary_runner.h"
#include "tests/faults/fault_cases.h"
#include "tests/faults/shim_plan.h"
#include "tests/shared/in_process_run.h"

namespace velna::testing::faults {

inline const std::string kSimulatedInput = "/work/in.log";
inline const std::string kSimulatedOutput = "/work/out.log";
inline const std::string kSimulatedReport = "/work/rep.log";
// Where a rotation moves the input.
inline const std::string kSimulatedRotated = "/work/in.log.1";

// How a run ended and what it wrote, whichever way it ran.
struct Ending {
  int exit_code = -1;
  std::string out;
  std::string err;
  std::optional<std::string> output;  // the output file; nothing: it does not exist
};

// An in-process run.
struct Snapshot : Ending {
  std::optional<std::string> report;   // the report file, when one was named
  std::string input;                   // the input file afterwards (named or redirected)
  std::optional<std::string> rotated;  // the file under kSimulatedRotated afterwards
  std::int64_t operations = 0;
};

// A run of the real program with the shim.
struct ShimOutcome : Ending {
  ShimLog log;
  bool timed_out = false;
  bool input_unchanged = false;
};

struct FaultCase {
  const CutKind* kind = nullptr;
  InputKind input_kind = InputKind::kNamed;
  const std::string* input = nullptr;
  CleanCut cut;
  bool output_named = true;  // only with a named input: otherwise the data goes to standard output
  std::string root;          // shim runs: where their directories go

  bool named() const { return input_kind == InputKind::kNamed; }
  RunPathsShown Shown() const {
    const std::string dir = root.empty() ? "/work" : "DIR";
    return {named() ? dir + "/in.log" : "", named() && output_named ? dir + "/out.log" : "", ""};
  }
  bool OutputOnStandardOutput() const { return Shown().output.empty(); }
  // The input and the output as the line on standard error names them.
  std::string InputNamed() const { return named() ? "in.log" : "standard input"; }
  std::string OutputNamed() const {
    return OutputOnStandardOutput() ? "standard output" : "out.log";
  }
  // The names that an in-process fault plan gives the input and the output: standard input and
  // output are "".
  std::string InputFaultName() const { return named() ? kSimulatedInput : ""; }
  std::string OutputFaultName() const { return Shown().output; }

  // The probe: a run without a fault gives the clean cut's data where they go.
  void ExpectCleanData(const Ending& clean) const {
    if (OutputOnStandardOutput()) {
      EXPECT_TRUE(IsPrefix(cut.output, clean.out)) << "the clean cut's data differ";
    } else {
      EXPECT_EQ(clean.output, cut.output);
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
    if (named()) {
      platform.AddFile(kSimulatedInput, *input);
      args.push_back("in.log");
      if (output_named) args.push_back("out.log");
    } else if (input_kind == InputKind::kStdinFile) {
      platform.AddFile(kSimulatedInput, *input);
      platform.RedirectStandardInput(kSimulatedInput);
    } else {
      platform.SetStandardInputPipe(ToBytes(*input));
    }
    args.insert(args.end(), cut.options.begin(), cut.options.end());
    args.insert(args.end(), more.begin(), more.end());
    platform.faults() = plan;
    Outcome outcome = RunWith(platform, args);
    Snapshot snapshot;
    snapshot.exit_code = outcome.exit_code;
    snapshot.out = outcome.out;
    snapshot.err = outcome.err;
    if (platform.HasFile(kSimulatedOutput)) snapshot.output = platform.FileText(kSimulatedOutput);
    if (platform.HasFile(kSimulatedReport)) snapshot.report = platform.FileText(kSimulatedReport);
    snapshot.input =
        platform.HasFile(kSimulatedInput) ? platform.FileText(kSimulatedInput) : *input;
    if (platform.HasFile(kSimulatedRotated))
      snapshot.rotated = platform.FileText(kSimulatedRotated);
    snapshot.operations = platform.OperationCount();
    return snapshot;
  }

  ShimOutcome RunWithShim(ShimPlan plan, const std::string& tag) const {
    const std::string home = root + "/" + tag;
    std::filesystem::create_directory(home);
    const std::string in = home + "/in.log";
    WriteFile(in, *input);
    BinaryRun run;
    run.cwd = home;
    if (named()) {
      run.args.push_back("in.log");
      if (output_named) run.args.push_back("out.log");
    } else if (input_kind == InputKind::kStdinFile) {
      run.stdin_kind = StdinKind::kFile;
      run.stdin_path = in;
    } else {
      run.stdin_kind = StdinKind::kPipe;
      run.stdin_data = *input;
    }
    run.args.insert(run.args.end(), cut.options.begin(), cut.options.end());
    plan.log_path = home + "/shim.log";
    run.env = ShimEnvironment(plan);
    run.timeout_seconds = 60;
    BinaryResult result = RunBinary(run);
    ShimOutcome outcome;
    outcome.exit_code = result.exit_code;
    outcome.timed_out = result.timed_out;
    outcome.err = result.err;
    outcome.out = result.out;
    for (auto at = outcome.out.find(home); at != std::string::npos;
         at = outcome.out.find(home, at + 3)) {
      outcome.out.replace(at, home.size(), "DIR");
    }
    if (FileExists(home + "/out.log")) outcome.output = ReadFile(home + "/out.log");
    outcome.log = ReadShimLog(plan.log_path);
    outcome.input_unchanged = ReadFile(in) == *input;
    std::filesystem::remove_all(home);
    return outcome;
  }
};

// A case for in-process runs.
inline FaultCase MakeFaultCase(const CutKind& kind, InputKind input_kind, const std::string& input,
                               double share, bool output_named = true) {
  FaultCase c;
  c.kind = &kind;
  c.input_kind = input_kind;
  c.input = &input;
  c.cut = CutFor(kind, input, share);
  c.output_named = output_named && input_kind == InputKind::kNamed;
  return c;
}

// A case for shim runs, their directories under `root`.
inline FaultCase MakeShimCase(const CutKind& kind, InputKind input_kind, const std::string& input,
                              double share, const std::string& root, bool output_named = true) {
  FaultCase c = MakeFaultCase(kind, input_kind, input, share, output_named);
  c.root = std::filesystem::canonical(root).string();  // as the program's getcwd shows it
  return c;
}

}  // namespace velna::testing::faults
