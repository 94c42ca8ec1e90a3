// The copier in the built program on real files: copy_file_range to a file, sendfile to a pipe,
// the block loop for /dev/full and an O_APPEND standard output, splice for a piped standard input.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/shared/process_runner.h"
#include "tests/shared/test_inputs.h"

namespace velna::testing {
namespace {

std::string Pattern(std::size_t size) {
  return BytePattern(size, 31, 8191);
}

// Each test gets a fresh directory with an input of 5,255,225 bytes, and each ends by checking
// that the run left that input unchanged.
class FastCopierBinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    input_ = Pattern(5 * 1024 * 1024 + 12345);
    WriteFile(dir_ / "in", input_);
  }
  void TearDown() override { EXPECT_EQ(ReadFile(dir_ / "in"), input_); }

  ProcessResult Run(std::vector<std::string> args, StdoutKind out = StdoutKind::kCapture,
                    const std::string& stdout_path = "") {
    ProcessRun run;
    run.Cwd = dir_.Path();
    run.Args = std::move(args);
    run.Stdout = out;
    run.StdoutPath = stdout_path;
    return RunProcess(run);
  }

  TempDir dir_;
  std::string input_;
};

TEST_F(FastCopierBinaryTest, RegularFileOutputHoldsTheCut) {
  // This is 3,145,735, the number in the /S options below; the two must change together.
  const std::size_t n = 3 * 1024 * 1024 + 7;
  const std::size_t size = input_.size();
  struct Row {
    std::vector<std::string> Options;
    std::string Expected;
  };
  // Without /TOP the cut is the last n bytes, with it the first n. /INV gives the other part,
  // 5,255,225 - 3,145,735 = 2,109,490 bytes.
  for (const Row& row : {Row{{"/S3145735", "/BIN"}, input_.substr(size - n)},
                         Row{{"/S3145735", "/BIN", "/TOP"}, input_.substr(0, n)},
                         Row{{"/S3145735", "/BIN", "/INV"}, input_.substr(0, size - n)},
                         Row{{"/S3145735", "/BIN", "/TOP", "/INV"}, input_.substr(n)}}) {
    std::vector<std::string> args = {"in", "out"};
    args.insert(args.end(), row.Options.begin(), row.Options.end());
    ProcessResult result = Run(args);
    EXPECT_EQ(result.ExitCode, 0) << result.Out;
    EXPECT_EQ(ReadFile(dir_ / "out"), row.Expected);
    char extracted[32];
    // The count is right-aligned in ten places, so 3145735 has three spaces of padding after the
    // one that follows the colon.
    std::snprintf(extracted, sizeof extracted, "extracted : %10zu", row.Expected.size());
    EXPECT_NE(result.Out.find(extracted), std::string::npos) << result.Out;
  }
}

TEST_F(FastCopierBinaryTest, PipeOutputCarriesTheCutThenTheReport) {
  // Neither an output nor a report is named, so both share standard output.
  ProcessResult result = Run({"in", "/S4000000", "/BIN", "/TOP"});
  EXPECT_EQ(result.ExitCode, 0);
  // Fatal, since the substr at 4000000 below would throw on a shorter output.
  ASSERT_GE(result.Out.size(), 4000000u);
  EXPECT_EQ(result.Out.substr(0, 4000000), input_.substr(0, 4000000));
  EXPECT_EQ(result.Out.substr(4000000, 13), "\r\nCmdLine   :");
}

TEST_F(FastCopierBinaryTest, FullDeviceEndsWithCode3) {
  // Every write to /dev/full fails for lack of space, so the abort text, which goes to standard
  // output, must name both files.
  ProcessResult result = Run({"in", "/dev/full", "/S4000000", "/BIN"});
  EXPECT_EQ(result.ExitCode, 3);
  EXPECT_EQ(result.Out,
            "VELNA aborted.\r\nCannot read  " + (dir_ / "in") + "\r\nCannot write /dev/full\r\n");
}

TEST_F(FastCopierBinaryTest, AppendingStandardOutputAppends) {
  // An O_APPEND output refuses copy_file_range and sendfile: the block loop appends instead.
  WriteFile(dir_ / "log", "before\n");
  // /REP sends the report elsewhere, leaving only the old text and the cut in the log.
  ProcessResult result =
      Run({"in", "/S2000000", "/BIN", "/REP", "rep"}, StdoutKind::kFileAppend, dir_ / "log");
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(ReadFile(dir_ / "log"), "before\n" + input_.substr(input_.size() - 2000000));
}

TEST_F(FastCopierBinaryTest, PipedStandardInputIsCutLikeAFile) {
  // More than a pipe's default 64 KiB, so the copy into the temporary file takes many splices.
  std::string lines;
  // Zero to 89 dots make the line lengths uneven, so line ends fall at varying places in the
  // blocks read.
  for (int i = 0; lines.size() < 3 * 1024 * 1024; ++i) {
    lines +=
        "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 90), '.') + "\r\n";
  }
  WriteFile(dir_ / "lines", lines);
  ProcessRun run;
  run.Cwd = dir_.Path();
  run.Args = {"/L3", "/INV", "/REP", "rep"};
  run.Stdin = StdinKind::kPipe;
  run.StdinData = lines;
  ProcessResult piped = RunProcess(run);
  EXPECT_EQ(piped.ExitCode, 0);
  std::size_t cut = lines.size();
  // Each step moves cut back to the start of the line before it; starting at cut - 1 keeps rfind
  // from finding the same line again. After three steps cut is where the last three lines begin,
  // and /INV keeps what lies before.
  for (int i = 0; i < 3; ++i) cut = lines.rfind("line ", cut - 1);
  EXPECT_EQ(piped.Out, lines.substr(0, cut));
  // The same cut from a named file must give the same bytes as the piped one.
  ProcessResult named = Run({"lines", "out", "/L3", "/INV", "/REP", "rep2"});
  EXPECT_EQ(named.ExitCode, 0);
  EXPECT_EQ(ReadFile(dir_ / "out"), piped.Out);
  EXPECT_EQ(ReadFile(dir_ / "lines"), lines);
}

}  // namespace
}  // namespace velna::testing
