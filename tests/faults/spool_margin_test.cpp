// A device that never ends, or a pipe larger than $TMPDIR can hold: the temporary copy stops while
// its file system still has its safety margin free, and the run fails at once and says why,
// instead of filling $TMPDIR for every other program first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/binary/binary_runner.h"
#include "tests/faults/fault_cases.h"
#include "tests/faults/fault_run.h"

namespace velna::testing::faults {
namespace {

constexpr std::int64_t kMiB = 1 << 20;

// /dev/zero copied into a tmpfs of 80 MiB of a mount namespace of its own: the copy stops with
// less than 1% of it free, 0.8 MiB, and at most one copy block below that.
TEST(SpoolMarginTest, EndlessDeviceStopsShortOfAFullTemporaryDirectory) {
  TempDir temp;
  const std::string dir = std::filesystem::canonical(temp.path()).string();
  const std::string tmp = dir + "/tmp";
  std::filesystem::create_directory(tmp);
  BinaryRun run;
  run.Cwd = dir;
  run.Program = "/usr/bin/unshare";
  // Exit 200: no private mount; the test needs root and a kernel that lends one.
  run.Args = {"-m",
              "sh",
              "-c",
              "mount -t tmpfs -o size=80m velna-spool \"$0\" 2>/dev/null || exit 200; "
              "TMPDIR=\"$0\" exec \"$1\" /dev/zero head.bin /TOP /S100 /BIN",
              tmp,
              VELNA_BINARY};
  if (access(run.Program.c_str(), X_OK) != 0) GTEST_SKIP() << "no unshare";
  const auto start = std::chrono::steady_clock::now();
  BinaryResult result = RunBinary(run);
  const auto took = std::chrono::steady_clock::now() - start;
  if (result.ExitCode == 200) GTEST_SKIP() << "cannot mount a tmpfs of its own here";

  EXPECT_EQ(result.ExitCode, 1) << result.Err;
  EXPECT_EQ(result.Out, AbortLines(1, {"/dev/zero", "", ""}));
  const std::string lead =
      "velna: cannot write the temporary copy of /dev/zero in " + tmp + ": only ";
  const std::string tail = " bytes left in " + tmp + ", too few to go on\n";
  ASSERT_EQ(result.Err.rfind(lead, 0), 0u) << result.Err;
  ASSERT_GT(result.Err.size(), lead.size() + tail.size());
  EXPECT_EQ(result.Err.substr(result.Err.size() - tail.size()), tail) << result.Err;
  const std::int64_t left = std::stoll(result.Err.substr(lead.size()));
  const std::int64_t margin = 80 * kMiB / 100;
  EXPECT_LE(left, margin + kMiB) << "stopped before the margin was near";
  EXPECT_GE(left, margin) << "the margin was eaten into";
  EXPECT_FALSE(FileExists(dir + "/head.bin"));
  EXPECT_LT(took, std::chrono::seconds(60));
}

// The same on the simulated platform, for every cut of a piped input that copies it (/INV): a
// copy that would cross the margin is refused at its first opening; one that leaves the margin
// free goes through. A bounded cut keeps its part in memory and needs no margin at all.
TEST(SpoolMarginTest, PipeCopyKeepsTheMarginFree) {
  constexpr std::int64_t kFileSystem = 100 * kMiB;  // margin: 1 MiB
  for (const CutKind& kind : AllCutKinds()) {
    SCOPED_TRACE(kind.Name);
    const FaultCase c = MakeFaultCase(kind, InputKind::kStdinPipe, SmallInput(), kShare);
    const auto size = static_cast<std::int64_t>(SmallInput().size());
    for (std::int64_t spare : {std::int64_t{-1}, std::int64_t{0}}) {
      FaultPlan plan;
      plan.spool_file_system_size = kFileSystem;
      plan.spool_free = kMiB + size + spare;
      Snapshot run = c.RunInProcess(plan);
      EXPECT_EQ(run.Input, *c.Input) << "the input changed";
      if (spare < 0 && kind.Invert) {
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Out, AbortLines(1, c.Shown()));
        EXPECT_EQ(run.Err,
                  "velna: cannot write the temporary copy of standard input in /tmp: "
                  "only " +
                      std::to_string(plan.spool_free) + " bytes left in /tmp, too few to go on\n");
      } else {
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        c.ExpectCleanData(run);
      }
    }
  }
}

}  // namespace
}  // namespace velna::testing::faults
