// One run of the whole program in-process, on the simulated platform, set up for a cut kind and
// an input kind, with a fault plan; and what it left behind. The fault tests compare these
// snapshots with each other and with the lines each ending must write.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/faults/fault_cases.h"
#include "tests/in_process.h"

namespace velna::testing::faults {

inline const std::string kSimulatedInput = "/work/in.log";
inline const std::string kSimulatedOutput = "/work/out.log";
inline const std::string kSimulatedReport = "/work/rep.log";

struct Snapshot {
  int exit_code = -1;
  std::string out;
  std::string err;
  std::optional<std::string> output;  // the output file; nothing: it does not exist
  std::optional<std::string> report;  // the report file, when one was named
  std::string input;                  // the input file afterwards (named or redirected)
  std::int64_t operations = 0;
};

struct SimulatedCase {
  const CutKind* kind = nullptr;
  InputKind input_kind = InputKind::kNamed;
  const std::string* input = nullptr;
  CleanCut cut;
  bool output_named = true;  // only with a named input: otherwise the data goes to standard output

  RunPathsShown Shown() const {
    bool named = input_kind == InputKind::kNamed;
    return {named ? kSimulatedInput : "", named && output_named ? kSimulatedOutput : "", ""};
  }
  // The name that the fault plan gives the input: standard input is "".
  std::string InputFaultName() const {
    return input_kind == InputKind::kNamed ? kSimulatedInput : "";
  }
  std::string OutputFaultName() const { return Shown().output; }
  bool OutputOnStandardOutput() const { return Shown().output.empty(); }
  // The input and the output as the line on standard error names them.
  std::string InputNamed() const {
    return input_kind == InputKind::kNamed ? "in.log" : "standard input";
  }
  std::string OutputNamed() const {
    return OutputOnStandardOutput() ? "standard output" : "out.log";
  }

  Snapshot Run(const FaultPlan& plan, std::vector<std::string> more = {}) const {
    SimulatedPlatform platform;
    std::vector<std::string> args;
    if (input_kind == InputKind::kNamed) {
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
    snapshot.operations = platform.OperationCount();
    return snapshot;
  }

  // The copied data, wherever it went.
  std::string Data(const Snapshot& snapshot, std::size_t trailing_lines_size) const {
    if (!OutputOnStandardOutput()) return snapshot.output.value_or("");
    return snapshot.out.substr(0, snapshot.out.size() - trailing_lines_size);
  }
};

inline SimulatedCase MakeSimulatedCase(const CutKind& kind, InputKind input_kind,
                                       const std::string& input, double share,
                                       bool output_named = true) {
  SimulatedCase c;
  c.kind = &kind;
  c.input_kind = input_kind;
  c.input = &input;
  c.cut = CutFor(kind, input, share);
  c.output_named = output_named && input_kind == InputKind::kNamed;
  return c;
}

}  // namespace velna::testing::faults
