// The read error matrix of the in-process program (see read_error_matrix_test.cpp for the
// matrix and the real program's): the simulated platform fails the reads of the bad byte, and
// also each of the three passes of the line reader on its own, after the fast engine has given
// up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/faults/fault_cases.h"
#include "tests/faults/fault_run.h"
#include "tests/faults/read_error_cases.h"

namespace velna::testing::faults {
namespace {

FaultPlan BadByteFrom(const FaultCase& c, std::int64_t x, int skip) {
  FaultPlan plan;
  plan.ReadFaults.push_back({c.InputFaultName(), x, 162, -1, skip, EIO});
  return plan;
}

class SimulatedReadErrorTest : public ::testing::TestWithParam<MatrixCase> {
 protected:
  FaultCase Case() const {
    const MatrixCase& param = GetParam();
    return MakeFaultCase(*param.Kind, param.InputSource, param.Large ? LargeInput() : SmallInput(),
                         param.Large ? kLargeShare : kShare, param.NamedOutput);
  }
};

TEST_P(SimulatedReadErrorTest, EachReadOfABadByteEndsAsItMust) {
  const FaultCase c = Case();
  const Snapshot clean = c.RunInProcess({});
  ASSERT_EQ(clean.ExitCode, 0) << clean.Out;
  c.ExpectCleanData(clean);
  for (bool above : {true, false}) {
    const std::int64_t x = BadByte(c.Cut, static_cast<std::int64_t>(c.Input->size()), above);
    SCOPED_TRACE(std::string("bad byte ") + std::to_string(x) + (above ? " above" : " below") +
                 " the cut");
    std::vector<Snapshot> failed;
    Snapshot last;
    for (int s = 0;; ++s) {
      ASSERT_LT(s, 64) << "the bad byte is read again and again";
      last = c.RunInProcess(BadByteFrom(c, x, s));
      EXPECT_EQ(last.Input, *c.Input) << "the input changed";
      if (last.ExitCode == 0) break;
      failed.push_back(last);
    }
    if (!c.Kind->Binary) {
      EXPECT_FALSE(failed.empty()) << "the line cut must read every byte";
    }
    std::vector<int> codes;
    for (std::size_t s = 0; s < failed.size(); ++s) {
      SCOPED_TRACE("failing from read " + std::to_string(s + 1));
      codes.push_back(failed[s].ExitCode == 3 ? 3 : 162);
      ExpectReadErrorEnding(failed[s], codes.back(), c.Cut, c.Shown(), x, c.InputNamed());
    }
    ExpectEndingsInOrder(*c.Kind, c.Cut, x, codes);
    RecordProperty(above ? "failed_reads_above" : "failed_reads_below",
                   std::to_string(codes.size()));
    EXPECT_TRUE(last.Out == clean.Out);
    EXPECT_TRUE(last.Output == clean.Output);
  }
}

// The fast engine gives up on a read that fails once; the three passes of the line reader then
// read the input afresh, and a bad byte fails the pass that reads it: pass 1 always, then pass 2
// when it lies above the boundary and pass 3 when below, then the copy when the copy reads it.
class SimulatedLinePassTest : public SimulatedReadErrorTest {};

TEST_P(SimulatedLinePassTest, EachPassOfTheLineReaderEndsAsItMust) {
  const FaultCase c = Case();
  const Snapshot clean = c.RunInProcess({});
  for (bool above : {true, false}) {
    const std::int64_t x = BadByte(c.Cut, static_cast<std::int64_t>(c.Input->size()), above);
    const char* second_pass = above ? "pass 2" : "pass 3";
    for (int skip : {0, 1, 2}) {
      SCOPED_TRACE(std::string("bad byte ") + std::to_string(x) + " in " +
                   (skip == 0   ? "pass 1"
                    : skip == 1 ? second_pass
                                : "the copy"));
      FaultPlan plan;
      plan.ReadFaults.push_back({c.InputFaultName(), x, 162, 1, 0, EIO});  // the engine's read
      plan.ReadFaults.push_back({c.InputFaultName(), x, 162, -1, skip, EIO});
      Snapshot run = c.RunInProcess(plan);
      EXPECT_EQ(run.Input, *c.Input) << "the input changed";
      if (skip == 2 && !CopyReads(c.Cut, x)) {
        EXPECT_EQ(run.ExitCode, 0) << "the copy does not read the bad byte";
        EXPECT_TRUE(run.Out == clean.Out);
        EXPECT_TRUE(run.Output == clean.Output);
        continue;
      }
      ExpectReadErrorEnding(run, skip == 2 ? 3 : 162, c.Cut, c.Shown(), x, c.InputNamed());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ReadErrors, SimulatedReadErrorTest, ::testing::ValuesIn(MatrixCases()),
                         [](const auto& info) { return CaseName(info.param); });

std::vector<MatrixCase> LineCutCases() {
  std::vector<MatrixCase> cases = MatrixCases();
  std::erase_if(cases, [](const MatrixCase& c) { return c.Kind->Binary; });
  return cases;
}

INSTANTIATE_TEST_SUITE_P(ReadErrors, SimulatedLinePassTest, ::testing::ValuesIn(LineCutCases()),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
}  // namespace velna::testing::faults
