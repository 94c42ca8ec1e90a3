// The read error matrix's cases and what each run of them must have done, shared by the
// in-process matrix (simulated_read_error_test.cpp) and the real program's
// (read_error_matrix_test.cpp).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/faults/fault_cases.h"
#include "tests/faults/fault_run.h"

namespace velna::testing::faults {

inline std::string CaseName(const MatrixCase& c) {
  return std::string(c.Kind->Name) + "_" + InputKindName(c.InputSource) +
         (c.Large ? (c.NamedOutput ? "_LargeToFile" : "_LargeToStdout") : "");
}

// A bad byte is a bad sector of a file. A pipe has none: what a cut reads from the file system is
// its copy, which only a cut with /INV makes in full; the other cuts keep their part in memory
// and meet a failing pipe as a failing read of standard input (stream_cut_test.cpp).
inline std::vector<MatrixCase> MatrixCases() {
  std::vector<MatrixCase> cases;
  for (const CutKind& kind : AllCutKinds()) {
    for (InputKind input_kind : AllInputKinds()) {
      if (input_kind == InputKind::kStdinPipe && !kind.Invert) continue;
      cases.push_back({&kind, input_kind, false, true});
    }
    if (!CopiesForAll(kind)) continue;
    cases.push_back({&kind, InputKind::kNamed, true, true});
    cases.push_back({&kind, InputKind::kNamed, true, false});
  }
  return cases;
}

// The bad byte in the middle of the part above the cut, or of the part below it.
inline std::int64_t BadByte(const CleanCut& cut, std::int64_t size, bool above) {
  return above ? cut.Boundary / 2 : (cut.Boundary + size) / 2;
}

// What a run that met the read error at x left, and the ending it must have had.
// Standard error names the read of the input that failed, with the system's words for EIO,
// whichever part of the run met it; `input` is the input as that line names it.
inline void ExpectReadErrorEnding(const Ending& run, int expected_code, const CleanCut& cut,
                                  const RunPathsShown& shown, std::int64_t x,
                                  const std::string& input) {
  EXPECT_EQ(run.ExitCode, expected_code) << run.Out.substr(0, 200) << run.Err;
  EXPECT_EQ(run.Err, "velna: cannot read " + input + ": Input/output error\n");
  bool on_stdout = shown.Output.empty();
  if (expected_code == 162) {
    std::string before;
    EXPECT_TRUE(EndsWithRunTimeError(run.Out, 162, &before)) << run.Out.substr(0, 200);
    EXPECT_EQ(before, "") << "nothing is written before the line cut has read its input";
    EXPECT_FALSE(run.Output.has_value()) << "the output was created";
    return;
  }
  std::string lines = AbortLines(3, shown);
  ASSERT_GE(run.Out.size(), lines.size()) << run.Out.substr(0, 200);
  EXPECT_EQ(run.Out.substr(run.Out.size() - lines.size()), lines);
  std::string data = on_stdout ? run.Out.substr(0, run.Out.size() - lines.size())
                               : run.Output.value_or("(no output)");
  if (!on_stdout) {
    EXPECT_EQ(run.Out, lines);
  }
  EXPECT_TRUE(IsPrefix(data, cut.Output)) << "the output is not a prefix of the clean cut";
  EXPECT_LE(static_cast<std::int64_t>(data.size()), x - cut.Start)
      << "the output reaches past the byte that could not be read";
}

// Whether the copy reads x: it reads its span in blocks of 8193 bytes from the span's start, and
// the block in which a head ends is read whole.
inline bool CopyReads(const CleanCut& cut, std::int64_t x) {
  constexpr std::int64_t kBlock = 8193;
  std::int64_t blocks = std::max<std::int64_t>(1, (cut.End - cut.Start + kBlock - 1) / kBlock);
  return cut.Start <= x && x < cut.Start + blocks * kBlock;
}

// The endings of the runs whose reads of x failed from the first, the second, ... read on. A
// byte cut reads its input only in the copy: abort code 3 each time. A line cut reads all of it
// before the copy, which comes last: the run-time error from the first read on, then, once a read
// belongs to the copy, abort code 3 for every later one, the last one included when the copy
// reads x at all. Only which of a few reads in the middle still belongs to the line cut is left
// open: the two parts may read in pieces of their own choosing.
inline void ExpectEndingsInOrder(const CutKind& kind, const CleanCut& cut, std::int64_t x,
                                 const std::vector<int>& codes) {
  if (codes.empty()) return;
  if (kind.Binary) {
    for (int code : codes) EXPECT_EQ(code, 3);
    return;
  }
  EXPECT_EQ(codes.front(), 162) << "the first read of a byte is the line cut's";
  EXPECT_EQ(codes.back(), CopyReads(cut, x) ? 3 : 162) << "the last read of a byte";
  EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end(), [](int a, int b) {
    return a == 162 && b == 3;  // the line cut's failures come first
  })) << "a failed read of the copy came before one of the line cut";
}

}  // namespace velna::testing::faults
