// The copier's transfer path against its 8193-byte block loop: the same output bytes, totals and
// endings for heads and tails at every edge of the blocks, under read faults and a full disk;
// then the built program on real files, a pipe, /dev/full, an appending standard output and a
// piped standard input.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cut/copy_range.h"
#include "cut/side_labels.h"
#include "platform/process_end.h"
#include "tests/binary_runner.h"
#include "tests/in_process.h"

namespace velna::testing {
namespace {

constexpr std::int64_t kBlock = 8193;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 8191) & 0xFF);
  return bytes;
}

struct CopyOutcome {
  int exit_code = 0;
  std::string out;                    // standard output: the abort lines, or the copy and them
  std::optional<std::string> output;  // the named output file
  CopyTotals totals;
};

// One CopyRange of `input` at `cut_offset`: the head when `head`, else the tail; to the named
// output "/work/out", or to standard output when `to_stdout`.
CopyOutcome Copy(const std::string& input, bool head, std::int64_t cut_offset,
                 const CopyOptions& options, const FaultPlan& faults = {}, bool to_stdout = false) {
  SimulatedPlatform platform;
  platform.AddFile("/work/in", input);
  CutSettings settings;
  settings.FromTop = head;  // FromTop without Invert copies the head
  RunPaths paths{"/work/in", to_stdout ? "" : "/work/out", ""};
  TextOutput report;
  report.Attach(platform.Create("").value);
  LineBuffer buffer;
  CutContext context{platform, settings, paths, report, buffer, ChooseSideLabels(settings)};
  platform.faults() = faults;
  CopyOutcome outcome;
  try {
    outcome.totals = CopyRangeWith(context, cut_offset, options);
  } catch (const ProcessEnd& end) {
    outcome.exit_code = end.exit_code;
  }
  outcome.out = platform.StandardOutput();
  if (platform.HasFile("/work/out")) outcome.output = platform.FileText("/work/out");
  EXPECT_EQ(platform.FileText("/work/in"), input);
  return outcome;
}

CopyOptions Blocks() {
  CopyOptions options;
  options.Transfer = false;
  return options;
}

CopyOptions Transfer(std::size_t chunk_blocks) {
  CopyOptions options;
  options.ChunkBlocks = chunk_blocks;
  return options;
}

void ExpectSame(const CopyOutcome& fast, const CopyOutcome& blocks) {
  EXPECT_EQ(fast.exit_code, blocks.exit_code);
  EXPECT_EQ(fast.out, blocks.out);
  EXPECT_EQ(fast.output, blocks.output);
  EXPECT_EQ(fast.totals.PreCutBytes, blocks.totals.PreCutBytes);
  EXPECT_EQ(fast.totals.ExtractedBytes, blocks.totals.ExtractedBytes);
}

TEST(FastCopierTest, HeadsAndTailsEqualTheBlockLoop) {
  for (std::int64_t size :
       {std::int64_t{0}, std::int64_t{1}, kBlock, std::int64_t{20000}, 3 * kBlock + 5}) {
    const std::string input = Pattern(static_cast<std::size_t>(size));
    for (std::int64_t cut : {std::int64_t{0}, std::int64_t{1}, kBlock - 1, kBlock, kBlock + 1,
                             size - 1, size, size + 1}) {
      if (cut < 0) continue;
      for (bool head : {true, false}) {
        for (bool to_stdout : {false, true}) {
          CopyOutcome blocks = Copy(input, head, cut, Blocks(), {}, to_stdout);
          // The block loop's own figures: what the head or the tail holds.
          std::int64_t from = head ? 0 : std::min(cut, size);
          std::int64_t to = head ? std::min(cut, size) : size;
          std::string want =
              input.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
          EXPECT_EQ(to_stdout ? blocks.out : blocks.output.value_or("<none>"), want);
          for (std::size_t chunk_blocks : {1u, 2u, 256u}) {
            SCOPED_TRACE("size " + std::to_string(size) + (head ? " head " : " tail ") +
                         std::to_string(cut) + " chunk " + std::to_string(chunk_blocks) +
                         (to_stdout ? " to stdout" : ""));
            ExpectSame(Copy(input, head, cut, Transfer(chunk_blocks), {}, to_stdout), blocks);
          }
        }
      }
    }
  }
}

