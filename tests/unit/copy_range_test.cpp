// The copier's transfer path against its 8193-byte block loop: the same output bytes, totals and
// endings for heads and tails at every edge of the blocks, under read faults and a full disk;
// and the block loop's own table of heads and tails on 20000 bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cut/copy_range.h"
#include "cut/side_labels.h"
#include "platform/process_end.h"
#include "tests/shared/cut_context_fixture.h"
#include "tests/shared/in_process_run.h"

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
  CutSettings settings;
  settings.FromTop = head;  // FromTop without Invert copies the head
  SimulatedCutFixture fixture(input, settings, {kCutInput, to_stdout ? "" : kCutOutput, ""});
  fixture.cut.ReportToStandardOutput();
  SimulatedPlatform& platform = fixture.platform;
  platform.faults() = faults;
  CopyOutcome outcome;
  try {
    outcome.totals = CopyRangeWith(fixture.context(), cut_offset, options);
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

// The copier's table on 20000 bytes: what a head or tail at a cut offset writes, and the totals.
struct SpanCase {
  bool head;
  std::int64_t cut_offset;
  std::size_t from, to;
};

TEST(CopyRangeTest, HeadsAndTailsOf20000Bytes) {
  const std::string input = velna::testing::Pattern(20000);
  for (const SpanCase& c :
       {SpanCase{true, 100, 0, 100}, SpanCase{true, 10000, 0, 10000},
        SpanCase{true, 16386, 0, 16386}, SpanCase{true, 30000, 0, 20000}, SpanCase{true, 0, 0, 0},
        SpanCase{true, 8193, 0, 8193}, SpanCase{false, 5000, 5000, 20000},
        SpanCase{false, 0, 0, 20000}, SpanCase{false, 20000, 20000, 20000},
        SpanCase{false, 30000, 20000, 20000}, SpanCase{false, 16386, 16386, 20000}}) {
    CutSettings settings;
    settings.FromTop = c.head;  // FromTop without Invert copies the head
    SimulatedCutFixture fixture(input, settings);
    SimulatedPlatform& platform = fixture.platform;
    CopyTotals totals = CopyRange(fixture.context(), c.cut_offset);
    SCOPED_TRACE(std::string(c.head ? "head " : "tail ") + std::to_string(c.cut_offset));
    EXPECT_EQ(platform.FileText("/work/out"), input.substr(c.from, c.to - c.from));
    EXPECT_EQ(totals.PreCutBytes, 20000);
    EXPECT_EQ(totals.ExtractedBytes, static_cast<std::int64_t>(c.to - c.from));
    EXPECT_EQ(platform.FileText("/work/in"), input);
  }
}

TEST(CopyRangeTest, EmptyInputGivesZeroTotalsAndAnEmptyOutput) {
  for (bool head : {true, false}) {
    CutSettings settings;
    settings.FromTop = head;
    SimulatedCutFixture fixture("", settings);
    CopyTotals totals = CopyRange(fixture.context(), 0);
    EXPECT_EQ(totals.PreCutBytes, 0);
    EXPECT_EQ(totals.ExtractedBytes, 0);
    EXPECT_TRUE(fixture.platform.HasFile("/work/out"));
    EXPECT_EQ(fixture.platform.FileText("/work/in"), "");
  }
}

}  // namespace
}  // namespace velna::testing
