// The fault matrix on the simulated platform, for the faults that a real system cannot be made
// to show on demand: a disk that fills up after a chosen number of bytes of the output, a
// report whose every line in turn is the one that no longer fits, and an input that is rotated
// away or cut short before any operation of the run. Crossed with the eight cut
// kinds and the three kinds of input; with a large input the copy goes through the transfers.
// On a file system with shared extents, the cuts that keep the input from its first byte share
// its blocks, refused or failing or not, against the same endings as the copy.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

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
         (c.NamedOutput && c.InputSource == InputKind::kNamed ? "" : "_ToStdout") +
         (c.Large ? "_Large" : "");
}

class SimulatedMatrixTest : public ::testing::TestWithParam<MatrixCase> {
 protected:
  FaultCase Case() const {
    const MatrixCase& p = GetParam();
    return MakeFaultCase(*p.Kind, p.InputSource, p.Large ? LargeInput() : SmallInput(),
                         p.Large ? kLargeShare : kShare, p.NamedOutput);
  }
};

// The disk fills up halfway through the output: what fits is written, and the copy is abort
// code 3. On standard output the abort lines meet the same full disk: the run-time error ends
// the run.
TEST_P(SimulatedMatrixTest, DiskFullHalfwayThroughTheOutput) {
  const FaultCase c = Case();
  const std::size_t half = c.Cut.Output.size() / 2;
  FaultPlan plan;
  plan.WriteFaults.push_back({c.OutputFaultName(), static_cast<std::int64_t>(half), 101, ENOSPC});
  Snapshot run = c.RunInProcess(plan);
  EXPECT_EQ(run.Input, *c.Input) << "the input changed";
  // The write of the output failed, not the read of the input that the abort lines also name.
  EXPECT_EQ(run.Err, "velna: cannot write " + c.OutputNamed() + ": No space left on device\n");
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

// Every line of the report in turn meets a full disk: the run-time error (101), the lines before
// it in the report file, the output complete. A replaced report meets it at that line; an
// appended one, written in one piece at the end, keeps the same bytes after its old text.
TEST_P(SimulatedMatrixTest, EachReportLineMeetsAFullDisk) {
  const FaultCase c = Case();
  const std::string old_text = "old report\r\n";
  for (bool append : {false, true}) {
    std::vector<std::string> to_report = {"/REP", "rep.log"};
    if (append) to_report.push_back("/APP");
    const std::string kept = append ? old_text : "";
    auto run_on = [&](FaultCase run_case, const FaultPlan& plan) {
      SimulatedPlatform platform;
      if (append) platform.AddFile(kSimulatedReport, old_text);
      return run_case.RunInProcessOn(platform, plan, to_report);
    };
    for (bool cut : {true, false}) {
      FaultCase run_case = c;
      if (!cut) {
        // A count beyond the input: the one not-cut line.
        run_case.Cut.Options[0] = (c.Kind->Lines ? "/L" : "/S") + std::to_string(1 << 30);
        run_case.Cut.Output.clear();
      }
      const Snapshot clean = run_on(run_case, {});
      ASSERT_EQ(clean.ExitCode, 0);
      ASSERT_TRUE(clean.Report.has_value());
      ASSERT_EQ(clean.Report->substr(0, kept.size()), kept);
      const std::string own = clean.Report->substr(kept.size());
      const auto starts = LineStarts(own);
      ASSERT_EQ(starts.size(), cut ? 9u : 2u) << own;
      for (std::size_t line = 0; line + 1 < starts.size(); ++line) {
        SCOPED_TRACE(std::string(append ? "appended, " : "replaced, ") +
                     (cut ? "report line " : "not-cut line ") + std::to_string(line + 1));
        FaultPlan plan;
        plan.WriteFaults.push_back(
            {kSimulatedReport, static_cast<std::int64_t>(starts[line]), 101, ENOSPC});
        Snapshot run = run_on(run_case, plan);
        EXPECT_EQ(run.Input, *c.Input) << "the input changed";
        EXPECT_EQ(run.ExitCode, 101);
        EXPECT_EQ(run.Err, "velna: cannot write rep.log: No space left on device\n");
        std::string before;
        EXPECT_TRUE(EndsWithRunTimeError(run.Out, 101, &before)) << run.Out.substr(0, 200);
        EXPECT_TRUE(before == (c.OutputOnStandardOutput() ? run_case.Cut.Output : ""));
        EXPECT_EQ(run.Report, kept + own.substr(0, starts[line]));
        EXPECT_TRUE(run.Output == clean.Output) << "the output differs from a clean run's";
      }
    }
  }
}

// Another program appends a line to the report before every operation of the run: each of its
// lines stays, and without them the report is the old text and the run's whole report.
TEST_P(SimulatedMatrixTest, AppendedReportKeepsAnotherProgramsLines) {
  const FaultCase c = Case();
  const std::vector<std::string> appending = {"/REP", "rep.log", "/APP"};
  const std::string old_text = "old report\r\n";
  const std::string other = "another program's line\r\n";
  auto with_old_report = [&](FaultPlan plan) {
    FaultCase run_case = c;
    SimulatedPlatform platform;
    platform.AddFile(kSimulatedReport, old_text);
    return run_case.RunInProcessOn(platform, plan, appending);
  };
  const Snapshot clean = with_old_report({});
  ASSERT_EQ(clean.ExitCode, 0);
  ASSERT_TRUE(clean.Report.has_value());
  FaultPlan plan;
  plan.GrowFromOperation = 1;
  plan.GrowName = kSimulatedReport;
  plan.GrowBytes = other;
  Snapshot run = with_old_report(plan);
  EXPECT_EQ(run.Input, *c.Input) << "the input changed";
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Err, "");
  EXPECT_TRUE(run.Output == clean.Output) << "the output differs from a clean run's";
  ASSERT_TRUE(run.Report.has_value());
  std::string runs_own = *run.Report;
  std::int64_t others = 0;
  for (auto at = runs_own.find(other); at != std::string::npos; at = runs_own.find(other, at)) {
    runs_own.erase(at, other.size());
    ++others;
  }
  EXPECT_EQ(others, run.Operations) << "another program's lines were overwritten";
  EXPECT_EQ(runs_own, *clean.Report);
}

