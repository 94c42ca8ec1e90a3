// A closed standard output: the program's own files must not take descriptor 1, or what belongs
// on standard output (the data, the report, the abort lines) lands in them.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/faults/fault_cases.h"
#include "tests/faults/shim_plan.h"
#include "tests/shared/process_runner.h"

namespace velna::testing::faults {
namespace {

// cat in.log | velna /L... >&-: the spool of the pipe took descriptor 1 and the run "succeeded".
TEST(ClosedStandardOutputTest, PipedInputDoesNotTurnTheSpoolIntoStandardOutput) {
  for (const CutKind& kind : AllCutKinds()) {
    SCOPED_TRACE(kind.Name);
    TempDir dir;
    const CleanCut cut = CutFor(kind, SmallInput(), 0.6);
    ProcessRun run;
    run.Cwd = dir.Path();
    run.Args = cut.Options;
    run.Stdin = StdinKind::kPipe;
    run.StdinData = SmallInput();
    run.Stdout = StdoutKind::kClosed;
    ProcessResult result = RunProcess(run);
    EXPECT_FALSE(result.TimedOut);
    // As with a named or redirected input: neither the data nor the report can be written.
    EXPECT_EQ(result.ExitCode, 6) << "the cut was reported as a success";
    EXPECT_EQ(result.Err, "velna: cannot write standard output: Bad file descriptor\n");
  }
}

// velna /dev/stdin out.log /L... < pipe >&-, each I/O call failing in turn: the output file took
// descriptor 1, and the abort lines of a failed copy were written into it.
TEST(ClosedStandardOutputTest, OutputFileDoesNotReceiveTheAbortLines) {
  if (!ShimAvailable()) GTEST_SKIP() << "no preloadable shim in this build";
  const CleanCut cut = CutFor(AllCutKinds()[2], SmallInput(), 0.6);  // LinesBottom
  TempDir dir;
  auto run_at = [&](long k) {
    ProcessRun run;
    run.Cwd = dir.Path();
    run.Args = {"/dev/stdin", "out.log"};
    run.Args.insert(run.Args.end(), cut.Options.begin(), cut.Options.end());
    run.Stdin = StdinKind::kPipe;
    run.StdinData = SmallInput();
    run.Stdout = StdoutKind::kClosed;
    run.Env = ShimEnvironment({"eio-file", k, -1, 0, dir / "shim.log"});
    std::remove((dir / "shim.log").c_str());
    std::remove((dir / "out.log").c_str());
    return RunProcess(run);
  };
  run_at(0);
  const long calls = ReadShimLog(dir / "shim.log").Calls;
  ASSERT_GT(calls, 0);
  for (long k = 1; k <= calls; ++k) {
    SCOPED_TRACE("call " + std::to_string(k));
    ProcessResult result = run_at(k);
    EXPECT_FALSE(result.TimedOut);
    EXPECT_NE(result.ExitCode, 0);
    if (FileExists(dir / "out.log")) {
      std::string output = ReadFile(dir / "out.log");
      EXPECT_TRUE(IsPrefix(output, cut.Output)) << "the output holds: " << output.substr(0, 80);
    }
  }
}

}  // namespace
}  // namespace velna::testing::faults
