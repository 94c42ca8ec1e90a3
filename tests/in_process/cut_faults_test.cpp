// Failures inside a cut, injected through the simulated platform: openings, reads in each pass
// and in the copy, writes, a full disk, a failed size query, an interrupt. Each case checks the
// exit code, the lines written, what the output holds, and that the input is unchanged.
#include <gtest/gtest.h>

#include "tests/shared/in_process_run.h"

namespace velna::testing {
namespace {

// 1000 lines of 10 bytes ("line 001" CR LF ...): 10000 bytes, several fills and copy blocks.
std::string NumberedLines(int count) {
  std::string text;
  char line[16];
  for (int i = 1; i <= count; ++i) {
    std::snprintf(line, sizeof line, "line %03d\r\n", i % 1000);
    text += line;
  }
  return text;
}

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + i / 97) & 0xFF);
  return bytes;
}

struct FaultCase {
  const char* name;
  std::string input;
  std::vector<std::string> options;
  FaultPlan faults;
  int exit_code;
  std::string out_prefix;             // what standard output begins with
  std::optional<std::string> output;  // the output file afterwards (nothing: not created)
};

std::vector<FaultCase> FaultCases() {
  const std::string lines = NumberedLines(1000);
  const std::string bytes = Pattern(20000);
  auto read_fault = [](std::int64_t offset, int skip, int error = 162) {
    FaultPlan plan;
    plan.read_faults.push_back({"/work/in", offset, error, -1, skip});
    return plan;
  };
  auto write_fault = [](std::int64_t after, int error) {
    FaultPlan plan;
    plan.write_faults.push_back({"/work/out", after, error});
    return plan;
  };
  FaultPlan open_input;
  open_input.fail_open["/work/in"] = {5};
  FaultPlan create_output;
  create_output.fail_open["/work/out"] = {5};
  FaultPlan size_fails;
  size_fails.fail_size["/work/in"] = {162};
  const std::string copy_lines = "Cannot read  /work/in\r\nCannot write /work/out\r\n";
  return {
      {"InputOpenFails",
       lines,
       {"/L5"},
       open_input,
       1,
       "VELNA aborted.\r\nCannot open read /work/in\r\n",
       std::nullopt},
      {"OutputCreateFails",
       lines,
       {"/L5"},
       create_output,
       2,
       "VELNA aborted.\r\nCannot open write /work/out\r\n",
       std::nullopt},
      {"ReadFailsInPassOne",
       lines,
       {"/L5"},
       read_fault(5000, 0),
       162,
       "Runtime error 162 at 0202:",
       std::nullopt},
      // Pass 2 of a bottom cut reads up to line 995 (offset 9950), so it meets offset 5000.
      {"ReadFailsInPassTwo",
       lines,
       {"/L5"},
       read_fault(5000, 1),
       162,
       "Runtime error 162 at 0202:",
       std::nullopt},
      // A top cut's pass 2 stops at offset 50; pass 3 reads the rest and meets offset 5000.
      {"ReadFailsInPassThree",
       lines,
       {"/L5", "/TOP"},
       read_fault(5000, 1),
       162,
       "Runtime error 162 at 0202:",
       std::nullopt},
      // The copy of the last 5000 lines starts at 5000: its first block fails.
      {"ReadFailsInLineCopy",
       lines,
       {"/L500"},
       read_fault(5000, 2),
       3,
       "VELNA aborted.\r\n" + copy_lines,
       std::string()},
      // The tail from 5000: block one [5000, 13193) is written, block two fails.
      {"ReadFailsInByteCopy",
       bytes,
       {"/S15000", "/BIN"},
       read_fault(14000, 0),
       3,
       "VELNA aborted.\r\n" + copy_lines,
       bytes.substr(5000, 8193)},
      {"WriteFailsInCopy",
       bytes,
       {"/S15000", "/BIN"},
       write_fault(0, 5),
       3,
       "VELNA aborted.\r\n" + copy_lines,
       std::string()},
      // A full disk writes what fits, then fails: never a success with a short output.
      {"DiskFullInCopy",
       bytes,
       {"/S15000", "/BIN"},
       write_fault(10000, 101),
       3,
       "VELNA aborted.\r\n" + copy_lines,
       bytes.substr(5000, 10000)},
      {"DiskFullInLineCopy",
       lines,
       {"/L900"},
       write_fault(4321, 101),
       3,
       "VELNA aborted.\r\n" + copy_lines,
       lines.substr(1000, 4321)},
      {"SizeFailsInByteCut",
       bytes,
       {"/S100", "/BIN"},
       size_fails,
       162,
       "Runtime error 162 at 0203:0001.\r\n",
       std::nullopt},
  };
}

class CutFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CutFaultTest, EndsAsSpecified) {
  const FaultCase& c = GetParam();
  SimulatedPlatform platform;
  platform.AddFile("/work/in", c.input);
  platform.faults() = c.faults;
  std::vector<std::string> parameters = {"in", "out"};
  parameters.insert(parameters.end(), c.options.begin(), c.options.end());
  Outcome outcome = RunWith(platform, parameters);
  EXPECT_EQ(outcome.exit_code, c.exit_code);
  EXPECT_EQ(outcome.out.substr(0, c.out_prefix.size()), c.out_prefix) << outcome.out;
  if (c.output) {
    ASSERT_TRUE(platform.HasFile("/work/out"));
    EXPECT_EQ(platform.FileText("/work/out"), *c.output);
  } else {
    EXPECT_FALSE(platform.HasFile("/work/out"));
  }
  EXPECT_EQ(platform.FileText("/work/in"), c.input);
}

INSTANTIATE_TEST_SUITE_P(Faults, CutFaultTest, ::testing::ValuesIn(FaultCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CutInterruptTest, InterruptEndsWith255AndWritesNothingMore) {
  const std::string input = Pattern(100000);
  for (std::int64_t k : {1, 3, 6, 10}) {
    SimulatedPlatform platform;
    platform.AddFile("/work/in", input);
    platform.faults().interrupt_at_operation = k;
    Outcome outcome = RunWith(platform, {"in", "out", "/S90000", "/BIN"});
    EXPECT_EQ(outcome.exit_code, 255) << k;
    EXPECT_EQ(outcome.out, "") << k;
    EXPECT_EQ(outcome.err, "") << k;
    EXPECT_EQ(platform.FileText("/work/in"), input);
  }
}

TEST(CutStandardOutputTest, FailedReportLineOnStandardOutput) {
  SimulatedPlatform platform;
  platform.AddFile("/work/in", kFiveLines);
  platform.faults().write_faults.push_back({"", 0, 101});
  Outcome outcome = RunWith(platform, {"in", "/L9"});
  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_EQ(outcome.out, "Runtime error 101 at 0205:0009.\r\n");
}

}  // namespace
}  // namespace velna::testing
