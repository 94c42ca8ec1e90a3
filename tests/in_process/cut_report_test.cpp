// The status report and its stream, in-process: the three forms, replacing and appending,
// the end-of-file mark, and where the report goes for each kind of input and output.
#include <gtest/gtest.h>

#include "cut/cut_report.h"
#include "tests/shared/in_process_run.h"

namespace velna::testing {
namespace {

const std::string kL2Numbers =
    "pre-cut   :         29         5\r\ndeleted   :         17         3 from top\r\n"
    "extracted :         12         2 from bottom\r\n";

TEST(ReportTest, NumberFieldsAreTenWideAndWiden) {
  EXPECT_EQ(NumberField(0), "         0");
  EXPECT_EQ(NumberField(-5), "        -5");
  EXPECT_EQ(NumberField(2147483647), "2147483647");
  EXPECT_EQ(NumberField(-2147483648LL), "-2147483648");
  EXPECT_EQ(NumberField(6000000000LL), "6000000000");
}

TEST(ReportTest, ReportFileIsReplaced) {
  SimulatedPlatform platform;
  platform.AddFile("/work/F.TXT", kFiveLines);
  platform.AddFile("/work/rep.txt", "old report\r\n");
  Outcome outcome = RunWith(platform, {"F.TXT", "O.TXT", "/L2", "/REP", "rep.txt"});
  EXPECT_EQ(outcome.ExitCode, 0);
  EXPECT_EQ(outcome.Out, "");
  EXPECT_EQ(platform.FileText("/work/rep.txt"),
            LineReport("F.TXT  O.TXT /L2 /REP rep.txt ", "/work/F.TXT", "/work/O.TXT", kL2Numbers));
  EXPECT_EQ(platform.FileText("/work/F.TXT"), kFiveLines);
}

TEST(ReportTest, AppendingRemovesTheEndMarkAmongTheLast128Bytes) {
  struct Row {
    std::string Before;
    std::string Kept;
  };
  const std::string long_text(200, 'x');
  for (const Row& row :
       {Row{"old\r\n\x1a", "old\r\n"}, Row{"old\r\n\x1a junk \x1a", "old\r\n"},
        Row{"no mark\r\n", "no mark\r\n"}, Row{"", ""},
        // A Ctrl-Z before the last 128 bytes is text, not a mark.
        Row{"\x1a" + long_text, "\x1a" + long_text}, Row{long_text + "\x1a" + "tail", long_text}}) {
    SimulatedPlatform platform;
    platform.AddFile("/work/F.TXT", kFiveLines);
    platform.AddFile("/work/rep.txt", row.Before);
    Outcome outcome = RunWith(platform, {"F.TXT", "O.TXT", "/L9", "/REP", "rep.txt", "/APP"});
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_EQ(platform.FileText("/work/rep.txt"), row.Kept + "/work/F.TXT not cutted\r\n");
  }
}

TEST(ReportTest, AppendToAMissingFileCreatesIt) {
  SimulatedPlatform platform;
  platform.AddFile("/work/F.TXT", kFiveLines);
  RunWith(platform, {"F.TXT", "O.TXT", "/L2", "/APP", "/REP", "new.txt"});
  EXPECT_EQ(
      platform.FileText("/work/new.txt"),
      LineReport("F.TXT  O.TXT /L2 /REP new.txt /APP ", "/work/F.TXT", "/work/O.TXT", kL2Numbers));
}

TEST(ReportTest, AppendWithoutReportNameGoesToStandardOutput) {
  SimulatedPlatform platform;
  platform.AddFile("/work/F.TXT", kFiveLines);
  Outcome outcome = RunWith(platform, {"F.TXT", "O.TXT", "/L2", "/APP"});
  EXPECT_EQ(outcome.Out,
            LineReport("F.TXT  O.TXT /L2 /APP ", "/work/F.TXT", "/work/O.TXT", kL2Numbers));
}

TEST(ReportTest, StandardStreamsLeaveThePathsEmpty) {
  SimulatedPlatform platform;
  platform.SetStandardInputPipe(ToBytes(kFiveLines));
  Outcome outcome = RunWith(platform, {"/L9"});
  EXPECT_EQ(outcome.Out, " not cutted\r\n");
  SimulatedPlatform second;
  second.SetStandardInputPipe(ToBytes(kFiveLines));
  Outcome bytes = RunWith(second, {"/S10", "/BIN"});
  EXPECT_EQ(bytes.Out,
            "ur\r\nfive\r\n\r\nCmdLine   : /S10 /BIN \r\nInfile    : \r\nOutfile   : \r\n"
            "(binary cut)      Byte\r\npre-cut   :         29\r\n"
            "deleted   :         19 from top\r\nextracted :         10 from bottom\r\n");
}

TEST(ReportTest, ReportThatCannotBeOpenedIsAbortCode5BeforeTheInputIsTouched) {
  for (bool append : {false, true}) {
    for (bool read_only : {false, true}) {
      SimulatedPlatform platform;
      platform.AddFile("/work/F.TXT", kFiveLines);
      std::vector<std::string> parameters = {"F.TXT", "O.TXT", "/L2", "/REP"};
      if (read_only) {
        platform.AddFile("/work/ro.txt", ToBytes("keep"), true);
        parameters.push_back("ro.txt");
      } else {
        platform.AddDirectory("/work/dir");
        parameters.push_back("dir");
      }
      if (append) parameters.push_back("/APP");
      Outcome outcome = RunWith(platform, parameters);
      EXPECT_EQ(outcome.ExitCode, 5);
      EXPECT_EQ(outcome.Out, "");
      EXPECT_EQ(outcome.Err, std::string("VELNA aborted.\r\nCannot open write /work/") +
                                 (read_only ? "ro.txt" : "dir") + "\r\n");
      EXPECT_FALSE(platform.HasFile("/work/O.TXT"));
      EXPECT_EQ(platform.OperationCount(), 1);  // only the failed opening
    }
  }
}

TEST(ReportTest, AbortLinesGoToTheReportFileAndFollowItsContentWithAppend) {
  SimulatedPlatform platform;
  platform.AddFile("/work/rep.txt", "before\r\n");
  Outcome outcome = RunWith(platform, {"missing.txt", "O.TXT", "/L2", "/REP", "rep.txt", "/APP"});
  EXPECT_EQ(outcome.ExitCode, 1);
  EXPECT_EQ(outcome.Out, "");
  EXPECT_EQ(platform.FileText("/work/rep.txt"),
            "before\r\nVELNA aborted.\r\nCannot open read /work/missing.txt\r\n");
}

TEST(ReportTest, FailedReportWriteEndsAtTheLineThatFailed) {
  SimulatedPlatform platform;
  platform.AddFile("/work/F.TXT", kFiveLines);
  // The empty first line and "CmdLine" fit, the "Infile" line does not.
  platform.faults().WriteFaults.push_back({"/work/rep.txt", 20, 101});
  Outcome outcome = RunWith(platform, {"F.TXT", "O.TXT", "/L2", "/REP", "rep.txt"});
  EXPECT_EQ(outcome.ExitCode, 101);
  EXPECT_EQ(outcome.Out, "Runtime error 101 at 0205:0002.\r\n");
  EXPECT_EQ(platform.FileText("/work/O.TXT"), "four\r\nfive\r\n");
}

}  // namespace
}  // namespace velna::testing
