// The copier's transfer path against its 8193-byte block loop: the same output bytes, totals and
// endings for heads and tails at every edge of the blocks, under read faults and a full disk;
// and the block loop's own table of heads and tails on 20000 bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cut/copy_range.h"
#include "cut/open_input.h"
#include "cut/side_labels.h"
#include "platform/process_end.h"
#include "tests/shared/cut_context_fixture.h"
#include "tests/shared/in_process_run.h"
#include "tests/shared/test_inputs.h"

namespace velna::testing {
namespace {

constexpr std::int64_t kBlock = 8193;

std::string Pattern(std::size_t size) {
  return BytePattern(size, 31, 8191);
}

struct CopyOutcome {
  int ExitCode = 0;
  std::string Out;                    // standard output: the abort lines, or the copy and them
  std::optional<std::string> Output;  // the named output file
  CopyTotals Totals;
};

// One CopyRange of `input` at `cut_offset`: the head when `head`, else the tail; to the named
// output "/work/out", or to standard output when `to_stdout`.
CopyOutcome Copy(const std::string& input, bool head, std::int64_t cut_offset,
                 const CopyOptions& options, const FaultPlan& faults = {}, bool to_stdout = false) {
  CutSettings settings;
  settings.FromTop = head;  // FromTop without Invert copies the head
  SimulatedCutFixture fixture(input, settings, {kCutInput, to_stdout ? "" : kCutOutput, ""});
  fixture.Cut.ReportToStandardOutput();
  SimulatedPlatform& platform = fixture.Host;
  platform.Faults() = faults;
  CopyOutcome outcome;
  try {
    std::unique_ptr<ByteFile> opened = OpenInputOrAbort(fixture.Context());
    outcome.Totals = CopyRangeWith(fixture.Context(), *opened, cut_offset, options);
  } catch (const ProcessEnd& end) {
    outcome.ExitCode = end.ExitCode;
  }
  outcome.Out = platform.StandardOutput();
  if (platform.HasFile("/work/out")) outcome.Output = platform.FileText("/work/out");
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
  EXPECT_EQ(fast.ExitCode, blocks.ExitCode);
  EXPECT_EQ(fast.Out, blocks.Out);
  EXPECT_EQ(fast.Output, blocks.Output);
  EXPECT_EQ(fast.Totals.PreCutBytes, blocks.Totals.PreCutBytes);
  EXPECT_EQ(fast.Totals.ExtractedBytes, blocks.Totals.ExtractedBytes);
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
          EXPECT_EQ(to_stdout ? blocks.Out : blocks.Output.value_or("<none>"), want);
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
// a regular output holds exactly what the block loop leaves, and the run ends the same way. A
// write that fails without a full disk (29) is the exception: the bytes the output file held
// behind for the block loop (up to 1 MiB) never reach it, where the transfer had written its
// chunks before the failing one, so the transfer leaves at least what the block loop leaves, and
// both leave a beginning of the span.
TEST(FastCopierTest, FailuresLeaveWhatTheBlockLoopLeaves) {
  const std::int64_t size = 6 * kBlock + 777;
  const std::string input = Pattern(static_cast<std::size_t>(size));
  std::vector<FaultPlan> plans;
  for (std::int64_t at : {std::int64_t{0}, std::int64_t{100}, kBlock - 1, kBlock, 2 * kBlock + 5,
                          3 * kBlock, 4 * kBlock + 4096, 5 * kBlock + 8000, size - 1}) {
    FaultPlan plan;
    plan.ReadFaults.push_back({"/work/in", at, 162, -1, 0});
    plans.push_back(plan);
  }
  for (std::int64_t after : {std::int64_t{0}, std::int64_t{1}, kBlock, 2 * kBlock - 1,
                             3 * kBlock + 4096, 5 * kBlock + 1}) {
    for (int error : {101, 29}) {
      FaultPlan plan;
      plan.WriteFaults.push_back({"/work/out", after, error});
      plans.push_back(plan);
    }
  }
  int aborted = 0;
  for (const FaultPlan& plan : plans) {
    for (bool head : {true, false}) {
      for (std::int64_t cut : {std::int64_t{1000}, 2 * kBlock, 5 * kBlock + 3}) {
        CopyOutcome blocks = Copy(input, head, cut, Blocks(), plan);
        aborted += blocks.ExitCode == 3;
        for (std::size_t chunk_blocks : {1u, 2u, 3u, 256u}) {
          SCOPED_TRACE((head ? "head " : "tail ") + std::to_string(cut) + ", chunk " +
                       std::to_string(chunk_blocks) + ", faults: " +
                       (plan.ReadFaults.empty()
                            ? "write after " + std::to_string(plan.WriteFaults[0].AfterBytes) +
                                  " error " + std::to_string(plan.WriteFaults[0].Error)
                            : "read at " + std::to_string(plan.ReadFaults[0].Offset)));
          CopyOutcome fast = Copy(input, head, cut, Transfer(chunk_blocks), plan);
          const bool write_fault = !plan.WriteFaults.empty() && plan.WriteFaults[0].Error != 101;
          if (!write_fault) {
            ExpectSame(fast, blocks);
            continue;
          }
          EXPECT_EQ(fast.ExitCode, blocks.ExitCode);
          EXPECT_EQ(fast.Out, blocks.Out);
          const std::int64_t from = head ? 0 : std::min(cut, size);
          const std::string span = input.substr(static_cast<std::size_t>(from),
                                                static_cast<std::size_t>(head ? cut - from : size));
          ASSERT_TRUE(fast.Output && blocks.Output);
          EXPECT_TRUE(span.starts_with(*fast.Output)) << "not a beginning of the span";
          EXPECT_TRUE(fast.Output->starts_with(*blocks.Output))
              << "the transfer left less than the block loop";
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
    plan.ReadFaults.push_back({"/work/in", at, 162, -1, 0});
    for (std::size_t chunk_blocks : {1u, 3u}) {
      SCOPED_TRACE("read fault at " + std::to_string(at) + ", chunk " +
                   std::to_string(chunk_blocks));
      CopyOutcome blocks = Copy(input, false, 0, Blocks(), plan, true);
      CopyOutcome fast = Copy(input, false, 0, Transfer(chunk_blocks), plan, true);
      EXPECT_EQ(blocks.ExitCode, 3);
      EXPECT_EQ(fast.ExitCode, 3);
      ASSERT_GE(fast.Out.size(), blocks.Out.size());
      std::string fast_data = fast.Out.substr(0, fast.Out.size() - abort_lines.size());
      std::string block_data = blocks.Out.substr(0, blocks.Out.size() - abort_lines.size());
      EXPECT_EQ(fast.Out.substr(fast_data.size()), abort_lines);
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
  bool Head;
  std::int64_t CutOffset;
  std::size_t From, To;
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
    settings.FromTop = c.Head;  // FromTop without Invert copies the head
    SimulatedCutFixture fixture(input, settings);
    SimulatedPlatform& platform = fixture.Host;
    std::unique_ptr<ByteFile> opened = OpenInputOrAbort(fixture.Context());
    CopyTotals totals = CopyRange(fixture.Context(), *opened, c.CutOffset);
    SCOPED_TRACE(std::string(c.Head ? "head " : "tail ") + std::to_string(c.CutOffset));
    EXPECT_EQ(platform.FileText("/work/out"), input.substr(c.From, c.To - c.From));
    EXPECT_EQ(totals.PreCutBytes, 20000);
    EXPECT_EQ(totals.ExtractedBytes, static_cast<std::int64_t>(c.To - c.From));
    EXPECT_EQ(platform.FileText("/work/in"), input);
  }
}

TEST(CopyRangeTest, EmptyInputGivesZeroTotalsAndAnEmptyOutput) {
  for (bool head : {true, false}) {
    CutSettings settings;
    settings.FromTop = head;
    SimulatedCutFixture fixture("", settings);
    std::unique_ptr<ByteFile> opened = OpenInputOrAbort(fixture.Context());
    CopyTotals totals = CopyRange(fixture.Context(), *opened, 0);
    EXPECT_EQ(totals.PreCutBytes, 0);
    EXPECT_EQ(totals.ExtractedBytes, 0);
    EXPECT_TRUE(fixture.Host.HasFile("/work/out"));
    EXPECT_EQ(fixture.Host.FileText("/work/in"), "");
  }
}

}  // namespace
}  // namespace velna::testing
