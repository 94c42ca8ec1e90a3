// The program run in-process: when the help screen ends the run instead of a cut, which cut runs,
// every abort code with its lines, and the run-time error line.
#include <gtest/gtest.h>

#include "platform/process_end.h"
#include "run/abort.h"
#include "tests/shared/in_process_run.h"

namespace velna::testing {
namespace {

constexpr std::uint16_t kEnterKey = 0x1C0D;

TEST(ProgramRunTest, HelpInsteadOfACutEndsWithZeroAndTouchesNothing) {
  for (std::vector<std::string> parameters : {std::vector<std::string>{},
                                              {"", ""},
                                              {"F.TXT"},
                                              {"F.TXT", "O.TXT", "/BIN"},
                                              {"F.TXT", "O.TXT", "/Sabc"},
                                              {"F.TXT", "O.TXT", "/L"},
                                              {"F.TXT", "O.TXT", "/L5", "/?"},
                                              {"/?x", "/L5"},
                                              {"F.TXT", "/REP", "rep.txt"}}) {
    SimulatedPlatform platform;
    platform.AddFile("/work/F.TXT", kFiveLines);
    platform.simulated_console().Keys.push_back(kEnterKey);
    Outcome outcome = RunWith(platform, parameters);
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_EQ(outcome.Out, "");
    EXPECT_FALSE(platform.HasFile("/work/O.TXT"));
    EXPECT_FALSE(platform.HasFile("/work/rep.txt"));
    EXPECT_EQ(platform.OperationCount(), 0);  // nothing opened
    EXPECT_FALSE(platform.simulated_console().screen_rows().empty());
    EXPECT_EQ(platform.FileText("/work/F.TXT"), kFiveLines);
  }
}

TEST(ProgramRunTest, OnlyACountCutsStandardInputToStandardOutputFromTheBottom) {
  SimulatedPlatform platform;
  platform.SetStandardInputPipe(ToBytes(kFiveLines));
  Outcome outcome = RunWith(platform, {"/L5"});
  EXPECT_EQ(outcome.ExitCode, 0);
  EXPECT_EQ(outcome.Out.substr(0, kFiveLines.size()), kFiveLines);
  EXPECT_NE(outcome.Out.find("deleted   :          0         0 from top"), std::string::npos);
}

TEST(ProgramRunTest, SizeWithoutBinIsALineCut) {
  SimulatedPlatform platform;
  platform.AddFile("/work/F.TXT", kFiveLines);
  Outcome outcome = RunWith(platform, {"F.TXT", "O.TXT", "/S100"});
  EXPECT_EQ(outcome.Out, "/work/F.TXT not cutted\r\n");  // 29 counted bytes < 100
}

// Each abort code through the whole run: the lines on the report stream and the exit code.
TEST(AbortTest, EveryCodeWritesItsLines) {
  struct Row {
    const char* What;
    AbortCode Code;
    std::string Lines;
  };
  RunPaths paths{"/w/in", "/w/out", "/w/rep"};
  for (const Row& row : {
           Row{"input", AbortCode::kCannotOpenInput, "Cannot open read /w/in\r\n"},
           Row{"output", AbortCode::kCannotCreateOutput, "Cannot open write /w/out\r\n"},
           Row{"copy", AbortCode::kCopyFailed, "Cannot read  /w/in\r\nCannot write /w/out\r\n"},
           Row{"cut", AbortCode::kCannotCut, "Cannot cut /w/in\r\n"},
       }) {
    SimulatedPlatform platform;
    TextOutput report;
    report.Attach(platform.Create("").Value);
    try {
      Abort({platform, report, paths}, row.Code);
      ADD_FAILURE() << "Abort returned";
    } catch (const ProcessEnd& end) {
      EXPECT_EQ(end.ExitCode, static_cast<int>(row.Code)) << row.What;
      EXPECT_EQ(end.Trailer, "");
    }
    EXPECT_EQ(platform.StandardOutput(), "VELNA aborted.\r\n" + row.Lines) << row.What;
  }
}

TEST(AbortTest, StandardStreamsLeaveTheLinesEndingInTheBlank) {
  SimulatedPlatform platform;
  TextOutput report;
  report.Attach(platform.Create("").Value);
  RunPaths paths;
  EXPECT_THROW(Abort({platform, report, paths}, AbortCode::kCopyFailed), ProcessEnd);
  EXPECT_EQ(platform.StandardOutput(), "VELNA aborted.\r\nCannot read  \r\nCannot write \r\n");
}

TEST(AbortTest, FailedAbortLineBecomesTheRunTimeErrorExit) {
  SimulatedPlatform platform;
  platform.faults().WriteFaults.push_back({"", 0, 5});
  TextOutput report;
  report.Attach(platform.Create("").Value);
  RunPaths paths;
  try {
    Abort({platform, report, paths}, AbortCode::kCannotOpenInput);
  } catch (const ProcessEnd& end) {
    EXPECT_EQ(end.ExitCode, 5);
    EXPECT_EQ(end.Trailer, "Runtime error 005 at 0103:0001.\r\n");
  }
}

TEST(AbortTest, RunTimeErrorLineHasThreeDigitsAndTheCheckSite) {
  struct Row {
    int Number;
    CheckSite Site;
    const char* Line;
  };
  for (const Row& row : {Row{201, {0x0000, 0x1A2B}, "Runtime error 201 at 0000:1A2B.\r\n"},
                         Row{5, {0x0205, 0x000F}, "Runtime error 005 at 0205:000F.\r\n"},
                         Row{162, {0xABCD, 0xEF01}, "Runtime error 162 at ABCD:EF01.\r\n"}}) {
    try {
      RunTimeError(row.Number, row.Site);
    } catch (const ProcessEnd& end) {
      EXPECT_EQ(end.ExitCode, row.Number);
      EXPECT_EQ(end.Trailer, row.Line);
    }
  }
}

TEST(AbortTest, RunTimeErrorLineFollowsTheExitActions) {
  SimulatedPlatform platform;
  platform.AddFile("/work/F.TXT", kFiveLines);
  platform.faults().FailSize["/work/F.TXT"] = 6;
  std::vector<std::string> order;
  platform.exit_chain().Install([&] { order.push_back(platform.StandardOutput()); });
  Outcome outcome = RunWith(platform, {"F.TXT", "O.TXT", "/S5", "/BIN"});
  EXPECT_EQ(outcome.ExitCode, 6);
  EXPECT_EQ(outcome.Out, "Runtime error 006 at 0203:0001.\r\n");
  EXPECT_EQ(order, std::vector<std::string>{""});  // the action ran before the line was written
}

}  // namespace
}  // namespace velna::testing
