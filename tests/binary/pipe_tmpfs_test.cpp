// The built program cutting a pipe four times the size of its $TMPDIR: a 1 MiB tmpfs mounted in a
// private mount namespace (unshare -m, so nothing outside the test sees it). A cut that keeps a
// bounded part reads the pipe once and needs no more of $TMPDIR than that part; a cut with /INV
// still copies the whole pipe there, so it fails as a full $TMPDIR makes it fail.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/shared/process_runner.h"

namespace velna::testing {
namespace {

std::string Lines(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += "line " + std::to_string(i) + " " + std::string(i % 61, '.') + "\r\n";
  }
  return text;
}

// The start of the last `n` CR LF lines, and the end of the first `n`.
std::size_t StartOfLast(const std::string& text, std::size_t n) {
  std::size_t at = text.size();
  for (std::size_t seen = 0; seen <= n && at > 0;) {
    at = text.rfind("\r\n", at - 1);
    if (at == std::string::npos) return 0;
    if (++seen > n) return at + 2;
  }
  return at;
}
std::size_t EndOfFirst(const std::string& text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; ++i) at = text.find("\r\n", at) + 2;
  return at;
}

bool PrivateTmpfsPossible() {
  if (::geteuid() != 0) return false;
  return std::system("unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs /mnt' >/dev/null 2>&1") ==
         0;
}

// Runs `cat in.log | velna OPTIONS /REP rep >out 2>err` in `dir` with $TMPDIR on a private tmpfs
// of 1 MiB at dir/tmp; gives the shell's wait status.
int CutOnASmallTmpdir(const TempDir& dir, const std::string& options) {
  const std::string script =
      "unshare -m sh -c 'mount -t tmpfs -o size=1m tmpfs \"$0\" && "
      "cat \"$1\" | TMPDIR=\"$0\" \"$2\" " +
      options + " /REP \"$3\" >\"$4\" 2>\"$5\"' '" + (dir / "tmp") + "' '" + (dir / "in.log") +
      "' '" + VELNA_BINARY + "' '" + (dir / "rep") + "' '" + (dir / "out") + "' '" + (dir / "err") +
      "'";
  return std::system(script.c_str());
}

TEST(PipeOnASmallTmpdir, BoundedCutsSucceedAndACopyDoesNot) {
  if (!PrivateTmpfsPossible()) {
    GTEST_SKIP() << "needs root and unshare -m to mount a private tmpfs for $TMPDIR";
  }
  TempDir dir;
  const std::string input = Lines(100000);  // about 4.4 MiB
  ASSERT_GT(input.size(), 4u << 20);
  WriteFile(dir / "in.log", input);
  ::mkdir((dir / "tmp").c_str(), 0700);
  struct Row {
    const char* Options;
    int ExitCode;
    std::string Output;
  };
  const Row rows[] = {
      {"/L1000", 0, input.substr(StartOfLast(input, 1000))},
      {"/TOP /L1000", 0, input.substr(0, EndOfFirst(input, 1000))},
      {"/S100000", 0, input.substr(StartOfLast(input, 0))},  // checked by its size below
      {"/TOP /S3000000 /BIN", 0, input.substr(0, 3000000)},
      {"/L1000 /INV", 1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Options);
    const int status = CutOnASmallTmpdir(dir, row.Options);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), row.ExitCode) << ReadFile(dir / "err");
    const std::string output = ReadFile(dir / "out");
    if (row.ExitCode != 0) {
      // The copy stops at the free-space margin, before the file system is full.
      const std::string err = ReadFile(dir / "err");
      EXPECT_TRUE(err.starts_with("velna: cannot write the temporary copy of standard input in " +
                                  (dir / "tmp") + ": only "))
          << err;
      EXPECT_TRUE(err.ends_with(" bytes left, too few to go on\n")) << err;
      EXPECT_EQ(output, "") << "nothing is written before the whole input was read";
    } else if (std::string(row.Options) == "/S100000") {
      EXPECT_LE(output.size(), 100000u);
      EXPECT_GT(output.size(), 99000u);
      EXPECT_TRUE(input.ends_with(output));
    } else {
      EXPECT_TRUE(output == row.Output)
          << output.size() << " bytes, expected " << row.Output.size();
    }
  }
  EXPECT_EQ(ReadFile(dir / "in.log"), input) << "the input changed";
}

// A count that means "no limit" leaves nothing to cut, whatever the pipe holds, so nothing of it
// is kept: a pipe larger than the memory the keeper holds needs no more of $TMPDIR than /L1000.
TEST(PipeOnASmallTmpdir, NoLimitKeepsNothing) {
  if (!PrivateTmpfsPossible()) {
    GTEST_SKIP() << "needs root and unshare -m to mount a private tmpfs for $TMPDIR";
  }
  TempDir dir;
  const std::string input = Lines(300000);  // about 13 MiB: more than the keeper's 8 MiB
  ASSERT_GT(input.size(), 12u << 20);
  WriteFile(dir / "in.log", input);
  ::mkdir((dir / "tmp").c_str(), 0700);
  for (const char* options : {"/L0", "/S0", "/TOP /L0", "/L0 /S0", "/L1000"}) {
    SCOPED_TRACE(options);
    const int status = CutOnASmallTmpdir(dir, options);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(dir / "err");
    EXPECT_EQ(ReadFile(dir / "err"), "");
    if (std::string(options) != "/L1000") {
      EXPECT_EQ(ReadFile(dir / "out"), "") << "not cut: no output";
    }
  }
  EXPECT_EQ(ReadFile(dir / "in.log"), input) << "the input changed";
}

}  // namespace
}  // namespace velna::testing
