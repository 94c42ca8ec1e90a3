// The built program's lines on standard error that name what the user typed: the words a command
// line left over, said before any input is read, and names with control characters, shown
// escaped on standard error while the report keeps them byte for byte.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tests/shared/process_runner.h"

namespace velna::testing {
namespace {

constexpr auto kHangGuard = std::chrono::seconds(60);
const std::string kInput = "one\ntwo\nthree\nfour\nfive\n";

// Reads from `fd` until `text` holds a line end, the writer is gone or the hang guard runs out.
std::string ReadLine(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  std::string text;
  while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd waiting = {fd, POLLIN, 0};
    if (::poll(&waiting, 1, 100) != 1) continue;
    char buffer[256];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

std::string ReadRest(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// The input is a FIFO that nobody writes to until the line has come: whatever the program does
// with its input, it cannot have read any of it before the line.
TEST(IgnoredWordsLine, ComesBeforeAnyInputIsRead) {
  TempDir dir;
  const std::string fifo = dir / "in.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  int err_pipe[2];
  ASSERT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
  const std::string out_path = dir / "stdout";
  const std::string cwd = dir.Path();
  const std::vector<std::string> args = {VELNA_BINARY, "in.fifo", "out", "/TPO", "/L2"};
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int null_input = ::open("/dev/null", O_RDONLY);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null_input < 0 || out < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::dup2(null_input, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(err_pipe[1]);

  EXPECT_EQ(ReadLine(err_pipe[0]), "velna: ignored: /TPO\n");
  int writer = OpenFifoWritingEnd(fifo);
  EXPECT_GE(writer, 0) << "the program never opened its input";
  if (writer >= 0) {
    EXPECT_EQ(::write(writer, kInput.data(), kInput.size()), static_cast<ssize_t>(kInput.size()));
    ::close(writer);
  } else {
    ::kill(child, SIGKILL);
  }
  const std::string rest = ReadRest(err_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(rest, "") << "one line only";
  EXPECT_EQ(ReadFile(dir / "out"), "four\nfive\n");
  const std::string report = ReadFile(out_path);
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
      {"a C1 CSI as UTF-8", "\xC2\x9BJ.log", "\\302\\233J.log"},
      {"a C1 CSI as a byte of its own", "\x9BK.log", "\\233K.log"},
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
