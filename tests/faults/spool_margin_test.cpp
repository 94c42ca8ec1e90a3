// A device that never ends, or a pipe larger than $TMPDIR can hold: every write into $TMPDIR (the
// temporary copy of an input, the spilled part a bounded cut keeps) stops while its file system
// still has its safety margin free, and the run fails at once and says why, instead of filling
// $TMPDIR for every other program first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/faults/fault_cases.h"
#include "tests/faults/fault_run.h"
#include "tests/shared/in_process_run.h"
#include "tests/shared/process_runner.h"

namespace velna::testing::faults {
namespace {

constexpr std::int64_t kMiB = 1 << 20;

// /dev/zero and a pipe of it into a tmpfs of 80 MiB of a mount namespace of its own, by each
// writer of $TMPDIR: the copy of an input that /INV needs whole, and the keeper of a bounded cut
// whose part never ends (one endless line is all kept). Each stops with less than 1% of the file
// system free, 0.8 MiB, and at most one block of 1 MiB below that.
TEST(SpoolMarginTest, EndlessInputStopsShortOfAFullTemporaryDirectory) {
  struct Row {
    const char* What;
    const char* Command;  // run by sh with $0 the tmpfs and $1 the program
    const char* Input;    // as the abort lines and the line on standard error name it
  };
  const Row rows[] = {
      {"the copy for /INV", "\"$1\" /dev/zero head.bin /TOP /S100 /BIN /INV", "/dev/zero"},
      {"the kept part of a device", "\"$1\" /dev/zero head.txt /TOP /L5", "/dev/zero"},
      {"the kept part of a pipe", "cat /dev/zero | \"$1\" /L5 >head.txt", ""},
  };
  if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no unshare";
  {
    // A private mount needs root, and a kernel and a container that lend one; a chroot and an
    // ordinary user get "Operation not permitted" from unshare itself, which the rows could not
    // tell from the program's own exit code 1.
    TempDir probe;
    ProcessRun run;
    run.Program = "/usr/bin/unshare";
    run.Args = {"-m", "mount", "-t", "tmpfs", "-o", "size=1m", "velna-probe", probe.Path()};
    ProcessResult result = RunProcess(run);
    if (result.ExitCode != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs in a mount namespace of its own here: " << result.Err;
    }
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    TempDir temp;
    const std::string dir = std::filesystem::canonical(temp.Path()).string();
    const std::string tmp = dir + "/tmp";
    std::filesystem::create_directory(tmp);
    ProcessRun run;
    run.Cwd = dir;
    run.Program = "/usr/bin/unshare";
    // Exit 200: the mount that the probe above made failed this time.
    run.Args = {"-m",
                "sh",
                "-c",
                "mount -t tmpfs -o size=80m velna-spool \"$0\" 2>/dev/null || exit 200; "
                "export TMPDIR=\"$0\"; " +
                    std::string(row.Command),
                tmp,
                VELNA_BINARY};
    const auto start = std::chrono::steady_clock::now();
    ProcessResult result = RunProcess(run);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_NE(result.ExitCode, 200) << "no tmpfs of its own: " << result.Err;

    const std::string input = *row.Input != '\0' ? row.Input : "standard input";
    EXPECT_EQ(result.ExitCode, 1) << result.Err;
    if (*row.Input != '\0') {
      EXPECT_EQ(result.Out, AbortLines(1, {row.Input, "", ""}));
    } else {
      EXPECT_EQ(ReadFile(dir + "/head.txt"), AbortLines(1, {"", "", ""}));
    }
    const std::string lead =
        "velna: cannot write the temporary copy of " + input + " in " + tmp + ": only ";
    const std::string tail = " bytes left, too few to go on\n";
    ASSERT_EQ(result.Err.rfind(lead, 0), 0u) << result.Err;
    ASSERT_GT(result.Err.size(), lead.size() + tail.size());
    EXPECT_EQ(result.Err.substr(result.Err.size() - tail.size()), tail) << result.Err;
    const std::int64_t left = std::stoll(result.Err.substr(lead.size()));
    const std::int64_t margin = 80 * kMiB / 100;
    EXPECT_LE(left, margin + kMiB) << "stopped before the margin was near";
    EXPECT_GE(left, margin) << "the margin was eaten into";
    if (*row.Input != '\0') {
      EXPECT_FALSE(FileExists(dir + "/head.bin") || FileExists(dir + "/head.txt"));
    }
    EXPECT_LT(took, std::chrono::seconds(60));
  }
}

}  // namespace
}  // namespace velna::testing::faults
