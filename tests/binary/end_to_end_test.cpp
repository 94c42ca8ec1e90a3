// The built program, run as a shell would run it: real files, redirections, pipes, devices and
// links. Every test that hands the program an input also checks that the input is unchanged.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include "tests/shared/process_runner.h"

namespace velna::testing {
namespace {

// The sample is read once for the whole process and handed out by reference. Tests compare against
// this copy in memory, so a run that damages a test's own app.log cannot alter what is expected of
// it.
const std::string& SampleLog() {
  static const std::string log = ReadFile(std::string(VELNA_SOURCE_DIR) + "/examples/app.log");
  return log;
}

// Gives a test its own directory with a fresh copy of the sample as app.log. Velna and Shell both
// work in that directory, so a relative name means the same file to the program and to the system
// tool it is compared with.
class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running: with a sample that is far too short,
    // the cuts would compare next to nothing and still agree.
    ASSERT_GT(SampleLog().size(), 100000u);
    WriteFile(dir_ / "app.log", SampleLog());
  }
  // Google Test calls this even after a fatal assertion has ended the test body early, and before
  // dir_ is destroyed, so the input is still there to compare.
  void TearDown() override { EXPECT_EQ(ReadFile(dir_ / "app.log"), SampleLog()); }

  // The arguments go over as a list and not as a command line, so a name with blanks needs no
  // quoting here, unlike in the commands given to Shell.
  ProcessResult Velna(std::vector<std::string> args) {
    ProcessRun run;
    run.Args = std::move(args);
    run.Cwd = dir_.Path();
    return RunProcess(run);
  }
  // Only standard output comes back. A test that needs the exit code has to let the command print
  // it, as with "echo $?".
  std::string Shell(const std::string& command) { return ShellOutput(command, dir_.Path()); }

  TempDir dir_;
};

// The report that follows a line cut of app.log into out, as far as the not-path lines go.
void ExpectCleanCut(const ProcessResult& result, const std::string& what) {
  // Fits runs that name an output and no /REP: the report is then on standard output, and the cut
  // is not. The line break in front of "extracted" ties the match to the start of a report line.
  EXPECT_EQ(result.ExitCode, 0) << what << "\n" << result.Out << result.Err;
  EXPECT_EQ(result.Err, "") << what;
  EXPECT_NE(result.Out.find("\r\nextracted : "), std::string::npos) << what << result.Out;
}

TEST_F(EndToEndTest, LineCutsMatchHeadAndTail) {
  // The sample has 3000 lines, so 2999 leaves a single line for /INV and 3000 leaves it none. A
  // count equal to the number of lines still counts as a cut and gets a full report; only a larger
  // one, such as /L5000 further down, ends as "not cutted".
  for (int n : {1, 10, 999, 2999, 3000}) {
    std::string count = "/L" + std::to_string(n);
    std::string ns = std::to_string(n);
    struct Row {
      std::vector<std::string> Options;
      std::string Peer;
    };
    // /INV keeps what the plain cut would drop. For n = 10, /INV drops the last ten lines, which
    // is head -n -10, and /TOP /INV drops the first ten. tail's "+" form names the first line to
    // print, counted from 1, hence n + 1: tail -n +11.
    for (const Row& row :
         {Row{{count}, "tail -n " + ns + " app.log"},
          Row{{count, "/TOP"}, "head -n " + ns + " app.log"},
          Row{{count, "/INV"}, "head -n -" + ns + " app.log"},
          Row{{count, "/TOP", "/INV"}, "tail -n +" + std::to_string(n + 1) + " app.log"}}) {
      std::vector<std::string> args = {"app.log", "out.log"};
      args.insert(args.end(), row.Options.begin(), row.Options.end());
      ProcessResult result = Velna(args);
      ExpectCleanCut(result, row.Peer);
      // out.log stays in place from row to row, so this also shows that an old output is replaced
      // whole. The 2990 lines of /L10 /INV, for instance, are followed later by the 999 lines of
      // /L999, and any remainder would show up here.
      EXPECT_EQ(ReadFile(dir_ / "out.log"), Shell(row.Peer)) << row.Peer;
    }
  }
}