bool SameEnding(const Snapshot& a, const Snapshot& b) {
  return a.ExitCode == b.ExitCode && a.Out == b.Out && a.Err == b.Err && a.Output == b.Output;
}

// Other lines than the input's, so that a run that read any of them shows it.
const std::string& OtherLog() {
  static const std::string other = [] {
    std::string text = LogLines(7000);
    for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return text;
  }();
  return other;
}

// A log rotation (the input renamed away and a new file put under its name) before each
// operation of the run in turn. Before the input's one opening the run cuts the new file;
// from then on it cuts the file it opened, the old one, as if nothing had happened.
TEST_P(SimulatedMatrixTest, RotationAtEveryOperationChangesNothingOnceOpened) {
  const FaultCase c = Case();
  if (c.InputSource == InputKind::kStdinPipe) GTEST_SKIP() << "a pipe has no name to rotate";
  const Snapshot clean = c.RunInProcess({});
  c.ExpectCleanData(clean);
  FaultCase on_other = c;
  on_other.Input = &OtherLog();
  const Snapshot clean_other = on_other.RunInProcess({});
  ASSERT_FALSE(SameEnding(clean, clean_other));
  using Kind = FaultPlan::FileChange::Kind;
  std::int64_t first_original = 0;
  for (std::int64_t k = 1; k <= clean.Operations + 1; ++k) {
    SCOPED_TRACE("rotated before operation " + std::to_string(k));
    FaultPlan plan;
    plan.FileChanges.push_back({k, Kind::kRename, kSimulatedInput, kSimulatedRotated, "", 0});
    plan.FileChanges.push_back({k, Kind::kReplace, kSimulatedInput, "", OtherLog(), 0});
    Snapshot run = c.RunInProcess(plan);
    if (k <= clean.Operations) {
      EXPECT_EQ(run.Rotated, *c.Input) << "the input changed";
      EXPECT_EQ(run.Input, OtherLog()) << "the new log changed";
    } else {
      EXPECT_EQ(run.Input, *c.Input) << "the input changed";
    }
    if (first_original == 0 && SameEnding(run, clean)) first_original = k;
    if (first_original == 0) {
      EXPECT_TRUE(SameEnding(run, clean_other)) << "neither the old log's cut nor the new one's";
    } else {
      EXPECT_TRUE(SameEnding(run, clean))
          << "exit " << run.ExitCode << ": " << run.Out.substr(0, 200);
    }
  }
  // The report's opening comes first; the input's is the next operation.
  EXPECT_GE(first_original, 2);
  EXPECT_LE(first_original, 3);
}

