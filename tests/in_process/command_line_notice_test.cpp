// The lines on standard error about a command line that does not say what was likely meant:
// "velna: ignored: ..." for words no search took, "velna: no cut: ..." for a help shown in place
// of a cut. Each run with such words is compared with the same run without them: the exit code,
// standard output, the output file and the report are the same, and only standard error differs,
// by lines that were written before the run's first file operation.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/simulated/simulated_platform.h"
#include "tests/shared/in_process_run.h"

namespace velna::testing {
namespace {

constexpr std::uint16_t kEnterKey = 0x1C0D;
// Rows that also have ignored words expect this line after the "ignored" line, so the order of the
// two is checked as well.
const std::string kNoCut = "velna: no cut: no /L or /S count was accepted\n";

// The line with its hint at the option likely meant.
std::string NoCut(const std::string& meant) {
  return "velna: no cut: no /L or /S count was accepted (did you mean " + meant + "?)\n";
}

// Everything the tests compare is copied out of the platform, which is gone once RunOnce returns.
// An empty optional means the file was not created, which is different from a file created with no
// bytes in it.
struct NoticeRun {
  Outcome Result;
  std::optional<std::string> Output;
  std::optional<std::string> Report;
  // One entry for each write to standard error, in order: how many file operations the run had
  // done by then.
  std::vector<std::int64_t> OperationsBeforeErrorWrites;
  std::int64_t Operations = 0;
  std::size_t ScreenRows = 0;
};

// Each call builds its own platform, so two runs compared with each other share no files, keys or
// counts. The check that the input is unchanged sits here so that every row of both tests gets it.
NoticeRun RunOnce(const std::vector<std::string>& args, bool input_on_pipe) {
  SimulatedPlatform platform;
  platform.AddFile("/work/in.log", kFiveLines);
  if (input_on_pipe) platform.SetStandardInputPipe(ToBytes(kFiveLines));
  // Queued for every run, since a row may end in the help screen; a run that cuts simply leaves it
  // unread.
  platform.TestConsole().Keys.push_back(kEnterKey);
  NoticeRun run;
  run.Result = RunWith(platform, args);
  if (platform.HasFile("/work/out.log")) run.Output = platform.FileText("/work/out.log");
  if (platform.HasFile("/work/rep.log")) run.Report = platform.FileText("/work/rep.log");
  run.OperationsBeforeErrorWrites = platform.OperationsBeforeErrorWrites();
  run.Operations = platform.OperationCount();
  run.ScreenRows = platform.TestConsole().ScreenRows().size();
  EXPECT_EQ(platform.FileText("/work/in.log"), kFiveLines) << "the input changed";
  return run;
}

// WithoutTheWords has to keep the accepted words exactly as typed, "/l2" and not "/L2", because
// the echo in the report is part of the comparison.
struct CutRow {
  const char* What;
  std::vector<std::string> Args;
  std::vector<std::string> WithoutTheWords;
  bool InputOnPipe;
  std::string Notice;  // what standard error holds before the run's own lines
};

TEST(CommandLineNotice, IgnoredWordsAreNamedAndTheRunIsUnchanged) {
  const std::vector<CutRow> rows = {
      {"a typo beside a count",
       {"in.log", "out.log", "/TPO", "/L2"},
       {"in.log", "out.log", "/L2"},
       false,
       "velna: ignored: /TPO\n"},
      {"names after an option: standard input is read",
       {"/L2", "in.log", "out.log"},
       {"/L2"},
       true,
       "velna: ignored: in.log out.log\n"},
      {"a repetition, in the case typed, with a report file",
       {"in.log", "out.log", "/l2", "/REP", "rep.log", "/l3", "/Top", "/top"},
       {"in.log", "out.log", "/l2", "/REP", "rep.log", "/Top"},
       false,
       "velna: ignored: /l3 /top\n"},
      {"the rest of a longer word",
       {"in.log", "out.log", "/S12", "/BINX"},
       {"in.log", "out.log", "/S12", "/BIN"},
       false,
       "velna: ignored: X\n"},
      {"control characters shown escaped",
       {"in.log", "out.log", "/L2", "\x1b]0;owned\x07", "two\nlines"},
       {"in.log", "out.log", "/L2"},
       false,
       "velna: ignored: \\033]0;owned\\007 two\\nlines\n"},
      {"an input that is not cut",
       {"in.log", "out.log", "/L9", "-n"},
       {"in.log", "out.log", "/L9"},
       false,
       "velna: ignored: -n\n"},
      {"an abort: the failure line follows",
       {"nothere.log", "out.log", "/L2", "/TPO"},
       {"nothere.log", "out.log", "/L2"},
       false,
       "velna: ignored: /TPO\n"},
      // A count in another tool's form beside an accepted one: the hint ends the ignored line.
      {"beside an accepted count",
       {"in.log", "out.log", "/L2", "-n", "3"},
       {"in.log", "out.log", "/L2"},
       false,
       "velna: ignored: -n 3 (did you mean /L3?)\n"},
      {"a count without its slash beside one with it",
       {"in.log", "out.log", "/L2", "S9"},
       {"in.log", "out.log", "/L2"},
       false,
       "velna: ignored: S9 (did you mean /S9?)\n"},
      {"standard input, the names left over",
       {"/L2", "-n", "3"},
       {"/L2"},
       true,
       "velna: ignored: -n 3 (did you mean /L3?)\n"},
      {"no count form among the words",
       {"in.log", "out.log", "/L2", "-n", "x"},
       {"in.log", "out.log", "/L2"},
       false,
       "velna: ignored: -n x\n"},
  };
  for (const CutRow& row : rows) {
    SCOPED_TRACE(row.What);
    const NoticeRun with = RunOnce(row.Args, row.InputOnPipe);
    const NoticeRun without = RunOnce(row.WithoutTheWords, row.InputOnPipe);
    EXPECT_EQ(with.Result.ExitCode, without.Result.ExitCode);
    EXPECT_EQ(with.Result.Out, without.Result.Out) << "standard output, the report included";
    EXPECT_EQ(with.Output, without.Output);
    EXPECT_EQ(with.Report, without.Report);
    EXPECT_EQ(with.Result.Err, row.Notice + without.Result.Err);
    ASSERT_FALSE(with.OperationsBeforeErrorWrites.empty());
    EXPECT_EQ(with.OperationsBeforeErrorWrites.front(), 0) << "said before anything was opened";
    EXPECT_GT(with.Operations, 0);
  }
}

TEST(CommandLineNotice, NoticesBeforeAHelpInPlaceOfACut) {
  const struct {
    const char* What;
    std::vector<std::string> Args;
    std::string Err;
  } rows[] = {
      {"another program's count",
       {"app.log", "o", "-n", "100"},
       "velna: ignored: -n 100\n" + NoCut("/L100")},
      {"a long option",
       {"app.log", "o", "--lines=100"},
       "velna: ignored: --lines=100\n" + NoCut("/L100")},
      {"a count with a trailing letter", {"app.log", "o", "/L10x"}, kNoCut},
      {"a count beyond 32 bits", {"app.log", "o", "/L99999999999"}, kNoCut},
      {"a negative count", {"app.log", "o", "/S-1", "/BIN"}, kNoCut},
      {"names only", {"app.log", "o"}, kNoCut},
      {"no words at all", {}, ""},
      {"only empty words", {"", ""}, ""},
      {"the help asked for", {"/?"}, ""},
      {"the help asked for among typos", {"app.log", "/TPO", "/?"}, ""},
      // Counts in the forms of head, tail and the like, left over or taken for names: the line
      // names the option meant.
      {"-n and its count as one word",
       {"in.log", "o", "-n100"},
       "velna: ignored: -n100\n" + NoCut("/L100")},
      {"--lines and its count apart",
       {"in.log", "o", "--lines", "7"},
       "velna: ignored: --lines 7\n" + NoCut("/L7")},
      {"the old -N", {"in.log", "o", "-100"}, "velna: ignored: -100\n" + NoCut("/L100")},
      {"-c: exact bytes",
       {"in.log", "o", "-c", "64"},
       "velna: ignored: -c 64\n" + NoCut("/S64 /BIN")},
      {"--bytes=",
       {"in.log", "o", "--bytes=64"},
       "velna: ignored: --bytes=64\n" + NoCut("/S64 /BIN")},
      {"a line count without its slash, taken for the output name",
       {"in.log", "L100"},
       NoCut("/L100")},
      {"a size count without its slash, in lower case",
       {"in.log", "o", "s4000"},
       "velna: ignored: s4000\n" + NoCut("/S4000")},
      {"taken for both names", {"-n", "100"}, NoCut("/L100")},
      {"taken for the names, the file left over",
       {"-n", "100", "in.log"},
       "velna: ignored: in.log\n" + NoCut("/L100")},
      {"leading zeros", {"in.log", "o", "-n", "007"}, "velna: ignored: -n 007\n" + NoCut("/L7")},
      {"the first of two",
       {"in.log", "o", "-c5", "-n", "9"},
       "velna: ignored: -c5 -n 9\n" + NoCut("/S5 /BIN")},
      // Counts that mean what no option here means, or that no option holds: no hint.
      {"tail's +N", {"in.log", "o", "-n", "+5"}, "velna: ignored: -n +5\n" + kNoCut},
      {"a count of 0", {"in.log", "o", "-n", "0"}, "velna: ignored: -n 0\n" + kNoCut},
      {"beyond the largest count",
       {"in.log", "o", "-n", "2147483648"},
       "velna: ignored: -n 2147483648\n" + kNoCut},
      {"the largest count",
       {"in.log", "o", "-n", "2147483647"},
       "velna: ignored: -n 2147483647\n" + NoCut("/L2147483647")},
      {"a suffix", {"in.log", "o", "-n", "10k"}, "velna: ignored: -n 10k\n" + kNoCut},
      {"-n at the end", {"in.log", "o", "-n"}, "velna: ignored: -n\n" + kNoCut},
      {"another long option",
       {"in.log", "o", "--linesx=5"},
       "velna: ignored: --linesx=5\n" + kNoCut},
      {"a name that only begins like a count", {"in.log", "L100.log"}, kNoCut},
      // The value of a count option is the option's, refused or not.
      {"a refused /S value", {"in.log", "o", "/S", "-1"}, kNoCut},
      {"a refused /L value", {"in.log", "o", "/L", "-100"}, kNoCut},
      {"the report name", {"in.log", "o", "/REP", "L100"}, kNoCut},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.What);
    const NoticeRun run = RunOnce(row.Args, false);
    EXPECT_EQ(run.Result.ExitCode, 0);
    EXPECT_EQ(run.Result.Out, "");
    EXPECT_EQ(run.Result.Err, row.Err);
    EXPECT_EQ(run.ScreenRows, 25u) << "the help is shown all the same";
    EXPECT_EQ(run.Operations, 0) << "nothing opened";
    EXPECT_FALSE(run.Output);
  }
}

// "--help", "-h" and "--version" alone: the answer on standard output, no console, no wait (no
// key is typed: a wait would end the test with SimulatedKeyboardEmpty), no file opened. Anywhere
// else they are words like any other, and the command line means what it meant.
TEST(CommandLineNotice, ALoneHostRequestIsAnsweredOnStandardOutputAtOnce) {
  const struct {
    const char* What;
    std::vector<std::string> Args;
    bool Help;  // else the version
  } rows[] = {
      {"--help", {"--help"}, true},
      {"-h", {"-h"}, true},
      {"--help among empty words", {"", "--help", ""}, true},
      {"--version", {"--version"}, false},
  };
  for (const auto& row : rows) {
    for (bool console_present : {true, false}) {
      SCOPED_TRACE(std::string(row.What) + (console_present ? " on a console" : " without one"));
      SimulatedPlatform platform;
      platform.AddFile("/work/in.log", kFiveLines);
      SimulatedConsole& console = platform.TestConsole();
      console.Present = console_present;
      console.ShownCharset = HostCharset::kUtf8;
      const Outcome outcome = RunWith(platform, row.Args);
      EXPECT_EQ(outcome.ExitCode, 0);
      EXPECT_EQ(outcome.Err, "");
      EXPECT_TRUE(console.Writes().empty()) << "nothing on the console";
      EXPECT_EQ(console.KeyboardSessions(), 0);
      EXPECT_EQ(platform.OperationCount(), 0) << "nothing opened";
      EXPECT_EQ(platform.FileText("/work/in.log"), kFiveLines);
      if (row.Help) {
        const std::string rule(80, '-');
        EXPECT_EQ(outcome.Out.substr(0, 82), rule + "\r\n");
        EXPECT_EQ(outcome.Out.substr(82, 28), "VELNA.EXE  V1.13  29.01.1996");
        EXPECT_NE(outcome.Out.find("\r\nexample1 : VELNA F.TXT /S4000           save last "
                                   "\xE2\x89\x88"
                                   "4000 Byte\r\n"),
                  std::string::npos)
            << "in the host's character set";
        ASSERT_GE(outcome.Out.size(), rule.size() + 4);
        EXPECT_EQ(outcome.Out.substr(outcome.Out.size() - rule.size() - 4), "\r\n" + rule + "\r\n");
        EXPECT_EQ(outcome.Out.find("press [Enter]"), std::string::npos) << "nothing waits";
      } else {
        EXPECT_EQ(outcome.Out, "velna 1.13\n");
      }
    }
  }
}

TEST(CommandLineNotice, AHostRequestNotAloneIsAWordAsBefore) {
  const struct {
    const char* What;
    std::vector<std::string> Args;
    std::string Err;
  } rows[] = {
      {"beside a name: taken for the input name", {"--help", "in.log"}, kNoCut},
      {"another case", {"--HELP"}, kNoCut},
      {"a single dash", {"-help"}, kNoCut},
      {"--version beside a name", {"in.log", "--version"}, kNoCut},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.What);
    const NoticeRun run = RunOnce(row.Args, false);
    EXPECT_EQ(run.Result.ExitCode, 0);
    EXPECT_EQ(run.Result.Out, "");
    EXPECT_EQ(run.Result.Err, row.Err);
    EXPECT_EQ(run.ScreenRows, 25u) << "the help screen, with its wait for Enter";
  }
  // With a count the word is left over, and the cut is made as without it.
  const NoticeRun with = RunOnce({"in.log", "out.log", "/L2", "--help"}, false);
  const NoticeRun without = RunOnce({"in.log", "out.log", "/L2"}, false);
  EXPECT_EQ(with.Result.Err, "velna: ignored: --help\n" + without.Result.Err);
  EXPECT_EQ(with.Output, without.Output);
  EXPECT_TRUE(with.Output);
}

}  // namespace
}  // namespace velna::testing