TEST_F(EndToEndTest, ByteCutsMatchHeadAndTail) {
  const std::size_t size = SampleLog().size();
  // The counts run from a single byte to all but one, where /INV in turn keeps a single byte. 8193
  // is one more than 8192, which puts the edge of the cut just off a round block size.
  for (std::size_t n : {std::size_t{1}, std::size_t{1000}, std::size_t{8193}, size - 1}) {
    std::string count = "/S" + std::to_string(n);
    std::string ns = std::to_string(n);
    struct Row {
      std::vector<std::string> Options;
      std::string Peer;
    };
    // The same pairing as for lines, in bytes: for n = 1000, /TOP /INV drops bytes 1 to 1000, so
    // its peer starts at byte 1001 with tail -c +1001.
    for (const Row& row :
         {Row{{count, "/BIN"}, "tail -c " + ns + " app.log"},
          Row{{count, "/BIN", "/TOP"}, "head -c " + ns + " app.log"},
          Row{{count, "/BIN", "/INV"}, "head -c -" + ns + " app.log"},
          Row{{count, "/BIN", "/TOP", "/INV"}, "tail -c +" + std::to_string(n + 1) + " app.log"}}) {
      std::vector<std::string> args = {"app.log", "out.bin"};
      args.insert(args.end(), row.Options.begin(), row.Options.end());
      ProcessResult result = Velna(args);
      ExpectCleanCut(result, row.Peer);
      EXPECT_EQ(ReadFile(dir_ / "out.bin"), Shell(row.Peer)) << row.Peer;
    }
  }
}

TEST_F(EndToEndTest, EveryInputKindGivesTheSameBytesAndReportFollowsTheData) {
  std::string expected = Shell("tail -n 25 app.log");
  ProcessResult named = Velna({"app.log", "/L25"});
  EXPECT_EQ(named.ExitCode, 0);
  // Has to be fatal: the substr below that takes the report throws when its start lies beyond the
  // end of the string.
  ASSERT_GE(named.Out.size(), expected.size());
  // With neither an output name nor /REP, the cut and the report share standard output, the cut
  // first. Splitting at the expected length separates the two.
  EXPECT_EQ(named.Out.substr(0, expected.size()), expected);
  std::string report = named.Out.substr(expected.size());
  // The 32 characters are the line break (2), the label with its colon and blank (12), "app.log "
  // (8), "/L25 " (5), another line break (2) and "Inf" (3). They pin the blank that ends the
  // echoed command line.
  EXPECT_EQ(report.substr(0, 32), "\r\nCmdLine   : app.log /L25 \r\nInf");
  EXPECT_NE(report.find("Infile    : " + dir_.Path() + "/app.log\r\nOutfile   : \r\n"),
            std::string::npos);

  // Path and data are both filled in for either kind; Stdin decides which of them is used.
  for (StdinKind kind : {StdinKind::kFile, StdinKind::kPipe}) {
    ProcessRun run;
    run.Args = {"/L25"};
    run.Cwd = dir_.Path();
    run.Stdin = kind;
    run.StdinPath = dir_ / "app.log";
    run.StdinData = SampleLog();
    ProcessResult result = RunProcess(run);
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Out.substr(0, expected.size()), expected);
    EXPECT_NE(result.Out.find("\r\nInfile    : \r\nOutfile   : \r\n"), std::string::npos);
    // These are the sample's size in bytes and its line count. A changed examples/app.log needs
    // new figures here, and the line counts used in the other tests rest on the same 3000.
    EXPECT_NE(result.Out.find("pre-cut   :     243191      3000\r\n"), std::string::npos);
  }
}

// A pipe cannot be sought back to its start, yet the output has to hold everything from the sixth
// line on, just as with a file that can be read again.
TEST_F(EndToEndTest, PipedInputIsReadAsOftenAsTheCutNeeds) {
  ProcessRun run;
  run.Args = {"/L5", "/INV", "/TOP"};
  run.Cwd = dir_.Path();
  run.Stdin = StdinKind::kPipe;
  run.StdinData = SampleLog();
  ProcessResult result = RunProcess(run);
  EXPECT_EQ(result.ExitCode, 0);
  std::string expected = Shell("tail -n +6 app.log");
  EXPECT_EQ(result.Out.substr(0, expected.size()), expected);
}

// On Linux /dev/full can be opened, but a write to it fails for lack of space. The run therefore
// gets past opening its output and ends with the write code 3, not with the open code 2.
TEST_F(EndToEndTest, FullDiskOnTheOutputIsAbortCode3) {
  ProcessResult result = Velna({"app.log", "/dev/full", "/L2000"});
  EXPECT_EQ(result.ExitCode, 3);
  EXPECT_EQ(result.Out, "VELNA aborted.\r\nCannot read  " + dir_.Path() +
                            "/app.log\r\nCannot write /dev/full\r\n");
}

