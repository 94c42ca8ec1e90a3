// The k-th failure loop of the in-process program (see kth_failure_test.cpp for the loops and
// the real program's): the simulated platform counts every opening, read, write, size query,
// share and close and fails the k-th with error 162 (the heads also on a file system that shares
// extents).
#include <gtest/gtest.h>

#include <string>

#include "tests/faults/fault_cases.h"
#include "tests/faults/fault_run.h"
#include "tests/faults/kth_failure_checks.h"

namespace velna::testing::faults {
namespace {

class SimulatedKthFailureTest : public ::testing::TestWithParam<LoopCase> {};

TEST_P(SimulatedKthFailureTest, EveryOperationFailingEndsAsItMust) {
  const LoopCase& p = GetParam();
  const FaultCase c = MakeFaultCase(*p.Kind, p.InputSource, p.Large ? LargeInput() : SmallInput(),
                                    p.Large ? kLargeShare : kShare, p.NamedOutput);
  FaultPlan file_system;
  file_system.ShareBlock = p.ShareBlock;
  const Snapshot clean_run = c.RunInProcess(file_system);
  const Ending& clean = clean_run;
  ASSERT_EQ(clean.ExitCode, 0) << clean.Out;
  c.ExpectCleanData(clean);

  std::int64_t harmless = 0;
  std::int64_t k = 1;
  for (;; ++k) {
    SCOPED_TRACE("operation " + std::to_string(k));
    FaultPlan interrupt = file_system;
    interrupt.InterruptAtOperation = k;
    FaultPlan failure = file_system;
    failure.FailAtOperation = k;
    failure.FailAtOperationError = {kFailure};
    const Snapshot stopped = c.RunInProcess(interrupt);
    const Snapshot failed = c.RunInProcess(failure);
    EXPECT_EQ(stopped.Input, *c.Input) << "the input changed";
    EXPECT_EQ(failed.Input, *c.Input) << "the input changed";
    if (failed.Operations < k) {
      // The run ended before its k-th operation: the loop is done.
      ExpectClean(failed, clean);
      ExpectClean(stopped, clean);
      break;
    }
    ExpectInterrupted(stopped, clean);
    if (failed.ExitCode == 0) {
      ++harmless;
      ExpectClean(failed, clean);
      continue;
    }
    ExpectFailedAfter(failed, stopped, clean, c.Shown(), kFailure, false);
  }
  RecordProperty("operations", std::to_string(k - 1));
  RecordProperty("harmless", std::to_string(harmless));
}

INSTANTIATE_TEST_SUITE_P(KthFailure, SimulatedKthFailureTest, ::testing::ValuesIn(LoopCases(true)),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
}  // namespace velna::testing::faults
