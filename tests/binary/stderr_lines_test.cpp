// The built program's lines on standard error that name what the user typed: the words a command
// line left over, said before any input is read, and names with control characters, shown
// escaped on standard error while the report keeps them byte for byte.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/shared/process_runner.h"

namespace velna::testing {
namespace {

constexpr auto kHangGuard = std::chrono::seconds(60);
const std::string kInput = "one\ntwo\nthree\nfour\nfive\n";

// The input is a FIFO that nobody writes to until the line has come: whatever the program does
// with its input, it cannot have read any of it before the line.
TEST(IgnoredWordsLine, ComesBeforeAnyInputIsRead) {
  TempDir dir;
  const std::string fifo = dir / "in.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  ProcessRun run;
  run.Cwd = dir.Path();
  run.Args = {"in.fifo", "out", "/TPO", "/L2"};
  run.Stdout = StdoutKind::kFileTruncate;
  run.StdoutPath = dir / "stdout";
  // Longer than the wait for the program to open its input, which a hang would run out.
  run.TimeoutSeconds = 2 * static_cast<int>(kHangGuard.count());
  std::optional<std::string> before_input;  // standard error when the input was first written
  bool opened = false;
  run.OnStandardError = [&](const std::string& err) {
    if (before_input || err.find('\n') == std::string::npos) return;
    before_input = err;
    int writer = OpenFifoWritingEnd(fifo);
    opened = writer >= 0;
    if (!opened) return;
    EXPECT_EQ(::write(writer, kInput.data(), kInput.size()), static_cast<ssize_t>(kInput.size()));
    ::close(writer);
  };
  ProcessResult result = RunProcess(run);
  ASSERT_TRUE(before_input.has_value()) << "no line came: " << result.Err;
  EXPECT_EQ(*before_input, "velna: ignored: /TPO\n");
  EXPECT_TRUE(opened) << "the program never opened its input";
  EXPECT_FALSE(result.TimedOut);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Err, "velna: ignored: /TPO\n") << "one line only";
  EXPECT_EQ(ReadFile(dir / "out"), "four\nfive\n");
  const std::string report = ReadFile(dir / "stdout");
  EXPECT_NE(report.find("CmdLine   : in.fifo  out /L2 \r\n"), std::string::npos) << report;
}

TEST(IgnoredWordsLine, StandardInputReadAfterAnOptionIsSaidAndStillCut) {
  TempDir dir;
  WriteFile(dir / "app.log", kInput);
  ProcessRun run;
  run.Cwd = dir.Path();
  run.Args = {"/L2", "app.log", "o"};
  run.Stdin = StdinKind::kPipe;
  run.StdinData = "a\nb\nc\n";
  ProcessResult result = RunProcess(run);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Err, "velna: ignored: app.log o\n");
  EXPECT_EQ(result.Out.substr(0, 4), "b\nc\n") << "standard input, cut as asked";
  EXPECT_FALSE(FileExists(dir / "o"));
  EXPECT_EQ(ReadFile(dir / "app.log"), kInput);
}

TEST(NamesOnStandardError, ControlCharactersAreEscapedAndTheReportKeepsThemRaw) {
  TempDir dir;
  struct Case {
    const char* What;
    std::string Name;
    std::string Shown;
  };
  const Case cases[] = {
      {"a newline", "no\nsuch.log", "no\\nsuch.log"},
      {"a terminal's title sequence", "\x1b]0;owned\x07.log", "\\033]0;owned\\007.log"},
      {"a backslash and UTF-8", "caf\xC3\xA9\\x.log", "caf\xC3\xA9\\\\x.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ProcessRun run;
    run.Cwd = dir.Path();
    run.Args = {c.Name, "out", "/L2", "/REP", "rep.txt"};
    ProcessResult result = RunProcess(run);
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Err,
              "velna: cannot open " + c.Shown + " for reading: No such file or directory\n");
    EXPECT_EQ(ReadFile(dir / "rep.txt"),
              "VELNA aborted.\r\nCannot open read " + (dir / c.Name) + "\r\n")
        << "the report is data: the name as it is";
    EXPECT_FALSE(FileExists(dir / "out"));
  }
}

}  // namespace
}  // namespace velna::testing
