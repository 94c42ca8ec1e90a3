// The k-th failure loops' cases and what each run of them must have done, shared by the loop of
// the in-process program (simulated_kth_failure_test.cpp) and that of the real program
// (kth_failure_test.cpp).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/faults/fault_cases.h"
#include "tests/faults/fault_run.h"

namespace velna::testing::faults {

inline constexpr int kFailure = 162;

struct LoopCase : MatrixCase {
  // In-process: on a file system with shared extents, in blocks of this many bytes (0: none).
  std::int64_t ShareBlock = 0;
};

// Every cut kind with every kind of input, the large input for the kinds that stand for all
// copies; `named_to_stdout` adds a named input whose data goes to standard output, which the
// in-process loop affords and the real program's sees already with standard input.
inline std::vector<LoopCase> LoopCases(bool named_to_stdout) {
  std::vector<LoopCase> cases;
  for (const CutKind& kind : AllCutKinds()) {
    for (InputKind input_kind : AllInputKinds())
      cases.push_back({{&kind, input_kind, false, true}});
    if (named_to_stdout) cases.push_back({{&kind, InputKind::kNamed, false, false}});
    if (CopiesForAll(kind)) cases.push_back({{&kind, InputKind::kNamed, true, true}});
    // The heads on a file system with shared extents, in process: the share is one more
    // operation that can fail. (The real program's share is a counted call of the shim already.)
    if (named_to_stdout && kind.Top != kind.Invert) {
      cases.push_back({{&kind, InputKind::kNamed, false, true}, 1000});
      if (CopiesForAll(kind)) cases.push_back({{&kind, InputKind::kNamed, true, true}, 4096});
    }
  }
  return cases;
}

inline std::string CaseName(const LoopCase& c) {
  return std::string(c.Kind->Name) + "_" + InputKindName(c.InputSource) +
         (c.NamedOutput && c.InputSource == InputKind::kNamed ? "" : "_ToStdout") +
         (c.Large ? "_Large" : "") + (c.ShareBlock > 0 ? "_Shared" : "");
}

// What a run wrote, wherever it went: the point of comparison between runs.
// A run that was interrupted at an operation: it ends with 255, and what it wrote is a beginning
// of what the clean run writes.
inline void ExpectInterrupted(const Ending& run, const Ending& clean) {
  EXPECT_EQ(run.ExitCode, 255) << run.Out.substr(0, 200);
  EXPECT_EQ(run.Err, "");
  EXPECT_TRUE(IsPrefix(run.Out, clean.Out)) << "standard output is not a prefix of the clean one";
  if (run.Output) {
    EXPECT_TRUE(clean.Output && IsPrefix(*run.Output, *clean.Output))
        << "the output is not a prefix of the clean one";
  }
}

// A run whose failure did not matter, or did not happen: exactly the clean run.
inline void ExpectClean(const Ending& run, const Ending& clean) {
  EXPECT_EQ(run.ExitCode, 0) << run.Out.substr(0, 200) << run.Err;
  EXPECT_TRUE(run.Out == clean.Out) << "standard output differs from the clean run's";
  EXPECT_EQ(run.Err, clean.Err);
  EXPECT_TRUE(run.Output == clean.Output) << "the output differs from the clean run's";
}

// A run that failed at the operation where `before` was interrupted: it wrote nothing after the
// failure but the lines of its ending, which are those of its exit code. `stdout_lost`: standard
// output itself is what failed, so those lines cannot reach it.
inline void ExpectFailedAfter(const Ending& run, const Ending& before, const Ending& clean,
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

}  // namespace velna::testing::faults