// As with the output, opening /dev/full succeeds and writing fails. That separates this ending
// from code 5, which is for a report that cannot be opened. The message goes to standard output,
// since the report cannot take it.
TEST_F(EndToEndTest, ReportThatCannotBeWrittenIsRunTimeError101) {
  ProcessResult result = Velna({"app.log", "out.log", "/L5", "/REP", "/dev/full"});
  EXPECT_EQ(result.ExitCode, 101);
  EXPECT_EQ(result.Out, "Runtime error 101 at 0205:0001.\r\n");
}

TEST_F(EndToEndTest, AbortLinesNameTheFullPaths) {
  ProcessResult missing = Velna({"nothere.log", "out.log", "/L5"});
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_EQ(missing.Out, "VELNA aborted.\r\nCannot open read " + dir_.Path() + "/nothere.log\r\n");
  // The input is tried before the output is created, so a missing input leaves no empty out.log
  // behind.
  EXPECT_FALSE(FileExists(dir_ / "out.log"));

  ProcessResult no_directory = Velna({"app.log", "no/such/out.log", "/L5"});
  EXPECT_EQ(no_directory.ExitCode, 2);
  EXPECT_EQ(no_directory.Out,
            "VELNA aborted.\r\nCannot open write " + dir_.Path() + "/no/such/out.log\r\n");

  ProcessResult no_report = Velna({"app.log", "out.log", "/L5", "/REP", "missing/r.txt"});
  EXPECT_EQ(no_report.ExitCode, 5);
  EXPECT_EQ(no_report.Out, "");
  // Without a usable report the abort lines move to standard error. They give the full path and
  // end in CR LF, while the "velna:" line gives the name as typed, the system's reason and a bare
  // LF.
  EXPECT_EQ(no_report.Err,
            "VELNA aborted.\r\nCannot open write " + dir_.Path() +
                "/missing/r.txt\r\nvelna: cannot open missing/r.txt for writing: No such file or "
                "directory\n");
  // None of the earlier runs in this test made out.log, so its absence shows that the report is
  // opened before the output is created.
  EXPECT_FALSE(FileExists(dir_ / "out.log"));

  // The system lets a directory be opened for reading, so a successful open alone does not make a
  // usable input; the run still has to end with code 1.
  ProcessResult directory_input = Velna({dir_.Path(), "out.log", "/L5"});
  EXPECT_EQ(directory_input.ExitCode, 1);
}

// From cron with /REP the abort lines reach only the report: standard error says why.
TEST_F(EndToEndTest, MissingInputWithAReportSaysWhyOnStandardError) {
  ProcessResult result = Velna({"nosuch.log", "o", "/L5", "/REP", "cut.rep"});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Out, "");
  EXPECT_EQ(result.Err, "velna: cannot open nosuch.log for reading: No such file or directory\n");
  EXPECT_EQ(ReadFile(dir_ / "cut.rep"),
            "VELNA aborted.\r\nCannot open read " + dir_.Path() + "/nosuch.log\r\n");
  EXPECT_FALSE(FileExists(dir_ / "o"));
}

// A closed standard error takes the line nowhere and changes nothing else: the same exit code,
// the same standard output and report as with it open.
TEST_F(EndToEndTest, ClosedStandardErrorChangesNothing) {
  const std::string velna = std::string("'") + VELNA_BINARY + "'";
  // The commands end in a missing input, a failed output write, a failed report write, an output
  // that is the input, a report that cannot be opened, and a success.
  for (const std::string& command : {
           std::string("nosuch.log o /L5 /REP cut.rep"),
           std::string("app.log /dev/full /L10"),
           std::string("app.log o /L10 /REP /dev/full"),
           std::string("app.log app.log /L10"),
           std::string("app.log o /L10 /REP no/such/r.rep"),
           std::string("app.log o /L10"),
       }) {
    SCOPED_TRACE(command);
    auto run = [&](const std::string& redirection) {
      // The exit code is printed first, then standard output, then the report if there is one.
      // Removing o and cut.rep beforehand keeps one run's files out of the next run's result.
      // Standard error is not part of the result, so the open and the closed run can be compared
      // directly.
      std::string out =
          Shell("rm -f o cut.rep; " + velna + " " + command + " " + redirection +
                " >out.txt; echo $?; cat out.txt; cat cut.rep 2>/dev/null; rm out.txt");
      EXPECT_EQ(ReadFile(dir_ / "app.log"), SampleLog());
      return out;
    };
    const std::string open = run("2>err.txt");
    // With descriptor 2 closed, the next file that is opened gets that number, so a message sent
    // to standard error could land inside one of the run's own files. Equal results show that it
    // does not.
    const std::string closed = run("2>&-");
    EXPECT_EQ(closed, open);
    // Still the text of the open run: the closed run neither writes nor removes err.txt.
    std::string err = ReadFile(dir_ / "err.txt");
    // The result starts with the exit code on its own line, so a success starts with "0\n" and a
    // failure with something like "101\n". rfind with position 0 tests just that prefix.
    bool failed = open.rfind("0\n", 0) != 0;
    EXPECT_EQ(err.find("velna: cannot ") != std::string::npos, failed) << err;
  }
}

