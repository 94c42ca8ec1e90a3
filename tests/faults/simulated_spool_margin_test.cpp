// The temporary files' margin in-process: the copy of a pipe and the spilled part of a bounded
// cut stop while their file system still has its safety margin free, and the run says why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/faults/fault_cases.h"
#include "tests/faults/fault_run.h"
#include "tests/shared/in_process_run.h"

namespace velna::testing::faults {
namespace {

constexpr std::int64_t kMiB = 1 << 20;

// The margin on the simulated platform (spool_margin_test.cpp has the real program's), for every
// cut of a piped input that copies it (/INV): a copy that would cross the margin is refused by its
// opening; one that leaves the margin free goes through. A bounded cut keeps its part in memory and
// needs no margin at all.
TEST(SpoolMarginTest, PipeCopyKeepsTheMarginFree) {
  constexpr std::int64_t kFileSystem = 100 * kMiB;  // margin: 1 MiB
  for (const CutKind& kind : AllCutKinds()) {
    SCOPED_TRACE(kind.Name);
    const FaultCase c = MakeFaultCase(kind, InputKind::kStdinPipe, SmallInput(), kShare);
    const auto size = static_cast<std::int64_t>(SmallInput().size());
    for (std::int64_t spare : {std::int64_t{-1}, std::int64_t{0}}) {
      FaultPlan plan;
      plan.SpoolFileSystemSize = kFileSystem;
      plan.SpoolFree = kMiB + size + spare;
      Snapshot run = c.RunInProcess(plan);
      EXPECT_EQ(run.Input, *c.Input) << "the input changed";
      if (spare < 0 && kind.Invert) {
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Out, AbortLines(1, c.Shown()));
        EXPECT_EQ(run.Err,
                  "velna: cannot write the temporary copy of standard input in /tmp: "
                  "only " +
                      std::to_string(plan.SpoolFree) + " bytes left, too few to go on\n");
      } else {
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        c.ExpectCleanData(run);
      }
    }
  }
}

// The keeper of a bounded cut spills what does not fit in memory to a temporary file: one endless
// line is all kept by a cut of lines, and the temporary file stops at the margin as the copy
// does, with the same failure; a pipe whose kept part leaves the margin free goes through.
TEST(SpoolMarginTest, KeptPartStopsAtTheMargin) {
  constexpr std::int64_t kFileSystem = 100 * kMiB;  // margin: 1 MiB
  const std::string endless(12 * kMiB, 'x');        // 8 MiB in memory, the rest spilled
  const std::vector<std::vector<std::string>> cuts = {{"/L5"}, {"/TOP", "/L5"}, {"/TOP", "/S100"}};
  for (const std::vector<std::string>& args : cuts) {
    for (const std::int64_t room : {std::int64_t{5} * kMiB / 2, std::int64_t{8} * kMiB}) {
      SCOPED_TRACE(args.back() + (args.size() > 1 ? " /TOP" : "") + " with " +
                   std::to_string(room) + " bytes above the margin");
      SimulatedPlatform platform;
      platform.SetStandardInputPipe(ToBytes(endless));
      platform.Faults().SpoolFileSystemSize = kFileSystem;
      platform.Faults().SpoolFree = kMiB + room;
      const Outcome run = RunWith(platform, args);
      if (room < 4 * kMiB) {
        // Two chunks of 1 MiB fit above the margin, the third does not.
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Out, AbortLines(1, {"", "", ""}));
        EXPECT_EQ(run.Err,
                  "velna: cannot write the temporary copy of standard input in /tmp: only " +
                      std::to_string(platform.Faults().SpoolFree - 2 * kMiB) +
                      " bytes left, too few to go on\n");
      } else {
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_GT(platform.TemporaryBytes(), 0) << "the kept part did not reach the file";
      }
      EXPECT_LE(platform.TemporaryBytes(), room);
    }
  }
}

}  // namespace
}  // namespace velna::testing::faults