// The input renamed onto the output's name (mv in.log out.log: a rotation onto the name the run
// writes) before each operation of the run in turn. The log is never written, wherever the
// rename falls: before the input's opening the run finds no input (1); from then on until the
// output is created, the output is the input, whatever the name held when it was looked at (2);
// after that the rename only takes the name away from the output (0, the cut unchanged).
TEST_P(SimulatedMatrixTest, RotationOntoTheOutputAtEveryOperationKeepsTheLog) {
  const FaultCase c = Case();
  if (!c.Named() || c.OutputOnStandardOutput()) GTEST_SKIP() << "no named input and output";
  const Snapshot clean = c.RunInProcess({});
  c.ExpectCleanData(clean);
  using Kind = FaultPlan::FileChange::Kind;
  std::vector<int> codes;
  for (std::int64_t k = 1; k <= clean.Operations; ++k) {
    SCOPED_TRACE("renamed onto the output before operation " + std::to_string(k));
    FaultPlan plan;
    plan.FileChanges.push_back({k, Kind::kRename, kSimulatedInput, kSimulatedOutput, "", 0});
    Snapshot run = c.RunInProcess(plan);
    ASSERT_TRUE(run.Output.has_value());
    EXPECT_TRUE(*run.Output == *c.Input) << "the log changed under the output's name";
    if (codes.empty() || codes.back() != run.ExitCode) codes.push_back(run.ExitCode);
    if (run.ExitCode == 2) {
      EXPECT_EQ(run.Out, AbortLines(2, c.Shown()));
      EXPECT_EQ(run.Err, "velna: cannot create out.log: it is the input file\n");
    } else if (run.ExitCode == 0) {
      EXPECT_EQ(run.Out, clean.Out);
      EXPECT_EQ(run.Err, "");
    }
  }
  EXPECT_EQ(codes, (std::vector<int>{1, 2, 0}));
}

// The input given the report's name (ln in.log rep.log, or mv in.log rep.log) just as the report
// opens, after its name was looked at: the report opened is the input, refused as such and left
// as it was.
TEST_P(SimulatedMatrixTest, InputMovedUnderTheReportsNameAsItOpensIsKept) {
  const FaultCase c = Case();
  if (c.InputSource == InputKind::kStdinPipe) GTEST_SKIP() << "a pipe has no name to move";
  using Kind = FaultPlan::FileChange::Kind;
  for (Kind change : {Kind::kLink, Kind::kRename}) {
    SCOPED_TRACE(change == Kind::kLink ? "linked" : "renamed");
    FaultPlan plan;
    // The report's opening is the run's first operation.
    plan.FileChanges.push_back({1, change, kSimulatedInput, kSimulatedReport, "", 0});
    Snapshot run = c.RunInProcess(plan, {"/REP", "rep.log"});
    EXPECT_EQ(run.Input, *c.Input) << "the input changed";
    EXPECT_EQ(run.Report, *c.Input) << "the report's name no longer holds the input whole";
    EXPECT_EQ(run.ExitCode, 5);
    EXPECT_EQ(run.Out, "");
    EXPECT_FALSE(run.Output.has_value());
    EXPECT_TRUE(run.Err.ends_with("velna: cannot open rep.log for writing: it is the input file\n"))
        << run.Err;
  }
}

