// The k-th failure loops: the run's k-th operation fails, for k = 1, 2, 3, ... until a run no
// longer reaches its k-th operation, for every cut kind and kind of input. Whatever operation it
// is, the run must end the way that failure requires, and never as a success unless the failure
// provably did not matter (then everything it wrote is what the clean run writes).
//
// For each k a second run is interrupted at the same operation instead: that shows what had been
// written just before it, so the failed run can be held to exactly that plus the lines of its
// ending ("nothing is written after the failure"), and the interrupted run itself must end with
// 255 having written nothing more.
//
// In-process, the simulated platform counts every opening, read, write, size query, share and
// close and fails the k-th with error 162 (the heads also on a file system that shares extents).
// The real program gets the shim, which counts the data-moving system calls and the sharing
// ioctls: the k-th fails with EIO and so does every later one (eio), or every later one on
// the same file (eio-file), or it is interrupted by EINTR and its repetition cut short, which
// must change nothing at all (transient), or SIGINT is raised in it (sigint), which must end the
// run with 255 and no write after it.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "tests/faults/fault_cases.h"
#include "tests/faults/fault_run.h"
#include "tests/faults/kth_failure_checks.h"
#include "tests/faults/shim_plan.h"
#include "tests/shared/process_runner.h"

namespace velna::testing::faults {
namespace {

// --- The real program, with the shim.

const std::vector<std::string>& Modes() {
  static const std::vector<std::string> modes = {"sigint", "eio", "eio-file", "transient"};
  return modes;
}

// Whether a failing call of eio-file used standard output ("1=..."), and whether it used the
// output file.
bool Uses(const ShimLog& log, const std::string& what) {
  for (const std::string& fd : log.Fds) {
    if (what == "stdout" ? fd.rfind("1=", 0) == 0 : fd.find(what) != std::string::npos) {
      return true;
    }
  }
  return false;
}

class ShimKthFailureTest : public ::testing::TestWithParam<LoopCase> {};

TEST_P(ShimKthFailureTest, EveryCallFailingEndsAsItMust) {
  if (!ShimAvailable()) GTEST_SKIP() << "no preloadable shim in this build";
  const LoopCase& p = GetParam();
  TempDir temp;
  const FaultCase c = MakeShimCase(*p.Kind, p.InputSource, p.Large ? LargeInput() : SmallInput(),
                                   p.Large ? kLargeShare : kShare, temp.Path(), p.NamedOutput);
  const ShimOutcome clean_run = c.RunWithShim({}, "clean");
  const Ending& clean = clean_run;
  ASSERT_EQ(clean.ExitCode, 0) << clean.Out << clean.Err;
  c.ExpectCleanData(clean);
  const long calls = clean_run.Log.Calls;
  ASSERT_GT(calls, 0) << "the shim saw no call: is it loaded?";

  // k = 1 .. calls + 1 for every mode, side by side; k = calls + 1 must no longer be met.
  std::map<std::pair<std::string, long>, ShimOutcome> runs;
  std::vector<std::pair<std::string, long>> jobs;
  for (long k = 1; k <= calls + 1; ++k) {
    for (const std::string& mode : Modes()) jobs.emplace_back(mode, k);
  }
  std::vector<ShimOutcome> done(jobs.size());
  ForEachInParallel(jobs.size(), [&](std::size_t i) {
    done[i] = c.RunWithShim({jobs[i].first, jobs[i].second, -1, 0, ""},
                            jobs[i].first + "-" + std::to_string(jobs[i].second));
  });
  for (std::size_t i = 0; i < jobs.size(); ++i) runs[jobs[i]] = std::move(done[i]);

  for (long k = 1; k <= calls + 1; ++k) {
    SCOPED_TRACE("call " + std::to_string(k) + " of " + std::to_string(calls));
    const ShimOutcome& stopped = runs[{"sigint", k}];
    for (const std::string& mode : Modes()) {
      SCOPED_TRACE(mode);
      const ShimOutcome& run = runs[{mode, k}];
      EXPECT_FALSE(run.TimedOut);
      EXPECT_TRUE(run.InputUnchanged) << "the input changed";
      EXPECT_EQ(run.Log.Met, k <= calls) << "the run made another number of calls";
      if (!run.Log.Met) {
        ExpectClean(run, clean);
      } else if (mode == "transient") {
        ExpectClean(run, clean);
      } else if (mode == "sigint") {
        ExpectInterrupted(run, clean);
        EXPECT_TRUE(run.Log.AfterInterrupt.empty())
            << "written after the interrupt: " << run.Log.AfterInterrupt.front();
      } else if (mode == "eio") {
        // Standard output fails with everything else: no line of the ending can reach it.
        EXPECT_EQ(run.ExitCode, kFailure) << run.Out.substr(0, 200);
        ExpectFailedAfter(run, stopped, clean, c.Shown(), kFailure, true);
      } else {
        bool stdout_lost = Uses(run.Log, "stdout");
        ExpectFailedAfter(run, stopped, clean, c.Shown(), kFailure, stdout_lost);
        if (Uses(run.Log, "/out.log")) {
          EXPECT_EQ(run.ExitCode, 3) << "a failed write of the output is the copy's failure";
        }
        if (run.ExitCode == 1) {
          EXPECT_EQ(c.InputSource, InputKind::kStdinPipe)
              << "only taking in a pipe can fail the input's opening";
        }
      }
    }
  }
  RecordProperty("calls", std::to_string(calls));
}

INSTANTIATE_TEST_SUITE_P(KthFailure, ShimKthFailureTest, ::testing::ValuesIn(LoopCases(false)),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
}  // namespace velna::testing::faults
