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
#include "tests/faults/shim_plan.h"
#include "tests/shared/process_runner.h"

namespace velna::testing::faults {
namespace {

std::string CaseName(const MatrixCase& c) {
  return std::string(c.Kind->Name) + "_" + InputKindName(c.InputSource) +
         (c.Large ? (c.NamedOutput ? "_LargeToFile" : "_LargeToStdout") : "");
}

// A bad byte is a bad sector of a file. A pipe has none: what a cut reads from the file system is
// its copy, which only a cut with /INV makes in full; the other cuts keep their part in memory
// and meet a failing pipe as a failing read of standard input (stream_cut_test.cpp).
std::vector<MatrixCase> MatrixCases() {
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
std::int64_t BadByte(const CleanCut& cut, std::int64_t size, bool above) {
  return above ? cut.Boundary / 2 : (cut.Boundary + size) / 2;
}

// What a run that met the read error at x left, and the ending it must have had.
// Standard error names the read of the input that failed, with the system's words for EIO,
// whichever part of the run met it; `input` is the input as that line names it.
void ExpectReadErrorEnding(const Ending& run, int expected_code, const CleanCut& cut,
                           const RunPathsShown& shown, std::int64_t x, const std::string& input) {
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
bool CopyReads(const CleanCut& cut, std::int64_t x) {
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
void ExpectEndingsInOrder(const CutKind& kind, const CleanCut& cut, std::int64_t x,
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

// --- The in-process program, on the simulated platform.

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