// The input is cut short in place (truncated to a quarter, or emptied) before each operation of
// the run in turn. Before its one opening the run cuts what is left; once the cut has counted
// the input, a copy that meets the end before the counted bytes is abort code 3; a run that had
// read all it needs ends cleanly. Never a clean ending with other data.
TEST_P(SimulatedMatrixTest, TruncationAtEveryOperationIsNeverAShortCleanCopy) {
  const FaultCase c = Case();
  if (c.InputSource == InputKind::kStdinPipe) GTEST_SKIP() << "a pipe cannot be truncated";
  const Snapshot clean = c.RunInProcess({});
  c.ExpectCleanData(clean);
  using Kind = FaultPlan::FileChange::Kind;
  for (std::size_t left : {c.Input->size() / 4, std::size_t{0}}) {
    const std::string rest = c.Input->substr(0, left);
    FaultCase on_rest = c;
    on_rest.Input = &rest;
    const Snapshot clean_rest = on_rest.RunInProcess({});
    int aborted = 0;
    for (std::int64_t k = 1; k <= clean.Operations + 1; ++k) {
      SCOPED_TRACE("cut to " + std::to_string(left) + " before operation " + std::to_string(k));
      FaultPlan plan;
      plan.FileChanges.push_back(
          {k, Kind::kTruncate, kSimulatedInput, "", "", static_cast<std::int64_t>(left)});
      Snapshot run = c.RunInProcess(plan);
      EXPECT_EQ(run.Input, k <= clean.Operations ? rest : *c.Input)
          << "the input holds other than what was left of it";
      if (run.ExitCode == 3) {
        ++aborted;
        // Data on standard output come before the abort lines: part of the clean cut's.
        const std::string lines = AbortLines(3, c.Shown());
        ASSERT_TRUE(run.Out.ends_with(lines)) << run.Out.substr(0, 200);
        const std::string data = run.Out.substr(0, run.Out.size() - lines.size());
        EXPECT_TRUE(c.OutputOnStandardOutput() ? IsPrefix(data, c.Cut.Output) : data.empty());
        EXPECT_EQ(run.Err, std::string("velna: cannot read ") +
                               (c.Named() ? "in.log" : "standard input") +
                               ": it became shorter while it was cut\n");
        continue;
      }
      EXPECT_TRUE(SameEnding(run, clean) || SameEnding(run, clean_rest))
          << "exit " << run.ExitCode << ": " << run.Out.substr(0, 200);
    }
    EXPECT_GT(aborted, 0) << "no truncation fell between the count and the copy";
  }
}

INSTANTIATE_TEST_SUITE_P(Matrix, SimulatedMatrixTest, ::testing::ValuesIn(MatrixCases()),
                         [](const auto& info) { return CaseName(info.param); });

// --- A file system with shared extents: the cuts that keep the input from its first byte share
// its whole blocks with the output, and must end exactly as the copy does, or as a failed copy.

// The heads into a named output, or (`to_stdout`) into standard output.
std::vector<MatrixCase> SharingCases(bool to_stdout) {
  std::vector<MatrixCase> cases;
  for (const CutKind& kind : AllCutKinds()) {
    if (kind.Top == kind.Invert) continue;  // a tail: it does not start at the first byte
    if (to_stdout) {
      cases.push_back({&kind, InputKind::kNamed, false, false});
      cases.push_back({&kind, InputKind::kStdinFile, false, true});
    } else {
      for (bool large : {false, true}) cases.push_back({&kind, InputKind::kNamed, large, true});
    }
  }
  return cases;
}

