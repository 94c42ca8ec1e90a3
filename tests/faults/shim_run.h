// One run of the real program with the failing-I/O shim, set up for a cut kind and an input kind,
// in a directory of its own so that many runs can go side by side. Paths in what a run shows are
// written DIR, so that runs in different directories show the same text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tests/binary/binary_runner.h"
#include "tests/faults/fault_cases.h"
#include "tests/faults/shim_plan.h"

namespace velna::testing::faults {

struct ShimOutcome {
  int exit_code = -1;
  std::string out;  // with the run's directory written DIR
  std::string err;
  std::optional<std::string> output;  // the output file; nothing: it does not exist
  ShimLog log;
  bool timed_out = false;
  bool input_unchanged = false;
};

struct ShimCase {
  const CutKind* kind = nullptr;
  InputKind input_kind = InputKind::kNamed;
  const std::string* input = nullptr;
  CleanCut cut;
  bool output_named = true;  // only with a named input
  std::string root;          // where the runs' directories go

  bool named() const { return input_kind == InputKind::kNamed; }
  RunPathsShown Shown() const {
    return {named() ? "DIR/in.log" : "", named() && output_named ? "DIR/out.log" : "", ""};
  }
  bool OutputOnStandardOutput() const { return Shown().output.empty(); }

  ShimOutcome Run(ShimPlan plan, const std::string& tag) const {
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

inline ShimCase MakeShimCase(const CutKind& kind, InputKind input_kind, const std::string& input,
                             double share, const std::string& root, bool output_named = true) {
  ShimCase c;
  c.kind = &kind;
  c.input_kind = input_kind;
  c.input = &input;
  c.cut = CutFor(kind, input, share);
  c.output_named = output_named && input_kind == InputKind::kNamed;
  c.root = std::filesystem::canonical(root).string();  // as the program's getcwd shows it
  return c;
}

}  // namespace velna::testing::faults
