// Failures inside a cut, injected through the simulated platform: openings, reads in each pass
// and in the copy, writes, a full disk, a failed size query, an interrupt. Each case checks the
// exit code, the lines written, what the output holds, and that the input is unchanged.
#include <gtest/gtest.h>

#include "tests/shared/in_process_run.h"
#include "tests/shared/test_inputs.h"

namespace velna::testing {
namespace {

std::string Pattern(std::size_t size) {
  return BytePattern(size, 13, 97);
}

struct FaultCase {
  const char* Name;
  std::string Input;
  std::vector<std::string> Options;
  FaultPlan Faults;
  int ExitCode;
  std::string OutPrefix;              // what standard output begins with
  std::optional<std::string> Output;  // the output file afterwards (nothing: not created)
};

std::vector<FaultCase> FaultCases() {
  const std::string lines = NumberedLines(1000);
  const std::string bytes = Pattern(20000);
  auto read_fault = [](std::int64_t offset, int skip, int error = 162) {
    FaultPlan plan;
    plan.ReadFaults.push_back({"/work/in", offset, error, -1, skip});
    return plan;
  };
  auto write_fault = [](std::int64_t after, int error) {
    FaultPlan plan;
    plan.WriteFaults.push_back({"/work/out", after, error});
    return plan;
  };
  FaultPlan open_input;
  open_input.FailOpen["/work/in"] = {5};
  FaultPlan create_output;
  create_output.FailOpen["/work/out"] = {5};
  FaultPlan size_fails;
  size_fails.FailSize["/work/in"] = {162};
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

TEST_P(CutFaultTest, EndsWithItsCodeReportAndOutputAndLeavesTheInput) {
  const FaultCase& c = GetParam();
  SimulatedPlatform platform;
  platform.AddFile("/work/in", c.Input);
  platform.Faults() = c.Faults;
  std::vector<std::string> parameters = {"in", "out"};
  parameters.insert(parameters.end(), c.Options.begin(), c.Options.end());
  Outcome outcome = RunWith(platform, parameters);
  EXPECT_EQ(outcome.ExitCode, c.ExitCode);
  EXPECT_EQ(outcome.Out.substr(0, c.OutPrefix.size()), c.OutPrefix) << outcome.Out;
  if (c.Output) {
    ASSERT_TRUE(platform.HasFile("/work/out"));
    EXPECT_EQ(platform.FileText("/work/out"), *c.Output);
  } else {
    EXPECT_FALSE(platform.HasFile("/work/out"));
  }
  EXPECT_EQ(platform.FileText("/work/in"), c.Input);
}

INSTANTIATE_TEST_SUITE_P(Faults, CutFaultTest, ::testing::ValuesIn(FaultCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(CutInterruptTest, InterruptEndsWith255AndWritesNothingMore) {
  const std::string input = Pattern(100000);
  for (std::int64_t k : {1, 3, 6, 10}) {
    SimulatedPlatform platform;
    platform.AddFile("/work/in", input);
    platform.Faults().InterruptAtOperation = k;
    Outcome outcome = RunWith(platform, {"in", "out", "/S90000", "/BIN"});
    EXPECT_EQ(outcome.ExitCode, 255) << k;
    EXPECT_EQ(outcome.Out, "") << k;
    EXPECT_EQ(outcome.Err, "") << k;
    EXPECT_EQ(platform.FileText("/work/in"), input);
  }
}

// A stop from outside (SIGTERM, SIGHUP) ends the run wherever it comes: it says so, names the
// output and whether there is one yet, asks to end by its signal, and leaves the output as it
// was stopped: a first part of the cut's bytes, all of them when only the report was left to do.
// No report follows.
TEST(CutStopTest, AStopSaysSoNamesTheOutputAndEndsByItsSignal) {
  const std::string input = Pattern(100000);
  const std::string extracted = input.substr(10000);
  struct Case {
    const char* What;
    int Signal;
    std::string Name;
    std::vector<std::string> Args;
  };
  const Case cases[] = {
      {"SIGTERM, into a file", 15, "SIGTERM", {"in", "out", "/S90000", "/BIN"}},
      {"SIGHUP, into a file", 1, "SIGHUP", {"in", "out", "/S90000", "/BIN"}},
      {"SIGTERM, into standard output", 15, "SIGTERM", {"in", "/S90000", "/BIN"}},
  };
  for (const Case& c : cases) {
    bool before_the_output = false;
    bool in_the_copy = false;
    // Before the output is opened, on its opening, in the copy, and after it, before the report.
    for (std::int64_t k : {2, 5, 7, 9}) {
      SCOPED_TRACE(std::string(c.What) + ", at operation " + std::to_string(k));
      SimulatedPlatform platform;
      platform.AddFile("/work/in", input);
      platform.Faults().StopAtOperation = k;
      platform.Faults().StopSignal = c.Signal;
      platform.Faults().StopName = c.Name;
      Outcome outcome = RunWith(platform, c.Args);
      EXPECT_EQ(outcome.ExitCode, 128 + c.Signal);
      EXPECT_EQ(platform.EndedByStop(), c.Signal);
      EXPECT_EQ(platform.FileText("/work/in"), input);
      const std::string stopped = "velna: stopped by " + c.Name;
      std::string written = outcome.Out;
      if (c.Args.size() == 3) {
        EXPECT_EQ(outcome.Err, stopped + "; the output to standard output is incomplete\n");
      } else if (platform.HasFile("/work/out")) {
        EXPECT_EQ(outcome.Err, stopped + "; the output out is incomplete\n");
        EXPECT_EQ(outcome.Out, "");
        written = platform.FileText("/work/out");
        in_the_copy = true;
      } else {
        EXPECT_EQ(outcome.Err, stopped + " before the output out was created\n");
        EXPECT_EQ(outcome.Out, "");
        before_the_output = true;
      }
      EXPECT_EQ(written, extracted.substr(0, written.size())) << written.size();
    }
    if (c.Args.size() == 4) {
      EXPECT_TRUE(before_the_output && in_the_copy) << c.What << ": both kinds of stop, each said";
    }
  }
}

TEST(CutStandardOutputTest, FailedReportLineOnStandardOutput) {
  SimulatedPlatform platform;
  platform.AddFile("/work/in", kFiveLines);
  platform.Faults().WriteFaults.push_back({"", 0, 101});
  Outcome outcome = RunWith(platform, {"in", "/L9"});
  EXPECT_EQ(outcome.ExitCode, 101);
  EXPECT_EQ(outcome.Out, "Runtime error 101 at 0205:0009.\r\n");
}

}  // namespace
}  // namespace velna::testing