TEST_F(EndToEndTest, OutputThatIsTheInputIsRefusedBeforeAnythingIsWritten) {
  // The links give the input further names that no comparison of path text would recognise. The
  // directory sub has to exist for "./sub/../app.log" to resolve.
  ASSERT_EQ(link((dir_ / "app.log").c_str(), (dir_ / "hard.log").c_str()), 0);
  ASSERT_EQ(symlink("app.log", (dir_ / "soft.log").c_str()), 0);
  ASSERT_EQ(mkdir((dir_ / "sub").c_str(), 0755), 0);
  for (const char* output : {"app.log", "./sub/../app.log", "hard.log", "soft.log"}) {
    for (std::vector<std::string> options : {std::vector<std::string>{"/L10"},
                                             {"/L10", "/TOP"},
                                             {"/S100", "/BIN"},
                                             {"/S100", "/BIN", "/INV"}}) {
      std::vector<std::string> args = {"app.log", output};
      args.insert(args.end(), options.begin(), options.end());
      ProcessResult result = Velna(args);
      EXPECT_EQ(result.ExitCode, 2) << output;
      // 34 characters cover "VELNA aborted." with its line break (16) and "Cannot open write "
      // (18). The path after them varies with the output name and is left out.
      EXPECT_EQ(result.Out.substr(0, 34), "VELNA aborted.\r\nCannot open write ") << output;
      EXPECT_EQ(ReadFile(dir_ / "app.log"), SampleLog()) << output;
    }
  }
  // A run that needs no cut touches nothing and says so.
  ProcessResult not_cut = Velna({"app.log", "app.log", "/L5000"});
  // 5000 is more than the sample's 3000 lines, so there is nothing to cut, and naming the input as
  // the output is then no error.
  EXPECT_EQ(not_cut.ExitCode, 0);
  EXPECT_EQ(not_cut.Out, dir_.Path() + "/app.log not cutted\r\n");
}

TEST_F(EndToEndTest, ReportThatIsTheInputOrTheOutputIsRefused) {
  // The old content makes damage visible: a refusal that came only after the file had been opened
  // and emptied would fail the comparisons below.
  WriteFile(dir_ / "out.log", "old output\r\n");
  ProcessRun onto_input;
  onto_input.Args = {"app.log", "/L10"};
  onto_input.Cwd = dir_.Path();
  onto_input.Stdout = StdoutKind::kFileAppend;  // velna app.log /L10 >> app.log
  onto_input.StdoutPath = dir_ / "app.log";
  ProcessResult appended = RunProcess(onto_input);
  // Standard output would carry both the cut and the report here, and the report's code 5 wins
  // over the output's 2. The path in the abort line is empty because standard output has no name.
  EXPECT_EQ(appended.ExitCode, 5);
  EXPECT_EQ(appended.Err,
            "VELNA aborted.\r\nCannot open write \r\nvelna: cannot open standard output for "
            "writing: it is the input file\n");

  ProcessResult report_input = Velna({"app.log", "out.log", "/L10", "/REP", "app.log"});
  EXPECT_EQ(report_input.ExitCode, 5);
  ProcessResult report_output = Velna({"app.log", "out.log", "/L10", "/REP", "out.log"});
  EXPECT_EQ(report_output.ExitCode, 5);
  EXPECT_EQ(ReadFile(dir_ / "out.log"), "old output\r\n");

  ProcessRun onto_output;  // the report stream is also where standard output points
  onto_output.Args = {"app.log", "out.log", "/L10"};
  onto_output.Cwd = dir_.Path();
  // Appending matters: with kFileTruncate the runner itself would empty out.log before the program
  // started, and the check for the old content could not hold.
  onto_output.Stdout = StdoutKind::kFileAppend;
  onto_output.StdoutPath = dir_ / "out.log";
  EXPECT_EQ(RunProcess(onto_output).ExitCode, 5);
  EXPECT_EQ(ReadFile(dir_ / "out.log"), "old output\r\n");
}

