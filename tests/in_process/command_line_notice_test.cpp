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

// As the reports must be equal, their CmdLine echo must leave the ignored words out too: "/TPO" is
// named on standard error and nowhere else.
TEST(CommandLineNotice, IgnoredWordsAreNamedAndTheRunIsUnchanged) {
  // Only the part of a word that no search took is named: "/BINX" gives up "/BIN" and leaves "X".
  // Control characters come out as escapes, ESC as \033 and a line feed as \n, so a typed word can
  // neither steer the terminal nor break the notice into two lines.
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
  };
  for (const CutRow& row : rows) {
    SCOPED_TRACE(row.What);
    const NoticeRun with = RunOnce(row.Args, row.InputOnPipe);
    const NoticeRun without = RunOnce(row.WithoutTheWords, row.InputOnPipe);
    EXPECT_EQ(with.Result.ExitCode, without.Result.ExitCode);
    EXPECT_EQ(with.Result.Out, without.Result.Out) << "standard output, the report included";
    EXPECT_EQ(with.Output, without.Output);
    EXPECT_EQ(with.Report, without.Report);
    // The comparison is of the whole text, so the notice must come first and the run's own lines,
    // such as the abort's failure line, must follow unchanged.
    EXPECT_EQ(with.Result.Err, row.Notice + without.Result.Err);
    // This has to be an ASSERT: front() on an empty vector is undefined, so the test must stop
    // here if nothing was written.
    ASSERT_FALSE(with.OperationsBeforeErrorWrites.empty());
    EXPECT_EQ(with.OperationsBeforeErrorWrites.front(), 0) << "said before anything was opened";
    // Without this, the zero above would also hold for a run that never opened a file at all.
    EXPECT_GT(with.Operations, 0);
  }
}

// "/L10x" and the count beyond 32 bits get no "ignored" line, because the search for /L took the
// word even though its count failed. A help that was asked for, or a line with no words or only
// empty ones, gets no notice, not even for a typo beside "/?".
TEST(CommandLineNotice, NoticesBeforeAHelpInPlaceOfACut) {
  const struct {
    const char* What;
    std::vector<std::string> Args;
    std::string Err;
  } rows[] = {
      {"another program's count",
       {"app.log", "o", "-n", "100"},
       "velna: ignored: -n 100\n" + kNoCut},
      {"a long option", {"app.log", "o", "--lines=100"}, "velna: ignored: --lines=100\n" + kNoCut},
      {"a count with a trailing letter", {"app.log", "o", "/L10x"}, kNoCut},
      {"a count beyond 32 bits", {"app.log", "o", "/L99999999999"}, kNoCut},
      {"a negative count", {"app.log", "o", "/S-1", "/BIN"}, kNoCut},
      {"names only", {"app.log", "o"}, kNoCut},
      {"no words at all", {}, ""},
      {"only empty words", {"", ""}, ""},
      {"the help asked for", {"/?"}, ""},
      {"the help asked for among typos", {"app.log", "/TPO", "/?"}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.What);
    const NoticeRun run = RunOnce(row.Args, false);
    EXPECT_EQ(run.Result.ExitCode, 0);
    EXPECT_EQ(run.Result.Out, "");
    EXPECT_EQ(run.Result.Err, row.Err);
    // The notices must not replace the help: all 25 rows of the screen are still there.
    EXPECT_EQ(run.ScreenRows, 25u) << "the help is shown all the same";
    EXPECT_EQ(run.Operations, 0) << "nothing opened";
    // The optional is tested for being empty, so an output file created with no bytes in it would
    // fail here too.
    EXPECT_FALSE(run.Output);
  }
}

}  // namespace
}  // namespace velna::testing