// Lasting read faults and write failures at the edges of blocks and chunks, in heads and tails:
// a regular output holds exactly what the block loop leaves, and the run ends the same way.
TEST(FastCopierTest, FailuresLeaveWhatTheBlockLoopLeaves) {
  const std::int64_t size = 6 * kBlock + 777;
  const std::string input = Pattern(static_cast<std::size_t>(size));
  std::vector<FaultPlan> plans;
  for (std::int64_t at : {std::int64_t{0}, std::int64_t{100}, kBlock - 1, kBlock, 2 * kBlock + 5,
                          3 * kBlock, 4 * kBlock + 4096, 5 * kBlock + 8000, size - 1}) {
    FaultPlan plan;
    plan.read_faults.push_back({"/work/in", at, 162, -1, 0});
    plans.push_back(plan);
  }
  for (std::int64_t after : {std::int64_t{0}, std::int64_t{1}, kBlock, 2 * kBlock - 1,
                             3 * kBlock + 4096, 5 * kBlock + 1}) {
    for (int error : {101, 29}) {
      FaultPlan plan;
      plan.write_faults.push_back({"/work/out", after, error});
      plans.push_back(plan);
    }
  }
  int aborted = 0;
  for (const FaultPlan& plan : plans) {
    for (bool head : {true, false}) {
      for (std::int64_t cut : {std::int64_t{1000}, 2 * kBlock, 5 * kBlock + 3}) {
        CopyOutcome blocks = Copy(input, head, cut, Blocks(), plan);
        aborted += blocks.exit_code == 3;
        for (std::size_t chunk_blocks : {1u, 2u, 3u, 256u}) {
          SCOPED_TRACE((head ? "head " : "tail ") + std::to_string(cut) + ", chunk " +
                       std::to_string(chunk_blocks) + ", faults: " +
                       (plan.read_faults.empty()
                            ? "write after " + std::to_string(plan.write_faults[0].after_bytes) +
                                  " error " + std::to_string(plan.write_faults[0].error)
                            : "read at " + std::to_string(plan.read_faults[0].offset)));
          ExpectSame(Copy(input, head, cut, Transfer(chunk_blocks), plan), blocks);
        }
      }
    }
  }
  EXPECT_GT(aborted, 40);  // most plans hit the copied span and end the run with code 3
}

// Standard output (a pipe on a real system) takes page-sized pieces, so a failed transfer may
// have moved part of the failing block; that part stays, and the block loop goes on from the
// block in which the transfer stopped: the output is the block loop's, plus at most the part of
// the failing block before the failure.
TEST(FastCopierTest, StandardOutputKeepsWhatAFailedTransferMoved) {
  const std::int64_t size = 6 * kBlock + 777;
  const std::string input = Pattern(static_cast<std::size_t>(size));
  const std::string abort_lines = "VELNA aborted.\r\nCannot read  /work/in\r\nCannot write \r\n";
  int longer = 0;
  for (std::int64_t at :
       {std::int64_t{100}, kBlock + 9000, 2 * kBlock + 4096, 4 * kBlock + 4096, size - 1}) {
    FaultPlan plan;
    plan.read_faults.push_back({"/work/in", at, 162, -1, 0});
    for (std::size_t chunk_blocks : {1u, 3u}) {
      SCOPED_TRACE("read fault at " + std::to_string(at) + ", chunk " +
                   std::to_string(chunk_blocks));
      CopyOutcome blocks = Copy(input, false, 0, Blocks(), plan, true);
      CopyOutcome fast = Copy(input, false, 0, Transfer(chunk_blocks), plan, true);
      EXPECT_EQ(blocks.exit_code, 3);
      EXPECT_EQ(fast.exit_code, 3);
      ASSERT_GE(fast.out.size(), blocks.out.size());
      std::string fast_data = fast.out.substr(0, fast.out.size() - abort_lines.size());
      std::string block_data = blocks.out.substr(0, blocks.out.size() - abort_lines.size());
      EXPECT_EQ(fast.out.substr(fast_data.size()), abort_lines);
      EXPECT_EQ(fast_data, input.substr(0, fast_data.size()));
      EXPECT_EQ(block_data, input.substr(0, block_data.size()));
      // Nothing past the failure, nothing of the blocks after the failing one.
      EXPECT_LE(static_cast<std::int64_t>(fast_data.size()), at);
      EXPECT_LT(fast_data.size(), block_data.size() + kBlock);
      longer += fast_data.size() > block_data.size();
    }
  }
  EXPECT_GT(longer, 0);  // the case this test is about did occur
}

// --- The built program on real files: copy_file_range to a file, sendfile to a pipe, the block
// loop for /dev/full and an O_APPEND standard output, splice for a piped standard input.

class FastCopierBinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    input_ = Pattern(5 * 1024 * 1024 + 12345);
    WriteFile(dir_ / "in", input_);
  }
  void TearDown() override { EXPECT_EQ(ReadFile(dir_ / "in"), input_); }

  BinaryResult Run(std::vector<std::string> args, StdoutKind out = StdoutKind::kCapture,
                   const std::string& stdout_path = "") {
    BinaryRun run;
    run.cwd = dir_.path();
    run.args = std::move(args);
    run.stdout_kind = out;
    run.stdout_path = stdout_path;
    return RunBinary(run);
  }

  TempDir dir_;
  std::string input_;
};

TEST_F(FastCopierBinaryTest, RegularFileOutputHoldsTheCut) {
  const std::size_t n = 3 * 1024 * 1024 + 7;
  const std::size_t size = input_.size();
  struct Row {
    std::vector<std::string> options;
    std::string expected;
  };
  for (const Row& row : {Row{{"/S3145735", "/BIN"}, input_.substr(size - n)},
                         Row{{"/S3145735", "/BIN", "/TOP"}, input_.substr(0, n)},
                         Row{{"/S3145735", "/BIN", "/INV"}, input_.substr(0, size - n)},
                         Row{{"/S3145735", "/BIN", "/TOP", "/INV"}, input_.substr(n)}}) {
    std::vector<std::string> args = {"in", "out"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    BinaryResult result = Run(args);
    EXPECT_EQ(result.exit_code, 0) << result.out;
    EXPECT_EQ(ReadFile(dir_ / "out"), row.expected);
    char extracted[32];
    std::snprintf(extracted, sizeof extracted, "extracted : %10zu", row.expected.size());
    EXPECT_NE(result.out.find(extracted), std::string::npos) << result.out;
  }
}

TEST_F(FastCopierBinaryTest, PipeOutputCarriesTheCutThenTheReport) {
  BinaryResult result = Run({"in", "/S4000000", "/BIN", "/TOP"});
  EXPECT_EQ(result.exit_code, 0);
  ASSERT_GE(result.out.size(), 4000000u);
  EXPECT_EQ(result.out.substr(0, 4000000), input_.substr(0, 4000000));
  EXPECT_EQ(result.out.substr(4000000, 13), "\r\nCmdLine   :");
}

TEST_F(FastCopierBinaryTest, FullDeviceEndsWithCode3) {
  BinaryResult result = Run({"in", "/dev/full", "/S4000000", "/BIN"});
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.out,
            "VELNA aborted.\r\nCannot read  " + (dir_ / "in") + "\r\nCannot write /dev/full\r\n");
}

TEST_F(FastCopierBinaryTest, AppendingStandardOutputAppends) {
  // An O_APPEND output refuses copy_file_range and sendfile: the block loop appends instead.
  WriteFile(dir_ / "log", "before\n");
  BinaryResult result =
      Run({"in", "/S2000000", "/BIN", "/REP", "rep"}, StdoutKind::kFileAppend, dir_ / "log");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(ReadFile(dir_ / "log"), "before\n" + input_.substr(input_.size() - 2000000));
}

TEST_F(FastCopierBinaryTest, PipedStandardInputIsCutLikeAFile) {
  // More than a pipe's default 64 KiB, so the copy into the temporary file takes many splices.
  std::string lines;
  for (int i = 0; lines.size() < 3 * 1024 * 1024; ++i) {
    lines +=
        "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 90), '.') + "\r\n";
  }
  WriteFile(dir_ / "lines", lines);
  BinaryRun run;
  run.cwd = dir_.path();
  run.args = {"/L3", "/INV", "/REP", "rep"};
  run.stdin_kind = StdinKind::kPipe;
  run.stdin_data = lines;
  BinaryResult piped = RunBinary(run);
  EXPECT_EQ(piped.exit_code, 0);
  std::size_t cut = lines.size();
  for (int i = 0; i < 3; ++i) cut = lines.rfind("line ", cut - 1);
  EXPECT_EQ(piped.out, lines.substr(0, cut));
  BinaryResult named = Run({"lines", "out", "/L3", "/INV", "/REP", "rep2"});
  EXPECT_EQ(named.exit_code, 0);
  EXPECT_EQ(ReadFile(dir_ / "out"), piped.out);
  EXPECT_EQ(ReadFile(dir_ / "lines"), lines);
}

}  // namespace
}  // namespace velna::testing