// The mirror image of the case before: here the cut goes to standard output and the report has the
// name. The report is already open when the clash is found, so the output is the one refused, with
// code 2, and the abort lines go into the report.
TEST_F(EndToEndTest, StandardOutputOntoTheReportFileIsRefusedAsOutput) {
  ProcessRun run;
  run.Args = {"app.log", "/L10", "/REP", "rep.txt"};
  run.Cwd = dir_.Path();
  run.Stdout = StdoutKind::kFileTruncate;
  run.StdoutPath = dir_ / "rep.txt";
  ProcessResult result = RunProcess(run);
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_EQ(ReadFile(dir_ / "rep.txt"), "VELNA aborted.\r\nCannot open write \r\n");
}

TEST_F(EndToEndTest, AppendedReportsFollowEachOtherAfterAnEndMark) {
  // Two end-of-file marks, so that removing just the last one would not be enough. Text added
  // behind a mark that stays would fail the search for 1Ah at the end.
  WriteFile(dir_ / "rep.txt", "earlier\r\n\x1a\x1a");
  // 9999 is more than the sample's 3000 lines, so the middle run adds only its "not cutted" line,
  // between two full reports.
  for (const char* count : {"/L3", "/L9999", "/L4"}) {
    ProcessResult result = Velna({"app.log", "out.log", count, "/REP", "rep.txt", "/APP"});
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Out, "");
  }
  std::string report = ReadFile(dir_ / "rep.txt");
  std::string in = dir_.Path() + "/app.log";
  std::string first_cut = "\r\nCmdLine   : app.log  out.log /L3 /REP rep.txt /APP \r\n";
  // 9 is the length of "earlier" with its line break: the first report has to start exactly where
  // the marks stood.
  EXPECT_EQ(report.substr(0, 9 + first_cut.size()), "earlier\r\n" + first_cut);
  // The search text spans both joints, from the end of the first report through the middle run's
  // line to the start of the third, so it fails if the order is wrong or a stray byte lies between
  // them.
  EXPECT_NE(report.find("from bottom\r\n" + in +
                        " not cutted\r\n\r\nCmdLine   : app.log  out.log "
                        "/L4 /REP rep.txt /APP \r\n"),
            std::string::npos);
  EXPECT_EQ(report.find('\x1a'), std::string::npos);
}

// A report path with "/L" and "/S" in it, typed before the count: the path names the report.
TEST_F(EndToEndTest, ReportPathWithOptionTextIsTheWholeReportName) {
  ASSERT_EQ(mkdir((dir_ / "Logs").c_str(), 0755), 0);
  ProcessResult result = Velna({"app.log", "out.log", "/REP", "Logs/Sizes.rep", "/L5"});
  EXPECT_EQ(result.ExitCode, 0) << result.Out << result.Err;
  EXPECT_EQ(result.Out, "");
  EXPECT_EQ(ReadFile(dir_ / "out.log"), Shell("tail -n 5 app.log"));
  const std::string report = ReadFile(dir_ / "Logs/Sizes.rep");
  // The echo is put together anew and does not repeat what was typed: /L5 was given after /REP but
  // is shown before it.
  EXPECT_EQ(report.rfind("\r\nCmdLine   : app.log  out.log /L5 /REP Logs/Sizes.rep \r\n", 0), 0u)
      << report;
  EXPECT_NE(report.find("\r\nextracted : "), std::string::npos) << report;
}

