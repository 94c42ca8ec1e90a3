// The program run in-process: when the help screen ends the run instead of a cut, which cut runs,
// every abort code with its lines, and the run-time error line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "cut/count_measure.h"
#include "platform/process_end.h"
#include "run/abort.h"
#include "tests/shared/in_process_run.h"

namespace velna::testing {
namespace {

// Checks where a command line leads: to the help screen, to a cut, or to an abort with its code
// and lines. The ProgramRunTest cases go through RunWith on a simulated platform and read back
// files, modes, standard output and standard error. The AbortTest cases, except the last, call
// Abort, RunTimeError or the guarded subtraction directly; a failure there arrives as a thrown
// ProcessEnd, whose exit code, trailer or diagnostic is then compared. Those that compare abort
// lines attach the report to standard output first.
constexpr std::uint16_t kEnterKey = 0x1C0D;

// Each row has no count, an unusable one, or /?. A bad count is not rescued by /BIN or /TOP beside
// it, and /? wins even over a valid /L5.
TEST(ProgramRunTest, HelpInsteadOfACutEndsWithZeroAndTouchesNothing) {
  // The first row spells out its type because the list takes its element type from it; the bare
  // braces that follow are converted to that type.
  for (std::vector<std::string> parameters : {std::vector<std::string>{},
                                              {"", ""},
                                              {"F.TXT"},
                                              {"F.TXT", "O.TXT", "/BIN"},
                                              {"F.TXT", "O.TXT", "/Sabc"},
                                              {"F.TXT", "O.TXT", "/L"},
                                              {"F.TXT", "O.TXT", "/L-5"},
                                              {"F.TXT", "O.TXT", "/L$FFFFFFFF"},
                                              {"F.TXT", "O.TXT", "/S-1", "/BIN", "/TOP"},
                                              {"F.TXT", "O.TXT", "/L-1", "/S-2147483648"},
                                              {"F.TXT", "O.TXT", "/L5", "/?"},
                                              {"/?x", "/L5"},
                                              {"F.TXT", "/REP", "rep.txt"}}) {
    // A new platform for each row keeps files, queued keys and the operation count from carrying
    // over.
    SimulatedPlatform platform;
    platform.AddFile("/work/F.TXT", kFiveLines);
    platform.TestConsole().Keys.push_back(kEnterKey);
    Outcome outcome = RunWith(platform, parameters);
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_EQ(outcome.Out, "");
    EXPECT_FALSE(platform.HasFile("/work/O.TXT"));
    // The last row names this report but gives no count, so not even the report may be created.
    EXPECT_FALSE(platform.HasFile("/work/rep.txt"));
    EXPECT_EQ(platform.OperationCount(), 0);  // nothing opened
    EXPECT_FALSE(platform.TestConsole().ScreenRows().empty());
    EXPECT_EQ(platform.FileText("/work/F.TXT"), kFiveLines);
  }
}

// Five lines against /L5 is the edge where a cut still takes place: everything is extracted and
// nothing deleted, while one line fewer would be reported as not cutted. The output comes first on
// standard output, so only its prefix is compared.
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

// A new output gets the input's read and write bits less the umask; a pipe or device has none to
// give (0666 less the umask). An output or report that exists keeps its mode and is emptied; a
// new report gets 0666 less the umask.
TEST(ProgramRunTest, NewFilesTakeTheirModeFromTheInputOrTheDefault) {
  // The two Old fields are signed so that -1 can stand beside real modes.
  struct Row {
    const char* What;
    bool Stream;  // F.TXT is a pipe or device, not a file
    std::uint32_t InputMode;
    std::uint32_t Umask;
    int OldOutput;  // the mode of an O.TXT there before the run; -1: none
    int OldReport;  // likewise for R.TXT
    std::uint32_t OutputMode;
    std::uint32_t ReportMode;
  };
  // In the third row 0751 & 0666 leaves 0640, and umask 0 takes nothing more, so the new report
  // gets the full 0666. In the fourth the old report keeps 0660, although umask 022 would clear
  // its group write bit. The first pipe row sets 0640 on the input and still expects 0644, so a
  // stream's own mode is not passed on.
  const Row rows[] = {
      {"protected file", false, 0640, 022, -1, -1, 0640, 0644},
      {"protected file, strict umask", false, 0640, 077, -1, -1, 0600, 0600},
      {"no execute bits", false, 0751, 0, -1, -1, 0640, 0666},
      {"existing output and report", false, 0640, 022, 0604, 0660, 0604, 0660},
      {"a pipe", true, 0640, 022, -1, -1, 0644, 0644},
      {"a pipe, strict umask", true, 0640, 077, -1, -1, 0600, 0600},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    SimulatedPlatform platform;
    if (row.Stream) {
      platform.AddStream("/work/F.TXT", ToBytes(kFiveLines));
    } else {
      platform.AddFile("/work/F.TXT", kFiveLines);
    }
    platform.SetFileMode("/work/F.TXT", row.InputMode);
    platform.SetUmask(row.Umask);
    for (auto [path, mode] :
         {std::pair{"/work/O.TXT", row.OldOutput}, std::pair{"/work/R.TXT", row.OldReport}}) {
      // The skip has to come before the cast below, which would turn -1 into a huge unsigned mode.
      if (mode < 0) continue;
      platform.AddFile(path, "older text\r\n");
      platform.SetFileMode(path, static_cast<std::uint32_t>(mode));
    }
    Outcome outcome = RunWith(platform, {"F.TXT", "O.TXT", "/L2", "/REP", "R.TXT"});
    EXPECT_EQ(outcome.ExitCode, 0) << outcome.Out << outcome.Err;
    EXPECT_EQ(platform.FileText("/work/O.TXT"), "four\r\nfive\r\n");
    // Searching backwards from position 0 can match only at the start, so the result 0 means that
    // the report begins with this text and no older text stands before it.
    EXPECT_EQ(platform.FileText("/work/R.TXT").rfind("\r\nCmdLine   : ", 0), 0u);
    EXPECT_EQ(platform.FileMode("/work/O.TXT"), row.OutputMode) << "output";
    EXPECT_EQ(platform.FileMode("/work/R.TXT"), row.ReportMode) << "report";
    EXPECT_EQ(platform.FileMode("/work/F.TXT"), row.InputMode) << "the input's mode changed";
    if (!row.Stream) {
      EXPECT_EQ(platform.FileText("/work/F.TXT"), kFiveLines);
    }
  }
}

// An output or a replaced report is emptied only when it holds something: a truncation to 0 of
// a new file makes ext4 write the whole file back when it is closed. A file that holds bytes is
// emptied before it is written, and only once.
TEST(ProgramRunTest, FilesAreEmptiedOnlyWhenTheyHoldSomething) {
  struct Row {
    const char* What;
    std::optional<std::string> OldOutput;  // O.TXT before the run; nothing: none
    std::optional<std::string> OldReport;  // R.TXT likewise
  };
  const Row rows[] = {
      {"new output and report", std::nullopt, std::nullopt},
      {"empty output and report", "", ""},
      {"output and report holding bytes", "older text\r\n", "an older report\r\n"},
      {"empty output, report holding bytes", "", "an older report\r\n"},
      {"output holding bytes, new report", "older text that is longer\r\n", std::nullopt},
  };
  using Kind = SimulatedPlatform::FileEvent::Kind;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    SimulatedPlatform platform;
    platform.AddFile("/work/F.TXT", kFiveLines);
    if (row.OldOutput) platform.AddFile("/work/O.TXT", *row.OldOutput);
    if (row.OldReport) platform.AddFile("/work/R.TXT", *row.OldReport);
    Outcome outcome = RunWith(platform, {"F.TXT", "O.TXT", "/L2", "/REP", "R.TXT"});
    EXPECT_EQ(outcome.ExitCode, 0) << outcome.Out << outcome.Err;
    EXPECT_EQ(platform.FileText("/work/O.TXT"), "four\r\nfive\r\n");
    const std::string report = platform.FileText("/work/R.TXT");
    EXPECT_EQ(report.rfind("\r\nCmdLine   : ", 0), 0u) << report;
    EXPECT_EQ(report.find("older"), std::string::npos) << report;
    EXPECT_EQ(platform.FileText("/work/F.TXT"), kFiveLines) << "the input changed";
    for (auto [path, old] :
         {std::pair{"/work/O.TXT", row.OldOutput}, std::pair{"/work/R.TXT", row.OldReport}}) {
      SCOPED_TRACE(path);
      std::vector<Kind> events;
      for (const auto& event : platform.FileEvents()) {
        if (event.Name == path) events.push_back(event.What);
      }
      const bool holds = old && !old->empty();
      ASSERT_FALSE(events.empty()) << "never written";
      EXPECT_EQ(std::count(events.begin(), events.end(), Kind::kTruncate), holds ? 1 : 0);
      EXPECT_TRUE(!holds || events.front() == Kind::kTruncate) << "written before it was emptied";
    }
  }
}

// A current directory that was removed under the run: relative names are not joined to "/" but
// tried as typed, which fails where the directory is gone, and shown as typed.
TEST(ProgramRunTest, RemovedCurrentDirectoryOpensRelativeNamesAsTyped) {
  // Each row has one relative name among absolute ones, so the exit code tells which opening
  // failed: 1 for the input, 2 for the output, 5 for the report.
  struct Row {
    std::vector<std::string> CommandLine;
    int ExitCode;
    std::string Lines;
    std::string Why;
  };
  for (const Row& row : {
           Row{{"in.txt", "/work/o.txt", "/L3"},
               1,
               "Cannot open read in.txt\r\n",
               "open in.txt for reading"},
           Row{{"/work/in.txt", "rel.out", "/L3"},
               2,
               "Cannot open write rel.out\r\n",
               "create rel.out"},
           Row{{"/work/in.txt", "/work/o.txt", "/L3", "/REP", "r.rep"},
               5,
               "Cannot open write r.rep\r\n",
               "open r.rep for writing"},
       }) {
    SimulatedPlatform platform;
    platform.AddFile("/work/in.txt", kFiveLines);
    platform.SetCurrentDirectory(std::nullopt);
    Outcome outcome = RunWith(platform, row.CommandLine);
    EXPECT_EQ(outcome.ExitCode, row.ExitCode) << row.Lines;
    // Without a report stream the abort lines go to standard error, before the reason.
    const std::string abort_lines = "VELNA aborted.\r\n" + row.Lines;
    // The reason ends in a bare LF, unlike the abort lines with their CR LF.
    const std::string reason = "velna: cannot " + row.Why + ": No such file or directory\n";
    // Code 5 means that the report itself could not be opened, so standard output stays empty.
    EXPECT_EQ(outcome.Out, row.ExitCode == 5 ? "" : abort_lines);
    EXPECT_EQ(outcome.Err, (row.ExitCode == 5 ? abort_lines : "") + reason);
    // The first three would appear if a relative name were joined to "/". The fourth shows that a
    // failed input or report opening ends the run before the output is created.
    for (const char* stray : {"/in.txt", "/rel.out", "/r.rep", "/work/o.txt"}) {
      EXPECT_FALSE(platform.HasFile(stray)) << stray;
    }
    EXPECT_EQ(platform.FileText("/work/in.txt"), kFiveLines);
  }
}

// The names reach the system as typed; the report shows them expanded.
TEST(ProgramRunTest, NamesAreOpenedAsTypedAndShownExpanded) {
  // From /work/logs, ../o.txt leads to /work/o.txt and r.rep to /work/logs/r.rep; the dots must be
  // gone from the paths in the report.
  SimulatedPlatform platform;
  platform.AddFile("/work/logs/in.txt", kFiveLines);
  platform.SetCurrentDirectory(std::string("/work/logs"));
  Outcome outcome = RunWith(platform, {"./in.txt", "../o.txt", "/L2", "/REP", "r.rep"});
  EXPECT_EQ(outcome.ExitCode, 0);
  EXPECT_EQ(platform.FileText("/work/o.txt"), "four\r\nfive\r\n");
  const std::string report = platform.FileText("/work/logs/r.rep");
  EXPECT_NE(report.find("Infile    : /work/logs/in.txt\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Outfile   : /work/o.txt\r\n"), std::string::npos) << report;
  EXPECT_EQ(platform.FileText("/work/logs/in.txt"), kFiveLines);
}

// Report paths full of option text ("/log", "/S", "/L"): the whole path names the report, the
// counts typed elsewhere decide the cut, and the echo keeps "/REP" in its place.
TEST(ProgramRunTest, ReportPathsWithOptionTextNameTheReportFile) {
  struct Row {
    std::vector<std::string> CommandLine;
    std::string ReportPath;
    std::string Echo;
  };
  // All rows make the same cut, the last two lines: 17 + 12 = 29 bytes and 3 + 2 = 5 lines.
  const std::string numbers =
      "pre-cut   :         29         5\r\n"
      "deleted   :         17         3 from top\r\n"
      "extracted :         12         2 from bottom\r\n";
  // The second and third rows type /L2 after the report path, yet the echo lists it before /REP.
  // The echo turns the option /app into /APP but leaves the case of the paths alone, and it ends
  // in a blank.
  for (const Row& row : {
           Row{{"F.TXT", "O.TXT", "/L2", "/REP", "/var/log/velna.rep"},
               "/var/log/velna.rep",
               "F.TXT  O.TXT /L2 /REP /var/log/velna.rep "},
           Row{{"F.TXT", "O.TXT", "/REP", "logs/Sizes.rep", "/L2"},
               "/work/logs/Sizes.rep",
               "F.TXT  O.TXT /L2 /REP logs/Sizes.rep "},
           Row{{"F.TXT", "O.TXT", "/REP", "/tmp/Logs/cut.rep", "/L2", "/app"},
               "/tmp/Logs/cut.rep",
               "F.TXT  O.TXT /L2 /REP /tmp/Logs/cut.rep /APP "},
       }) {
    SimulatedPlatform platform;
    for (const char* directory : {"/var", "/var/log", "/work/logs", "/tmp", "/tmp/Logs"}) {
      platform.AddDirectory(directory);
    }
    platform.AddFile("/work/F.TXT", kFiveLines);
    Outcome outcome = RunWith(platform, row.CommandLine);
    SCOPED_TRACE(row.ReportPath);
    EXPECT_EQ(outcome.ExitCode, 0) << outcome.Out;
    EXPECT_EQ(outcome.Out, "");
    // ASSERT leaves the test here, so no text is read from a report that was not created.
    ASSERT_TRUE(platform.HasFile(row.ReportPath));
    EXPECT_EQ(platform.FileText(row.ReportPath),
              LineReport(row.Echo, "/work/F.TXT", "/work/O.TXT", numbers));
    EXPECT_EQ(platform.FileText("/work/O.TXT"), "four\r\nfive\r\n");
    EXPECT_EQ(platform.FileText("/work/F.TXT"), kFiveLines);
  }
}

// A name ending in "/" must be a directory: the run keeps the slash, the opening fails, and no
// file of the name without it is created or touched.
TEST(ProgramRunTest, NameEndingInSlashKeepsItAndIsNoFile) {
  struct Row {
    std::vector<std::string> CommandLine;
    bool OldOutput;  // a file O.TXT exists before the run
    int ExitCode;
    std::string Lines;
  };
  // The first two rows differ only in whether O.TXT exists: with the slash stripped, the run would
  // create it in one and overwrite it in the other. sub/ is a real directory and fails both as
  // output and as input. F.TXT/ must not be opened through the regular file of the plain name.
  for (const Row& row : {
           Row{{"F.TXT", "O.TXT/", "/S2", "/BIN", "/TOP"},
               false,
               2,
               "Cannot open write /work/O.TXT/\r\n"},
           Row{{"F.TXT", "O.TXT/", "/S2", "/BIN", "/TOP"},
               true,
               2,
               "Cannot open write /work/O.TXT/\r\n"},
           Row{{"F.TXT", "sub/", "/L2"}, false, 2, "Cannot open write /work/sub/\r\n"},
           Row{{"sub/", "O.TXT", "/L2"}, false, 1, "Cannot open read /work/sub/\r\n"},
           Row{{"F.TXT/", "O.TXT", "/L2"}, false, 1, "Cannot open read /work/F.TXT/\r\n"},
       }) {
    SimulatedPlatform platform;
    platform.AddDirectory("/work/sub");
    platform.AddFile("/work/F.TXT", kFiveLines);
    if (row.OldOutput) platform.AddFile("/work/O.TXT", "old\r\n");
    Outcome outcome = RunWith(platform, row.CommandLine);
    SCOPED_TRACE(row.CommandLine[0] + " " + row.CommandLine[1]);
    EXPECT_EQ(outcome.ExitCode, row.ExitCode);
    EXPECT_EQ(outcome.Out, "VELNA aborted.\r\n" + row.Lines);
    // Comparing with OldOutput catches both a file created by the run and one removed by it.
    EXPECT_EQ(platform.HasFile("/work/O.TXT"), row.OldOutput);
    if (row.OldOutput) {
      EXPECT_EQ(platform.FileText("/work/O.TXT"), "old\r\n");
    }
    EXPECT_FALSE(platform.HasFile("/work/O.TXT/"));
    EXPECT_FALSE(platform.HasFile("/work/sub/"));
    EXPECT_EQ(platform.FileText("/work/F.TXT"), kFiveLines);
  }
}

// The abort line shows the expanded path /work/rep/, while the reason shows the name as typed,
// rep/. O.TXT does not exist afterwards, so the report is opened before the output is created.
TEST(ProgramRunTest, ReportNameEndingInSlashIsAbortCode5) {
  SimulatedPlatform platform;
  platform.AddFile("/work/F.TXT", kFiveLines);
  Outcome outcome = RunWith(platform, {"F.TXT", "O.TXT", "/L2", "/REP", "rep/"});
  EXPECT_EQ(outcome.ExitCode, 5);
  EXPECT_EQ(outcome.Err,
            "VELNA aborted.\r\nCannot open write /work/rep/\r\n"
            "velna: cannot open rep/ for writing: Is a directory\n");
  EXPECT_FALSE(platform.HasFile("/work/rep"));
  EXPECT_FALSE(platform.HasFile("/work/rep/"));
  EXPECT_FALSE(platform.HasFile("/work/O.TXT"));
  EXPECT_EQ(platform.FileText("/work/F.TXT"), kFiveLines);
}

// Each abort code through the whole run: the lines on the report stream and the exit code.
TEST(AbortTest, EveryCodeWritesItsLines) {
  struct Row {
    const char* What;
    AbortCode Code;
    std::string Lines;
  };
  // Only the paths are set here. The names as typed stay empty, and the reason then shows the
  // path, as in "cannot read /w/in".
  RunPaths paths{"/w/in", "/w/out", "/w/rep"};
  for (const Row& row : {
           Row{"input", AbortCode::kCannotOpenInput, "Cannot open read /w/in\r\n"},
           Row{"output", AbortCode::kCannotCreateOutput, "Cannot open write /w/out\r\n"},
           Row{"copy", AbortCode::kCopyFailed, "Cannot read  /w/in\r\nCannot write /w/out\r\n"},
           Row{"cut", AbortCode::kCannotCut, "Cannot cut /w/in\r\n"},
       }) {
    SimulatedPlatform platform;
    TextOutput report;
    // The empty name makes Create give standard output, which lets the abort lines be read back
    // from the platform.
    report.Attach(platform.Create("", kNewFileMode).Value);
    try {
      // The same read failure goes into each row, so the diagnostic stays the same and the code
      // alone decides the abort lines.
      Abort({platform, report, paths}, row.Code,
            SystemFailure({Operation::kRead, FileRole::kInput}, {162, EIO}));
      ADD_FAILURE() << "Abort returned";
    } catch (const ProcessEnd& end) {
      EXPECT_EQ(end.ExitCode, static_cast<int>(row.Code)) << row.What;
      EXPECT_EQ(end.Trailer, "");
      EXPECT_EQ(end.Diagnostic, "velna: cannot read /w/in: Input/output error\n") << row.What;
    }
    // Abort ends by throwing, so the lines found here were written before the exception left it.
    EXPECT_EQ(platform.StandardOutput(), "VELNA aborted.\r\n" + row.Lines) << row.What;
  }
}

// Empty paths mean standard input and output. The fixed text is written unchanged, so "Cannot read
// " keeps both its blanks and "Cannot write " its one.
TEST(AbortTest, StandardStreamsLeaveTheLinesEndingInTheBlank) {
  SimulatedPlatform platform;
  TextOutput report;
  report.Attach(platform.Create("", kNewFileMode).Value);
  RunPaths paths;
  EXPECT_THROW(Abort({platform, report, paths}, AbortCode::kCopyFailed, Failure{}), ProcessEnd);
  EXPECT_EQ(platform.StandardOutput(), "VELNA aborted.\r\nCannot read  \r\nCannot write \r\n");
}

// The first write to standard output fails with number 5, so the abort cannot finish and a
// run-time error takes its place. Exit code 5 is the number of that write, shown as 005 in the
// trailer, and not the abort code for the input.
TEST(AbortTest, FailedAbortLineBecomesTheRunTimeErrorExit) {
  SimulatedPlatform platform;
  platform.Faults().WriteFaults.push_back({"", 0, 5});
  TextOutput report;
  report.Attach(platform.Create("", kNewFileMode).Value);
  RunPaths paths;
  try {
    Abort({platform, report, paths}, AbortCode::kCannotOpenInput,
          SystemFailure({Operation::kOpenForReading, FileRole::kInput}, {2, ENOENT}));
    ADD_FAILURE() << "Abort returned";
  } catch (const ProcessEnd& end) {
    EXPECT_EQ(end.ExitCode, 5);
    EXPECT_EQ(end.Trailer, "Runtime error 005 at 0103:0001.\r\n");
    // The line still names the failure that made the run abort, and then the one that ended it.
    EXPECT_EQ(end.Diagnostic,
              "velna: cannot open standard input for reading: No such file or directory; then "
              "cannot write standard output: access denied\n");
  }
}

// The number is padded to three digits, 5 becoming 005, and both halves of the site are printed as
// four upper-case hexadecimal digits, 0x000F becoming 000F. The line travels in the trailer of
// ProcessEnd, so no report stream is attached.
TEST(AbortTest, RunTimeErrorLineHasThreeDigitsAndTheCheckSite) {
  struct Row {
    int Number;
    CheckSite Site;
    const char* Line;
  };
  for (const Row& row : {Row{201, {0x0000, 0x1A2B}, "Runtime error 201 at 0000:1A2B.\r\n"},
                         Row{5, {0x0205, 0x000F}, "Runtime error 005 at 0205:000F.\r\n"},
                         Row{162, {0xABCD, 0xEF01}, "Runtime error 162 at ABCD:EF01.\r\n"}}) {
    SimulatedPlatform platform;
    TextOutput report;
    RunPaths paths;
    try {
      RunTimeError({platform, report, paths}, row.Number, row.Site, Failure{});
      ADD_FAILURE() << "RunTimeError returned";
    } catch (const ProcessEnd& end) {
      EXPECT_EQ(end.ExitCode, row.Number);
      EXPECT_EQ(end.Trailer, row.Line);
    }
  }
}

// An overflowing count is the input's cut failing, in the program's own words.
TEST(AbortTest, OverflowOfACountIsRunTimeError215WithItsReason) {
  SimulatedPlatform platform;
  TextOutput report;
  // The fourth field is the input's name as typed, and the reason shows this "in" rather than
  // /w/in.
  RunPaths paths{"/w/in", "", "", "in", "", ""};
  const AbortTarget target{platform, report, paths};
  EXPECT_EQ(SubtractOrRunTimeError(target, 100, 30, {1, 2}), 70);
  try {
    // 2147483647 - (-5) is 2147483652, five past the largest 32-bit value.
    SubtractOrRunTimeError(target, 2147483647, -5, {0x0202, 0x0004});
    ADD_FAILURE() << "no overflow";
  } catch (const ProcessEnd& end) {
    EXPECT_EQ(end.ExitCode, 215);
    EXPECT_EQ(end.Trailer, "Runtime error 215 at 0202:0004.\r\n");
    EXPECT_EQ(end.Diagnostic, "velna: cannot cut in: count out of range\n");
  }
}

// The query for the input's size fails with number 6 and ends the byte cut. The installed action
// records what standard output holds at the moment it runs.
TEST(AbortTest, RunTimeErrorLineFollowsTheExitActions) {
  SimulatedPlatform platform;
  platform.AddFile("/work/F.TXT", kFiveLines);
  platform.Faults().FailSize["/work/F.TXT"] = {6};
  std::vector<std::string> order;
  platform.Exits().Install([&] { order.push_back(platform.StandardOutput()); });
  Outcome outcome = RunWith(platform, {"F.TXT", "O.TXT", "/S5", "/BIN"});
  EXPECT_EQ(outcome.ExitCode, 6);
  EXPECT_EQ(outcome.Out, "Runtime error 006 at 0203:0001.\r\n");
  // The single empty entry proves two things: the action ran once, and the run-time error line was
  // not yet written.
  EXPECT_EQ(order, std::vector<std::string>{""});  // the action ran before the line was written
}

}  // namespace
}  // namespace velna::testing