class SimulatedSharingTest : public SimulatedMatrixTest {
 protected:
  // Blocks that the small input's heads hold several of, and the host's usual size for the
  // large one.
  std::int64_t Block() const { return GetParam().Large ? 4096 : 1000; }
  FaultPlan Sharing() const {
    FaultPlan plan;
    plan.ShareBlock = Block();
    return plan;
  }
  // The part of the clean cut that whole blocks hold.
  std::int64_t SharedPart(const FaultCase& c) const {
    return static_cast<std::int64_t>(c.Cut.Output.size()) / Block() * Block();
  }
  Snapshot Run(const FaultCase& c, const FaultPlan& plan, std::int64_t* shared) const {
    SimulatedPlatform platform;
    Snapshot run = c.RunInProcessOn(platform, plan);
    *shared = platform.SharedBytes();
    return run;
  }
};

// Shared or refused, the run is the copy's: exit code, report, standard error and output. Only
// into a named output: standard output is never shared into (SimulatedSharingToStdoutTest).
TEST_P(SimulatedSharingTest, SharedOrRefusedEndsAsTheCopy) {
  const FaultCase c = Case();
  const Snapshot copied = c.RunInProcess({});
  ASSERT_EQ(copied.ExitCode, 0) << copied.Out;
  c.ExpectCleanData(copied);
  ASSERT_GT(SharedPart(c), 0) << "the case shares nothing";
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "shared");
    FaultPlan plan = Sharing();
    plan.ShareRefused = refused;
    std::int64_t shared = -1;
    const Snapshot run = Run(c, plan, &shared);
    EXPECT_EQ(run.Input, *c.Input) << "the input changed";
    EXPECT_TRUE(SameEnding(run, copied)) << "exit " << run.ExitCode << ": " << run.Out;
    EXPECT_EQ(shared, refused ? 0 : SharedPart(c));
  }
}

class SimulatedSharingToStdoutTest : public SimulatedSharingTest {};

TEST_P(SimulatedSharingToStdoutTest, NeverSharedIntoStandardOutput) {
  const FaultCase c = Case();
  const Snapshot copied = c.RunInProcess({});
  ASSERT_EQ(copied.ExitCode, 0) << copied.Out;
  c.ExpectCleanData(copied);
  std::int64_t shared = -1;
  const Snapshot run = Run(c, Sharing(), &shared);
  EXPECT_EQ(run.Input, *c.Input) << "the input changed";
  EXPECT_TRUE(SameEnding(run, copied)) << "exit " << run.ExitCode << ": " << run.Out;
  EXPECT_EQ(shared, 0);
}

// A share that fails as a write would (the disk full already, the device failing) is the copy's
// failure: abort code 3 and the line that names the output's failure; nothing was shared.
TEST_P(SimulatedSharingTest, FailedShareIsAFailedCopy) {
  const FaultCase c = Case();
  struct Failing {
    int Dos;
    int System;
  };
  std::vector<Failing> failing = {{101, ENOSPC}, {101, EFBIG}, {162, EIO}, {29, EIO}};
#ifdef EDQUOT
  failing.push_back({101, EDQUOT});  // no such number in the C runtime on Windows
#endif
  for (const Failing& f : failing) {
    SCOPED_TRACE(std::strerror(f.System));
    FaultPlan plan = Sharing();
    plan.WriteFaults.push_back({c.OutputFaultName(), 0, f.Dos, f.System});
    std::int64_t shared = -1;
    const Snapshot run = Run(c, plan, &shared);
    EXPECT_EQ(run.Input, *c.Input) << "the input changed";
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_EQ(run.Out, AbortLines(3, c.Shown()));
    EXPECT_EQ(run.Err,
              "velna: cannot write out.log: " + std::string(std::strerror(f.System)) + "\n");
    EXPECT_EQ(run.Output, std::string());
    EXPECT_EQ(shared, 0);
  }
}

