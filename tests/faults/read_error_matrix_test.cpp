// Read errors (EIO) in every read of the input: the line cut's reads, which come before the
// output exists and must end the run with the run-time error and no output, and the copy's,
// which must end it with abort code 3 and an output that stops short of the bad byte.
//
// A bad byte X is placed once in the part above the cut and once in the part below it. Its reads
// are failed one after the other: the s-th read and every later one fail (a sector that goes
// bad and stays bad), for s = 0, 1, ... until a run no longer meets the fault and must then be
// the clean run. The real program gets its failures from the preloaded shim, the in-process
// program from the simulated platform; with a large input the copy goes through the kernel's
// transfers, with a small one through the block loop. The in-process runs also fail each of the
// three passes of the line reader on their own, after the fast engine has given up.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "tests/faults/fault_cases.h"
#include "tests/faults/fault_run.h"
#include "tests/faults/read_error_cases.h"
#include "tests/faults/shim_plan.h"
#include "tests/shared/process_runner.h"

namespace velna::testing::faults {
namespace {

// --- The real program, with the shim.

class ShimReadErrorTest : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(ShimReadErrorTest, EachReadOfABadByteEndsAsItMust) {
  if (!ShimAvailable()) GTEST_SKIP() << "no preloadable shim in this build";
  const MatrixCase& param = GetParam();
  TempDir temp;
  const FaultCase c =
      MakeShimCase(*param.Kind, param.InputSource, param.Large ? LargeInput() : SmallInput(),
                   param.Large ? kLargeShare : kShare, temp.Path(), param.NamedOutput);
  auto run_with = [&](long offset, long skip, const std::string& tag) {
    ShimOutcome outcome = c.RunWithShim({"eio-offset", 0, offset, skip, ""}, tag);
    EXPECT_FALSE(outcome.TimedOut) << tag;
    EXPECT_TRUE(outcome.InputUnchanged) << tag << ": the input changed";
    return outcome;
  };

  for (bool above : {true, false}) {
    const std::int64_t x = BadByte(c.Cut, static_cast<std::int64_t>(c.Input->size()), above);
    const std::string side = above ? "A" : "B";
    SCOPED_TRACE(std::string("bad byte ") + std::to_string(x) + (above ? " above" : " below") +
                 " the cut");
    // Nothing fails: how often x is read, and the clean run to compare with.
    const ShimOutcome clean = run_with(x, -1, "trace" + side);
    ASSERT_EQ(clean.ExitCode, 0) << clean.Out << clean.Err;
    c.ExpectCleanData(clean);
    const auto reads = static_cast<std::size_t>(clean.Log.CoveringReads);
    if (!c.Kind->Binary) {
      EXPECT_GE(reads, 1u) << "the line cut must read every byte";
    }

    // The reads of a copy into a pipe depend on how fast the pipe is emptied, so a run may read
    // x a little more or less often than the trace: runs go on until one does not meet the
    // fault, and a run that does not meet it must be the clean run.
    std::vector<ShimOutcome> runs(reads + 1);
    ForEachInParallel(reads + 1, [&](std::size_t s) {
      runs[s] = run_with(x, static_cast<long>(s), std::to_string(s) + side);
    });
    while (runs.back().Log.Met) {
      ASSERT_LT(runs.size(), 4 * reads + 16) << "the bad byte is read again and again";
      std::size_t s = runs.size();
      runs.push_back(run_with(x, static_cast<long>(s), std::to_string(s) + side));
    }
    std::vector<int> codes;
    for (std::size_t s = 0; s < runs.size(); ++s) {
      SCOPED_TRACE("failing from read " + std::to_string(s + 1));
      const ShimOutcome& run = runs[s];
      if (!run.Log.Met) {
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_TRUE(run.Out == clean.Out);
        EXPECT_TRUE(run.Output == clean.Output);
        continue;
      }
      codes.push_back(run.ExitCode == 3 ? 3 : 162);
      ExpectReadErrorEnding(run, codes.back(), c.Cut, c.Shown(), x, c.InputNamed());
    }
    ExpectEndingsInOrder(*c.Kind, c.Cut, x, codes);
    RecordProperty(above ? "failed_reads_above" : "failed_reads_below",
                   std::to_string(codes.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(ReadErrors, ShimReadErrorTest, ::testing::ValuesIn(MatrixCases()),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
}  // namespace velna::testing::faults