// "O.TXT/" names a directory: the system refuses to create it, and no file O.TXT appears.
TEST_F(EndToEndTest, NameEndingInSlashIsNeverAFile) {
  ASSERT_EQ(mkdir((dir_ / "sub").c_str(), 0755), 0);
  ProcessResult output = Velna({"app.log", "O.TXT/", "/S2", "/BIN", "/TOP"});
  EXPECT_EQ(output.ExitCode, 2) << output.Out << output.Err;
  EXPECT_EQ(output.Out, "VELNA aborted.\r\nCannot open write " + dir_.Path() + "/O.TXT/\r\n");
  EXPECT_FALSE(FileExists(dir_ / "O.TXT"));

  // This directory exists, unlike O.TXT/, and is still refused as an input; the message keeps the
  // slash as typed.
  ProcessResult input = Velna({"sub/", "out", "/L2"});
  EXPECT_EQ(input.ExitCode, 1) << input.Out << input.Err;
  EXPECT_EQ(input.Out, "VELNA aborted.\r\nCannot open read " + dir_.Path() + "/sub/\r\n");
  EXPECT_FALSE(FileExists(dir_ / "out"));
}

TEST_F(EndToEndTest, NamesKeepTheirCaseBlanksAndSlashes) {
  WriteFile(dir_ / "My Log.TXT", "a\r\nb\r\nc\r\n");
  // Option letters may be typed in either case and are echoed in capitals and in the report's own
  // order, "/TOP /L1", while the names come back as given.
  ProcessResult result = Velna({"My Log.TXT", dir_ / "Out File.txt", "/l1", "/Top"});
  EXPECT_EQ(result.ExitCode, 0) << result.Out;
  EXPECT_EQ(ReadFile(dir_ / "Out File.txt"), "a\r\n");
  EXPECT_NE(result.Out.find("CmdLine   : My Log.TXT  " + dir_.Path() + "/Out File.txt /TOP /L1 "),
            std::string::npos)
      << result.Out;
  EXPECT_EQ(ReadFile(dir_ / "My Log.TXT"), "a\r\nb\r\nc\r\n");
}

// The last `count` lines of `text`, whose last line is ended.
std::string LastLines(const std::string& text, int count) {
  // Starts on the final line break and steps back one line break per line. For "a\nb\nc\n" and 2,
  // start goes 5, 3, 1 and the result is "b\nc\n". When count equals the number of lines, the last
  // search gives npos, and npos + 1 wraps to 0, the whole text. The text must not be empty, and
  // count must not exceed its lines.
  std::size_t start = text.size() - 1;
  for (int i = 0; i < count; ++i) start = text.rfind('\n', start - 1);
  return text.substr(start + 1);
}

// A new output gets the input's read and write bits less the umask, as cp gives a copy its
// source's: a cut of a log that only some may read is no more readable than the log. A pipe has
// no bits to pass on (0666 less the umask); an existing output keeps its own mode; a new report
// gets 0666 less the umask, whatever the input's.
TEST_F(EndToEndTest, NewOutputTakesTheInputsReadAndWriteBitsLessTheUmask) {
  struct Row {
    const char* What;
    mode_t InputMode;
    const char* Umask;
    StdinKind Stdin;    // kNull: the input is app.log; else app.log is named /dev/stdin
    int OldOutput;      // the mode of an output there before the run; -1: none
    int OldReport;      // likewise for the report
    mode_t OutputMode;  // afterwards
    mode_t ReportMode;
  };
  // The expected modes are worked out by hand. An input of 0755 under umask 022 loses its execute
  // bits to become 0644, and the umask takes nothing more. An input of 0640 under 077 becomes
  // 0600, and a report there is 0666 less 077, also 0600.
  const Row rows[] = {
      {"protected log", 0640, "022", StdinKind::kNull, -1, -1, 0640, 0644},
      {"protected log, strict umask", 0640, "077", StdinKind::kNull, -1, -1, 0600, 0600},
      {"no execute bits", 0755, "022", StdinKind::kNull, -1, -1, 0644, 0644},
      {"umask 000", 0606, "000", StdinKind::kNull, -1, -1, 0606, 0666},
      {"existing output and report", 0640, "022", StdinKind::kNull, 0604, 0660, 0604, 0660},
      {"/dev/stdin onto the log", 0640, "022", StdinKind::kFile, -1, -1, 0640, 0644},
      {"/dev/stdin from a pipe", 0640, "022", StdinKind::kPipe, -1, -1, 0644, 0644},
      {"/dev/stdin from a pipe, strict umask", 0640, "077", StdinKind::kPipe, -1, -1, 0600, 0600},
  };
  const std::string out = dir_ / "out.log";
  const std::string rep = dir_ / "rep.log";
  const std::string log = dir_ / "app.log";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    // An output or report left by the row before would keep its own mode and hide what a new file
    // gets.
    std::remove(out.c_str());
    std::remove(rep.c_str());
    ASSERT_EQ(chmod(log.c_str(), row.InputMode), 0);
    // The mode is set by chmod after writing, because the mode a file is created with depends on
    // the test's own umask.
    for (auto [path, mode] : {std::pair{out, row.OldOutput}, std::pair{rep, row.OldReport}}) {
      if (mode < 0) continue;
      WriteFile(path, "older text\r\n");
      ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(mode)), 0);
    }
    ProcessRun run;
    run.Cwd = dir_.Path();
    run.Program = "/bin/sh";
    // The shell sets the umask for the child alone, leaving the test's own as it is. The first
    // argument after the script becomes $0, the program to run, and the rest become "$@". exec
    // puts the program in the shell's place, so the exit code and standard input are the program's
    // own.
    run.Args = {"-c",         std::string("umask ") + row.Umask + " && exec \"$0\" \"$@\"",
                VELNA_BINARY, row.Stdin == StdinKind::kNull ? "app.log" : "/dev/stdin",
                "out.log",    "/L10",
                "/REP",       "rep.log"};
    run.Stdin = row.Stdin;
    run.StdinPath = log;
    run.StdinData = SampleLog();
    ProcessResult result = RunProcess(run);
    EXPECT_EQ(result.ExitCode, 0) << result.Out << result.Err;
    EXPECT_EQ(ReadFile(out), LastLines(SampleLog(), 10)) << "not the cut alone";
    struct stat info;
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    // 07777 drops the file type from st_mode and keeps the permission bits along with set-user-ID,
    // set-group-ID and sticky.
    EXPECT_EQ(info.st_mode & 07777, row.OutputMode) << "output";
    ASSERT_EQ(stat(rep.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, row.ReportMode) << "report";
    ASSERT_EQ(stat(log.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, row.InputMode) << "the input's mode changed";
    EXPECT_EQ(ReadFile(log), SampleLog());
  }
  ASSERT_EQ(chmod(log.c_str(), 0644), 0);
}

