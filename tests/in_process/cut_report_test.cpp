// The status report and its stream, in-process: the three forms, replacing and appending (one
// write under a short lock), the end-of-file mark, and where the report goes for each kind of
// input and output.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "cut/cut_report.h"
#include "cut/open_report.h"
#include "cut/side_labels.h"
#include "lines/line_buffer.h"
#include "platform/dos_errors.h"
#include "platform/process_end.h"
#include "tests/shared/in_process_run.h"

namespace velna::testing {
namespace {

// A failed write stays with the report stream: later writes write nothing and give it again,
// and so does the close, which then leaves the file alone.
TEST(ReportStreamTest, AFailedWriteStaysPending) {
  SimulatedPlatform platform;
  platform.Faults().WriteFaults.push_back({"/work/r.txt", 4, 101, 0});
  TextOutput report;
  report.Attach(platform.Create("/work/r.txt", kNewFileMode).Value);
  EXPECT_TRUE(report.WriteLine("ab").Ok());
  EXPECT_EQ(report.WriteLine("cd").Error.Dos, 101);
  platform.Faults().WriteFaults.clear();
  EXPECT_EQ(report.Write("ef").Error.Dos, 101);
  EXPECT_EQ(report.Close().Error.Dos, 101);
  EXPECT_EQ(platform.FileText("/work/r.txt"), "ab\r\n");
}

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

// The second column never runs into the first: a count that fills its 10 characters gets one
// blank before it; up to nine characters the column is where it always was.
TEST(ReportTest, FollowingFieldKeepsABlankBeforeAFullColumn) {
  EXPECT_EQ(FollowingNumberField(0), "         0");
  EXPECT_EQ(FollowingNumberField(999999999), " 999999999");
  EXPECT_EQ(FollowingNumberField(-12345678), " -12345678");
  EXPECT_EQ(FollowingNumberField(1000000000), " 1000000000");
  EXPECT_EQ(FollowingNumberField(-123456789), " -123456789");
  EXPECT_EQ(FollowingNumberField(2147483648LL), " 2147483648");
  EXPECT_EQ(FollowingNumberField(123456789012LL), " 123456789012");
}

// The line-mode report of a cut of a few GiB, written from its figures: ten-digit line counts
// stand one blank apart from the byte counts, nine-digit ones in the usual column; the byte
// form, with one number per line, is unchanged.
TEST(ReportTest, LongCountsStandApartInTheReport) {
  SimulatedPlatform platform;
  CutSettings settings;
  settings.CmdLineEcho = "/L5 ";
  const RunPaths paths;
  TextOutput report;
  LineBuffer line_buffer;
  OpenReport(platform, settings, paths, report);
  const CutContext context{platform, settings,    paths,
                           report,   line_buffer, ChooseSideLabels(settings)};
  CutResults results;
  results.CutNeeded = true;
  results.PreCutBytes = 2147483648;
  results.ExtractedBytes = 999999999;
  results.TotalLines = 2147483648;
  results.DeletedLines = 1147483648;
  results.ExtractedLines = 999999999 + 1;
  WriteCutReport(context, results, ReportForm::kLineMode);
  WriteCutReport(context, results, ReportForm::kByteMode);
  EXPECT_EQ(platform.StandardOutput(),
            LineReport("/L5 ", "", "",
                       "pre-cut   : 2147483648 2147483648\r\n"
                       "deleted   : 1147483649 1147483648 from top\r\n"
                       "extracted :  999999999 1000000000 from bottom\r\n") +
                "\r\nCmdLine   : /L5 \r\nInfile    : \r\nOutfile   : \r\n(binary cut)      Byte\r\n"
                "pre-cut   : 2147483648\r\ndeleted   : 1147483649 from top\r\n"
                "extracted :  999999999 from bottom\r\n");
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
      const std::string name = read_only ? "ro.txt" : "dir";
      EXPECT_EQ(outcome.Err, "VELNA aborted.\r\nCannot open write /work/" + name + "\r\n" +
                                 "velna: cannot open " + name +
                                 (append && read_only ? " for appending: " : " for writing: ") +
                                 (read_only ? "Permission denied" : "Is a directory") + "\n");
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
  platform.Faults().WriteFaults.push_back({"/work/rep.txt", 20, 101});
  Outcome outcome = RunWith(platform, {"F.TXT", "O.TXT", "/L2", "/REP", "rep.txt"});
  EXPECT_EQ(outcome.ExitCode, 101);
  EXPECT_EQ(outcome.Out, "Runtime error 101 at 0205:0002.\r\n");
  EXPECT_EQ(platform.FileText("/work/O.TXT"), "four\r\nfive\r\n");
}

// What happened to the report file and to the others between the taking of its lock and its
// giving back, and how many writes the report got in the whole run.
struct LockedStretch {
  std::vector<SimulatedPlatform::FileEvent> Inside;
  int ReportWrites = 0;
  int Locks = 0;
  bool OthersWrittenAfter = false;  // any file but the report written once the lock was taken
};

LockedStretch StretchOf(const SimulatedPlatform& platform, const std::string& report) {
  using Kind = SimulatedPlatform::FileEvent::Kind;
  LockedStretch stretch;
  bool inside = false, locked_once = false;
  for (const auto& event : platform.FileEvents()) {
    if (event.Name == report && event.What == Kind::kWrite) ++stretch.ReportWrites;
    if (event.Name == report && event.What == Kind::kLock) {
      ++stretch.Locks;
      inside = locked_once = true;
      continue;
    }
    if (event.Name == report && event.What == Kind::kUnlock) {
      inside = false;
      continue;
    }
    if (inside) stretch.Inside.push_back(event);
    if (locked_once && event.Name != report && event.What == Kind::kWrite) {
      stretch.OthersWrittenAfter = true;
    }
  }
  EXPECT_FALSE(inside) << "the lock was never given back";
  return stretch;
}

// Whatever a run appends (the full report, the not-cut line, the abort lines), it reaches the
// report in one write, after everything else the run wrote, under a lock taken for that write
// and the removal of the end-of-file mark alone.
TEST(ReportTest, AppendedTextArrivesInOneWriteUnderALockHeldOnlyAroundIt) {
  struct Row {
    const char* Name;
    std::vector<std::string> Parameters;
    int ExitCode;
    std::string Appended;
  };
  const std::string echo_tail = " /REP rep.txt /APP ";
  const std::vector<Row> rows = {
      {"a full report",
       {"F.TXT", "O.TXT", "/L2", "/REP", "rep.txt", "/APP"},
       0,
       LineReport("F.TXT  O.TXT /L2" + echo_tail, "/work/F.TXT", "/work/O.TXT", kL2Numbers)},
      {"the not-cut line",
       {"F.TXT", "O.TXT", "/L9", "/REP", "rep.txt", "/APP"},
       0,
       "/work/F.TXT not cutted\r\n"},
      {"abort lines",
       {"missing.txt", "O.TXT", "/L2", "/REP", "rep.txt", "/APP"},
       1,
       "VELNA aborted.\r\nCannot open read /work/missing.txt\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    SimulatedPlatform platform;
    platform.AddFile("/work/F.TXT", kFiveLines);
    platform.AddFile("/work/rep.txt", "old\r\n\x1a and what an editor left after the mark");
    Outcome outcome = RunWith(platform, row.Parameters);
    EXPECT_EQ(outcome.ExitCode, row.ExitCode) << outcome.Err;
    EXPECT_EQ(platform.FileText("/work/rep.txt"), "old\r\n" + row.Appended);
    EXPECT_EQ(platform.FileText("/work/F.TXT"), kFiveLines) << "the input changed";

    using Kind = SimulatedPlatform::FileEvent::Kind;
    LockedStretch stretch = StretchOf(platform, "/work/rep.txt");
    EXPECT_EQ(stretch.Locks, 1);
    EXPECT_EQ(stretch.ReportWrites, 1) << "the report came in pieces";
    EXPECT_FALSE(stretch.OthersWrittenAfter) << "the lock was taken before the cut was done";
    const std::vector<SimulatedPlatform::FileEvent> expected = {
        {Kind::kTruncate, "/work/rep.txt", 0},
        {Kind::kWrite, "/work/rep.txt", row.Appended.size()}};
    EXPECT_EQ(stretch.Inside, expected) << "more than the trim and the write under the lock";
  }
}

// A lock on the report that another program keeps longer than the run waits: said on standard
// error, and the report is appended all the same, still in one write.
TEST(ReportTest, WithoutTheLockTheReportIsStillAppendedInOneWrite) {
  SimulatedPlatform platform;
  platform.AddFile("/work/F.TXT", kFiveLines);
  platform.AddFile("/work/rep.txt", "old\r\n");
  platform.Faults().LockedElsewhere.insert("/work/rep.txt");
  Outcome outcome = RunWith(platform, {"F.TXT", "O.TXT", "/L2", "/REP", "rep.txt", "/APP"});
  EXPECT_EQ(outcome.ExitCode, 0);
  EXPECT_EQ(outcome.Err,
            "velna: cannot lock rep.txt: another program has held it for 5 seconds; appending "
            "without the lock\n");
  EXPECT_EQ(platform.FileText("/work/rep.txt"),
            "old\r\n" + LineReport("F.TXT  O.TXT /L2 /REP rep.txt /APP ", "/work/F.TXT",
                                   "/work/O.TXT", kL2Numbers));
  LockedStretch stretch = StretchOf(platform, "/work/rep.txt");
  EXPECT_EQ(stretch.Locks, 0);
  EXPECT_EQ(stretch.ReportWrites, 1) << "the report came in pieces";
  EXPECT_EQ(platform.FileText("/work/F.TXT"), kFiveLines) << "the input changed";
}

// The one write meets a failure: a full disk keeps what fitted, as line-by-line writes kept the
// lines before the one that failed; a write the system refuses outright leaves no half report.
// Either way the run ends with the run-time error of the report's write, after the cut was made,
// and the same for abort lines.
TEST(ReportTest, AFailedAppendKeepsWhatTheSystemWrote) {
  const std::string full =
      LineReport("F.TXT  O.TXT /L2 /REP rep.txt /APP ", "/work/F.TXT", "/work/O.TXT", kL2Numbers);
  const std::string aborted = "VELNA aborted.\r\nCannot open read /work/missing.txt\r\n";
  struct Row {
    const char* Name;
    std::string Input;
    int Error;
    int System;
    std::int64_t AfterBytes;
    std::string Kept;
    std::string Err;
  };
  const std::vector<Row> rows = {
      {"a full disk inside the third line", "F.TXT", 101, ENOSPC, 60, full.substr(0, 60),
       "velna: cannot write rep.txt: No space left on device\n"},
      {"a full disk before the first byte", "F.TXT", 101, ENOSPC, 0, "",
       "velna: cannot write rep.txt: No space left on device\n"},
      {"a refused write", "F.TXT", 29, EIO, 60, "",
       "velna: cannot write rep.txt: Input/output error\n"},
      {"abort lines on a full disk", "missing.txt", 101, ENOSPC, 20, aborted.substr(0, 20),
       "velna: cannot open missing.txt for reading: No such file or directory; then cannot "
       "write rep.txt: No space left on device\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    SimulatedPlatform platform;
    platform.AddFile("/work/F.TXT", kFiveLines);
    platform.AddFile("/work/rep.txt", "old\r\n");
    platform.Faults().WriteFaults.push_back(
        {"/work/rep.txt", row.AfterBytes, row.Error, row.System});
    Outcome outcome = RunWith(platform, {row.Input, "O.TXT", "/L2", "/REP", "rep.txt", "/APP"});
    EXPECT_EQ(outcome.ExitCode, row.Error);
    char trailer[32];
    std::snprintf(trailer, sizeof trailer, "Runtime error %03d at ", row.Error);
    EXPECT_EQ(outcome.Out.rfind(trailer, 0), 0u) << outcome.Out;
    EXPECT_EQ(outcome.Err, row.Err);
    EXPECT_EQ(platform.FileText("/work/rep.txt"), "old\r\n" + row.Kept);
    if (row.Input == "F.TXT") {
      EXPECT_EQ(platform.FileText("/work/O.TXT"), "four\r\nfive\r\n") << "the cut was undone";
    }
    EXPECT_EQ(platform.FileText("/work/F.TXT"), kFiveLines) << "the input changed";
  }
}

// A run-time error in the middle of an appended report (a side label out of range, after six of
// its lines): its lines so far still reach the file, as line-by-line writes left them there. A
// disk that is full by then makes that write's failure the end, as the first failing line was.
TEST(ReportTest, ARunTimeErrorDeliversTheLinesGatheredSoFar) {
  for (bool full_disk : {false, true}) {
    SCOPED_TRACE(full_disk ? "the disk is full" : "the write goes through");
    SimulatedPlatform platform;
    platform.AddFile("/work/rep.txt", "old\r\n");
    if (full_disk) platform.Faults().WriteFaults.push_back({"/work/rep.txt", 30, 101, ENOSPC});
    CutSettings settings;
    settings.CmdLineEcho = "/L5 /REP rep.txt /APP ";
    settings.AppendReport = true;
    settings.ReportGiven = true;
    RunPaths paths;
    paths.ReportToken = "rep.txt";
    paths.ReportPath = "/work/rep.txt";
    TextOutput report;
    LineBuffer line_buffer;
    OpenReport(platform, settings, paths, report);
    SideLabelChoice out_of_range = ChooseSideLabels(settings);
    out_of_range.DeletedSide = 7;
    const CutContext context{platform, settings, paths, report, line_buffer, out_of_range};
    CutResults results;
    results.CutNeeded = true;
    results.PreCutBytes = 29;
    results.ExtractedBytes = 12;
    results.TotalLines = 5;
    results.DeletedLines = 3;
    results.ExtractedLines = 2;
    int exit_code = -1;
    std::string diagnostic;
    try {
      WriteCutReport(context, results, ReportForm::kLineMode);
    } catch (const ProcessEnd& end) {
      exit_code = end.ExitCode;
      diagnostic = end.Diagnostic;
    }
    const std::string six_lines =
        "\r\nCmdLine   : /L5 /REP rep.txt /APP \r\nInfile    : \r\nOutfile   : \r\n"
        "(ascii cut)       Byte     Lines\r\npre-cut   :         29         5\r\n";
    if (full_disk) {
      EXPECT_EQ(exit_code, 101);
      EXPECT_EQ(diagnostic, "velna: cannot write rep.txt: No space left on device\n");
      EXPECT_EQ(platform.FileText("/work/rep.txt"), "old\r\n" + six_lines.substr(0, 30));
    } else {
      EXPECT_EQ(exit_code, dos::kRangeCheck);
      EXPECT_EQ(diagnostic, "velna: cannot label the sides of the report: index out of range\n");
      EXPECT_EQ(platform.FileText("/work/rep.txt"), "old\r\n" + six_lines);
    }
  }
}

}  // namespace
}  // namespace velna::testing