// The shared blocks take no room: a disk with room for less than the output but more than the
// copied rest takes the whole cut. The rest meets a full disk as any copy does.
TEST_P(SimulatedSharingTest, SharedBlocksTakeNoRoom) {
  const FaultCase c = Case();
  const std::int64_t rest = static_cast<std::int64_t>(c.Cut.Output.size()) - SharedPart(c);
  ASSERT_GT(rest, 1);
  const Snapshot copied = c.RunInProcess({});
  {
    FaultPlan plan = Sharing();
    plan.WriteFaults.push_back({c.OutputFaultName(), rest, 101, ENOSPC});
    std::int64_t shared = -1;
    const Snapshot run = Run(c, plan, &shared);
    EXPECT_EQ(run.Input, *c.Input) << "the input changed";
    EXPECT_TRUE(SameEnding(run, copied)) << "exit " << run.ExitCode << ": " << run.Err;
  }
  FaultPlan plan = Sharing();
  plan.WriteFaults.push_back({c.OutputFaultName(), rest / 2, 101, ENOSPC});
  std::int64_t shared = -1;
  const Snapshot run = Run(c, plan, &shared);
  EXPECT_EQ(run.Input, *c.Input) << "the input changed";
  EXPECT_EQ(run.ExitCode, 3);
  EXPECT_EQ(run.Out, AbortLines(3, c.Shown()));
  EXPECT_EQ(run.Err, "velna: cannot write out.log: No space left on device\n");
  EXPECT_TRUE(run.Output ==
              c.Cut.Output.substr(0, static_cast<std::size_t>(SharedPart(c) + rest / 2)))
      << "not the shared blocks and what fitted on the disk";
}

// The shared blocks are not read: a bad sector in them is not met by the copy (it is in both files
// then), one in the copied rest is met as by any copy, and what was shared stays. A line cut reads
// the input before the copy: the sector goes bad after those reads.
TEST_P(SimulatedSharingTest, OnlyTheCopiedRestIsRead) {
  const FaultCase c = Case();
  const std::int64_t part = SharedPart(c);
  ASSERT_LT(part, static_cast<std::int64_t>(c.Cut.Output.size()));
  const Snapshot copied = c.RunInProcess({});
  // The run with the byte at `offset` unreadable once the cut's own reads of it are done.
  auto bad_after_counting = [&](std::int64_t offset, std::int64_t* shared) {
    for (int skip = 0; skip < 64; ++skip) {
      FaultPlan plan = Sharing();
      plan.ReadFaults.push_back({c.InputFaultName(), offset, 162, -1, skip, EIO});
      Snapshot run = Run(c, plan, shared);
      EXPECT_EQ(run.Input, *c.Input) << "the input changed";
      if (!EndsWithRunTimeError(run.Out, 162, nullptr)) return run;
    }
    ADD_FAILURE() << "the cut reads byte " << offset << " ever again";
    return Snapshot{};
  };
  std::int64_t shared = -1;
  const Snapshot in_shared = bad_after_counting(part / 2, &shared);
  EXPECT_TRUE(SameEnding(in_shared, copied))
      << "exit " << in_shared.ExitCode << ": " << in_shared.Err;
  EXPECT_EQ(shared, part);
  const Snapshot in_rest = bad_after_counting(part, &shared);
  EXPECT_EQ(in_rest.ExitCode, 3);
  EXPECT_EQ(in_rest.Out, AbortLines(3, c.Shown()));
  EXPECT_EQ(in_rest.Err, "velna: cannot read in.log: Input/output error\n");
  EXPECT_TRUE(in_rest.Output == c.Cut.Output.substr(0, static_cast<std::size_t>(part)))
      << "not the shared blocks";
}

INSTANTIATE_TEST_SUITE_P(Sharing, SimulatedSharingTest, ::testing::ValuesIn(SharingCases(false)),
                         [](const auto& info) { return CaseName(info.param); });
INSTANTIATE_TEST_SUITE_P(Sharing, SimulatedSharingToStdoutTest,
                         ::testing::ValuesIn(SharingCases(true)),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
}  // namespace velna::testing::faults
