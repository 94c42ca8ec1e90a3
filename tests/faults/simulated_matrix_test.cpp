// The fault matrix on the simulated platform, for the faults that a real system cannot be made
// to show on demand: a disk that fills up after a chosen number of bytes of the output, and a
// report whose every line in turn is the one that no longer fits. Crossed with the eight cut
// kinds and the three kinds of input; with a large input the copy goes through the transfers.
#include <gtest/gtest.h>

#include "tests/faults/fault_cases.h"
#include "tests/faults/fault_run.h"

namespace velna::testing::faults {
namespace {

std::vector<MatrixCase> MatrixCases() {
  std::vector<MatrixCase> cases;
  for (const CutKind& kind : AllCutKinds()) {
    for (InputKind input_kind : AllInputKinds()) cases.push_back({&kind, input_kind, false, true});
    cases.push_back({&kind, InputKind::kNamed, true, true});
    // A named input whose data still goes to standard output.
    cases.push_back({&kind, InputKind::kNamed, false, false});
  }
  return cases;
}

std::string CaseName(const MatrixCase& c) {
  return std::string(c.Kind->Name) + "_" + InputKindName(c.InputSource) +
         (c.OutputNamed && c.InputSource == InputKind::kNamed ? "" : "_ToStdout") +
         (c.Large ? "_Large" : "");
}

class SimulatedMatrixTest : public ::testing::TestWithParam<MatrixCase> {
 protected:
  FaultCase Case() const {
    const MatrixCase& p = GetParam();
    return MakeFaultCase(*p.Kind, p.InputSource, p.Large ? LargeInput() : SmallInput(),
                         p.Large ? kLargeShare : kShare, p.OutputNamed);
  }
};

// The disk fills up halfway through the output: what fits is written, and the copy is abort
// code 3. On standard output the abort lines meet the same full disk: the run-time error ends
// the run.
TEST_P(SimulatedMatrixTest, DiskFullHalfwayThroughTheOutput) {
  const FaultCase c = Case();
  const std::size_t half = c.Cut.Output.size() / 2;
  FaultPlan plan;
  plan.WriteFaults.push_back({c.OutputFaultName(), static_cast<std::int64_t>(half), 101});
  Snapshot run = c.RunInProcess(plan);
  EXPECT_EQ(run.Input, *c.Input) << "the input changed";
  EXPECT_EQ(run.Err, "");
  if (c.OutputOnStandardOutput()) {
    EXPECT_EQ(run.ExitCode, 101);
    std::string before;
    EXPECT_TRUE(EndsWithRunTimeError(run.Out, 101, &before)) << run.Out.substr(0, 200);
    EXPECT_TRUE(before == c.Cut.Output.substr(0, half)) << "not what fitted on the disk";
  } else {
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_EQ(run.Out, AbortLines(3, c.Shown()));
    ASSERT_TRUE(run.Output.has_value());
    EXPECT_TRUE(*run.Output == c.Cut.Output.substr(0, half)) << "not what fitted on the disk";
  }
}

// The offsets at which the lines of `report` begin, the end included.
std::vector<std::size_t> LineStarts(const std::string& report) {
  std::vector<std::size_t> starts = {0};
  for (std::size_t at = report.find("\r\n"); at != std::string::npos;
       at = report.find("\r\n", at + 2)) {
    starts.push_back(at + 2);
  }
  return starts;
}

// Every line of the report in turn meets a full disk: the run-time error (101) at once, the
// lines before it in the report file, the output complete.
TEST_P(SimulatedMatrixTest, EachReportLineMeetsAFullDisk) {
  const FaultCase c = Case();
  const std::vector<std::string> to_report = {"/REP", "rep.log"};
  for (bool cut : {true, false}) {
    FaultCase run_case = c;
    if (!cut) {
      // A count beyond the input: the one not-cut line.
      run_case.Cut.Options[0] = (c.Kind->Lines ? "/L" : "/S") + std::to_string(1 << 30);
      run_case.Cut.Output.clear();
    }
    const Snapshot clean = run_case.RunInProcess({}, to_report);
    ASSERT_EQ(clean.ExitCode, 0);
    ASSERT_TRUE(clean.Report.has_value());
    const auto starts = LineStarts(*clean.Report);
    ASSERT_EQ(starts.size(), cut ? 9u : 2u) << *clean.Report;
    for (std::size_t line = 0; line + 1 < starts.size(); ++line) {
      SCOPED_TRACE((cut ? "report line " : "not-cut line ") + std::to_string(line + 1));
      FaultPlan plan;
      plan.WriteFaults.push_back({kSimulatedReport, static_cast<std::int64_t>(starts[line]), 101});
      Snapshot run = run_case.RunInProcess(plan, to_report);
      EXPECT_EQ(run.Input, *c.Input) << "the input changed";
      EXPECT_EQ(run.ExitCode, 101);
      EXPECT_EQ(run.Err, "");
      std::string before;
      EXPECT_TRUE(EndsWithRunTimeError(run.Out, 101, &before)) << run.Out.substr(0, 200);
      EXPECT_TRUE(before == (c.OutputOnStandardOutput() ? run_case.Cut.Output : ""));
      EXPECT_EQ(run.Report, clean.Report->substr(0, starts[line]));
      EXPECT_TRUE(run.Output == clean.Output) << "the output differs from a clean run's";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Matrix, SimulatedMatrixTest, ::testing::ValuesIn(MatrixCases()),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
}  // namespace velna::testing::faults