TEST_F(EndToEndTest, PermissionsAreHonouredForAnOrdinaryUser) {
  WriteFile(dir_ / "secret.log", "x\r\n");
  ASSERT_EQ(chmod((dir_ / "secret.log").c_str(), 0), 0);
  // Mode 0555 lets users list and enter the directory but not create a file in it, which is what
  // the report and output cases below run into.
  ASSERT_EQ(mkdir((dir_ / "locked").c_str(), 0555), 0);
  // The program may run as another user, who has to be able to enter this directory and create
  // out.log in it.
  ASSERT_EQ(chmod(dir_.Path().c_str(), 0777), 0);
  ProcessRun run;
  run.Cwd = dir_.Path();
  if (geteuid() == 0) {
    run.Uid = 65534;  // nobody: root would read anything
    run.Gid = 65534;
    // A directory further up may be closed to that user. The runs would then fail for a reason
    // that has nothing to do with the files under test, so the test is skipped with that reason.
    if (auto why = WhyUserCannotReach(dir_.Path(), run.Uid, run.Gid)) GTEST_SKIP() << *why;
    // The build directory may be out of that user's reach, so the program runs from a copy in the
    // test directory, made executable by the chmod below.
    run.Program = dir_ / "velna";
    WriteFile(run.Program, ReadFile(VELNA_BINARY));
    ASSERT_EQ(chmod(run.Program.c_str(), 0755), 0);
  }
  run.Args = {"secret.log", "out.log", "/L1"};
  ProcessResult unreadable = RunProcess(run);
  EXPECT_EQ(unreadable.ExitCode, 1);
  EXPECT_EQ(unreadable.Out,
            "VELNA aborted.\r\nCannot open read " + dir_.Path() + "/secret.log\r\n");

  // Only the arguments change from here on; the user, the group and the program copy set above
  // stay in run.
  run.Args = {"app.log", "out.log", "/L1", "/REP", "locked/r.txt"};
  EXPECT_EQ(RunProcess(run).ExitCode, 5);
  run.Args = {"app.log", "locked/out.log", "/L1"};
  EXPECT_EQ(RunProcess(run).ExitCode, 2);
  EXPECT_FALSE(FileExists(dir_ / "locked/out.log"));
  EXPECT_EQ(ReadFile(dir_ / "app.log"), SampleLog());
}

}  // namespace
}  // namespace velna::testing
