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
#include "tests/faults/shim_plan.h"
#include "tests/shared/process_runner.h"

namespace velna::testing::faults {
namespace {

constexpr int kFailure = 162;

struct LoopCase {
  const CutKind* Kind;
  InputKind InputSource;
  bool Large;
  bool NamedOutput;
  // In-process: on a file system with shared extents, in blocks of this many bytes (0: none).
  std::int64_t ShareBlock = 0;
};

// Every cut kind with every kind of input, the large input for the kinds that stand for all
// copies; `named_to_stdout` adds a named input whose data goes to standard output, which the
// in-process loop affords and the real program's sees already with standard input.
std::vector<LoopCase> LoopCases(bool named_to_stdout) {
  std::vector<LoopCase> cases;
  for (const CutKind& kind : AllCutKinds()) {
    for (InputKind input_kind : AllInputKinds()) cases.push_back({&kind, input_kind, false, true});
    if (named_to_stdout) cases.push_back({&kind, InputKind::kNamed, false, false});
    if (CopiesForAll(kind)) cases.push_back({&kind, InputKind::kNamed, true, true});
    // The heads on a file system with shared extents, in process: the share is one more
    // operation that can fail. (The real program's share is a counted call of the shim already.)
    if (named_to_stdout && kind.Top != kind.Invert) {
      cases.push_back({&kind, InputKind::kNamed, false, true, 1000});
      if (CopiesForAll(kind)) cases.push_back({&kind, InputKind::kNamed, true, true, 4096});
    }
  }
  return cases;
}

std::string CaseName(const LoopCase& c) {
  return std::string(c.Kind->Name) + "_" + InputKindName(c.InputSource) +
         (c.NamedOutput && c.InputSource == InputKind::kNamed ? "" : "_ToStdout") +
         (c.Large ? "_Large" : "") + (c.ShareBlock > 0 ? "_Shared" : "");
}

// What a run wrote, wherever it went: the point of comparison between runs.
// A run that was interrupted at an operation: it ends with 255, and what it wrote is a beginning
// of what the clean run writes.
void ExpectInterrupted(const Ending& run, const Ending& clean) {
  EXPECT_EQ(run.ExitCode, 255) << run.Out.substr(0, 200);
  EXPECT_EQ(run.Err, "");
  EXPECT_TRUE(IsPrefix(run.Out, clean.Out)) << "standard output is not a prefix of the clean one";
  if (run.Output) {
    EXPECT_TRUE(clean.Output && IsPrefix(*run.Output, *clean.Output))
        << "the output is not a prefix of the clean one";
  }
}

// A run whose failure did not matter, or did not happen: exactly the clean run.
void ExpectClean(const Ending& run, const Ending& clean) {
  EXPECT_EQ(run.ExitCode, 0) << run.Out.substr(0, 200) << run.Err;
  EXPECT_TRUE(run.Out == clean.Out) << "standard output differs from the clean run's";
  EXPECT_EQ(run.Err, clean.Err);
  EXPECT_TRUE(run.Output == clean.Output) << "the output differs from the clean run's";
}

// A run that failed at the operation where `before` was interrupted: it wrote nothing after the
// failure but the lines of its ending, which are those of its exit code. `stdout_lost`: standard
// output itself is what failed, so those lines cannot reach it.
void ExpectFailedAfter(const Ending& run, const Ending& before, const Ending& clean,
                       const RunPathsShown& shown, int error_number, bool stdout_lost) {
  const int code = run.ExitCode;
  EXPECT_TRUE(code == 1 || code == 2 || code == 3 || code == 5 || code == error_number)
      << "exit code " << code << ": " << run.Out.substr(0, 200) << run.Err;
  EXPECT_TRUE(run.Output == before.Output) << "the output changed after the failure";
  // Whichever operation failed, one line on standard error says so, after the abort lines that
  // go there.
  std::string line;
  const std::string before_line = BeforeFailureLine(run.Err, &line);
  EXPECT_TRUE(IsFailureLine(line)) << "standard error: " << run.Err;
  if (code == 5) {
    EXPECT_EQ(run.Out, before.Out);
    EXPECT_EQ(before_line, AbortLines(5, shown));
  } else if (stdout_lost) {
    EXPECT_TRUE(run.Out == before.Out) << "standard output changed after it failed";
    EXPECT_EQ(before_line, "");
  } else if (code == error_number) {
    std::string lead;
    EXPECT_TRUE(EndsWithRunTimeError(run.Out, error_number, &lead)) << run.Out.substr(0, 200);
    EXPECT_TRUE(lead == before.Out) << "standard output changed after the failure";
    EXPECT_EQ(before_line, "");
  } else {
    EXPECT_TRUE(run.Out == before.Out + AbortLines(code, shown))
        << "not the abort lines after what was written: " << run.Out.substr(0, 300);
    EXPECT_EQ(before_line, "");
  }
  // The run-time error of a failed copy would hide which file failed: a failure with the output
  // partly written is the copy's.
  bool output_named = !shown.Output.empty();
  if (output_named) {
    bool partial = before.Output && !before.Output->empty() && before.Output != clean.Output;
    if (partial && !stdout_lost) {
      EXPECT_EQ(code, 3) << "a failure in the middle of the copy must be abort code 3";
    }
    if (code == 3) {
      EXPECT_TRUE(before.Output.has_value()) << "abort code 3 before the output was created";
    }
    if (code == 1 || code == 2 || code == 5) {
      EXPECT_FALSE(run.Output.has_value()) << "the output exists after abort code " << code;
    }
  }
}

// --- In-process, on the simulated platform.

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
