// The built program stopped from outside (SIGTERM from a service manager or kill, SIGHUP from a
// closed session) while it waits: on a FIFO or a terminal that gives nothing more, on a full pipe
// or a FIFO that nobody reads. It must say so on standard error, name the output, leave the output
// as it stands, and end by the signal itself, so that the parent sees the signal; the user's
// interrupt keeps its 255, and a stop that the parent ignores (nohup) changes nothing.
//
// Nothing here waits for a time: the signal goes once the program has taken what it was given
// (the FIFO or the terminal is empty again) or has written some of its output (the pipe has
// bytes). From then on it cannot end by itself, since its input never ends or its output is never
// read, so the signal ends it wherever it comes, in a blocked call or just before one.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/shared/process_runner.h"

namespace velna::testing {
namespace {

constexpr auto kHangGuard = std::chrono::seconds(60);

// Where the run is held when the signal comes.
enum class Held {
  kFifoInput,       // reading in.fifo, whose writer stays open
  kFifoOpening,     // opening in.fifo, which no writer ever opens
  kTerminalInput,   // reading standard input, a terminal nobody types on
  kFullPipeOutput,  // writing standard output, a pipe nobody reads
  kFifoOutput,      // writing out.fifo, which nobody reads
};

struct StopCase {
  const char* What;
  Held Where;
  int Signal;
  bool Ignored = false;  // the parent starts the program with the signal ignored
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.What;
}

struct Ended {
  bool Held = false;    // the program was held where the case wants it, and the signal went
  std::string Skipped;  // why the case cannot run here
  int Status = 0;
  std::string Err;
  std::string Out;     // standard output
  std::string Output;  // what reached the FIFO output
};

// A whole log of numbered lines, large enough that no pipe holds its cut.
std::string Log() {
  std::string log;
  for (int i = 0; i < 200000; ++i) log += "line " + std::to_string(i) + "\n";
  return log;
}

// Waits until nothing is left queued in the pipe, FIFO or terminal `fd` is an end of.
bool WaitUntilTaken(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  for (int queued = 1; std::chrono::steady_clock::now() < deadline;) {
    if (::ioctl(fd, FIONREAD, &queued) != 0) return false;
    if (queued == 0) return true;
    std::this_thread::yield();
  }
  return false;
}

// Waits until `child` has its own handler for `signal_number` (Linux's /proc/PID/status says so
// in SigCgt): a terminal takes typed bytes in its own time, so what it holds says nothing of the
// program, whose handler is what it needs to hear the signal.
bool WaitUntilCaught(pid_t child, int signal_number) {
  const std::string status_path = "/proc/" + std::to_string(child) + "/status";
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string status = ReadFile(status_path);
    const std::size_t at = status.find("SigCgt:");
    if (at == std::string::npos) return false;
    const unsigned long long caught = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    if ((caught >> (signal_number - 1)) & 1) return true;
    std::this_thread::yield();
  }
  return false;
}

// Waits until `child` has its handler for `signal_number` and sleeps: before the input is opened
// nothing else it does can make it sleep, so it is then waiting for the FIFO's writer.
bool WaitUntilAsleepInTheOpening(pid_t child, int signal_number) {
  if (!WaitUntilCaught(child, signal_number)) return false;
  const std::string stat_path = "/proc/" + std::to_string(child) + "/stat";
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string stat = ReadFile(stat_path);
    const std::size_t name_end = stat.rfind(") ");
    if (name_end == std::string::npos) return false;
    if (stat[name_end + 2] == 'S') return true;
    std::this_thread::yield();
  }
  return false;
}

bool WaitUntilReadable(int fd) {
  pollfd waiting = {fd, POLLIN, 0};
  return ::poll(&waiting, 1, static_cast<int>(kHangGuard.count() * 1000)) == 1;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[65536];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

bool WriteAll(int fd, const std::string& bytes) {
  return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// Starts the program in `cwd` with these standard descriptors, every ending signal at its default
// action but `ignored` (0: none), and no signal blocked.
pid_t Start(const std::string& cwd, const std::vector<std::string>& words, int in, int out, int err,
            int ignored) {
  std::vector<std::string> args = {VELNA_BINARY};
  args.insert(args.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = ::fork();
  if (child != 0) return child;
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE}) {
    ::signal(signal_number, signal_number == ignored ? SIG_IGN : SIG_DFL);
  }
  if (::chdir(cwd.c_str()) != 0) ::_exit(126);
  ::dup2(in, STDIN_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(err, STDERR_FILENO);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// The wait status of `child`, killed (SIGKILL) when it outlives the hang guard.
int WaitFor(pid_t child) {
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) ::kill(child, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status;
}

class StopSignalTest : public ::testing::TestWithParam<StopCase> {
 protected:
  // Runs the case: starts the program, holds it where the case says, sends the signal, and lets
  // a run that ignores it go on to its end.
  Ended Run(const StopCase& c) {
    const std::string err_path = dir_ / "err.txt";
    const std::string out_path = dir_ / "out.txt";
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int null_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    Ended ended;
    pid_t child = -1;
    bool held = false;
    switch (c.Where) {
      case Held::kFifoInput: {
        ::mkfifo((dir_ / "in.fifo").c_str(), 0600);
        child = Start(dir_.Path(), {"in.fifo", "out.log", "/L5"}, null_input, out, err,
                      c.Ignored ? c.Signal : 0);
        int writer = OpenFifoWritingEnd(dir_ / "in.fifo");
        held = writer >= 0 && WriteAll(writer, head_) && WaitUntilTaken(writer);
        if (held) ::kill(child, c.Signal);
        if (held && c.Ignored) WriteAll(writer, tail_);
        if (writer >= 0) ::close(writer);
        break;
      }
      case Held::kFifoOpening: {
        ::mkfifo((dir_ / "in.fifo").c_str(), 0600);
        if (!FileExists("/proc/self/stat")) {
          ended.Skipped = "no /proc to see the program wait in its opening";
          break;
        }
        child = Start(dir_.Path(), {"in.fifo", "out.log", "/L5"}, null_input, out, err, 0);
        held = WaitUntilAsleepInTheOpening(child, c.Signal);
        if (held) ::kill(child, c.Signal);
        break;
      }
      case Held::kTerminalInput: {
        int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
          if (master >= 0) ::close(master);
          ended.Skipped = "no pseudo-terminal to be had";
          break;
        }
        if (!FileExists("/proc/self/status")) {
          ::close(master);
          ended.Skipped = "no /proc to see when the program has its signal handlers";
          break;
        }
        int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        child = Start(dir_.Path(), {"/L5"}, slave, out, err, c.Ignored ? c.Signal : 0);
        held = WriteAll(master, "typed\nlines\n") && WaitUntilCaught(child, c.Signal);
        if (held) ::kill(child, c.Signal);
        ::close(slave);
        ::close(master);
        break;
      }
      case Held::kFullPipeOutput: {
        int pipe_ends[2];
        if (::pipe2(pipe_ends, O_CLOEXEC) != 0) break;
        child = Start(dir_.Path(), {"in.log", "/INV", "/L1"}, null_input, pipe_ends[1], err,
                      c.Ignored ? c.Signal : 0);
        ::close(pipe_ends[1]);
        held = WaitUntilReadable(pipe_ends[0]);
        if (held) ::kill(child, c.Signal);
        ended.Out = ReadAll(pipe_ends[0]);
        ::close(pipe_ends[0]);
        break;
      }
      case Held::kFifoOutput: {
        ::mkfifo((dir_ / "out.fifo").c_str(), 0600);
        int reader = ::open((dir_ / "out.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        child = Start(dir_.Path(), {"in.log", "out.fifo", "/INV", "/L1"}, null_input, out, err,
                      c.Ignored ? c.Signal : 0);
        held = reader >= 0 && WaitUntilReadable(reader);
        if (held) ::kill(child, c.Signal);
        if (reader >= 0) {
          ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
          ended.Output = ReadAll(reader);
          ::close(reader);
        }
        break;
      }
    }
    for (int fd : {err, out, null_input}) ::close(fd);
    if (child > 0) {
      if (!held) ::kill(child, SIGKILL);
      ended.Status = WaitFor(child);
    }
    ended.Held = held;
    ended.Err = ReadFile(err_path);
    if (c.Where != Held::kFullPipeOutput) ended.Out = ReadFile(out_path);
    return ended;
  }

  void SetUp() override { WriteFile(dir_ / "in.log", log_); }

  TempDir dir_;
  const std::string log_ = Log();
  const std::string head_ = log_.substr(0, 4096);
  const std::string tail_ = log_.substr(4096);
};

TEST_P(StopSignalTest, SaysSoLeavesTheOutputAndEndsByTheSignal) {
  const StopCase& c = GetParam();
  Ended ended = Run(c);
  if (!ended.Skipped.empty()) GTEST_SKIP() << ended.Skipped;
  ASSERT_TRUE(ended.Held) << "the program was never held where the case wants it: " << ended.Err;
  const std::string name = c.Signal == SIGHUP ? "SIGHUP" : "SIGTERM";
  const std::string all_but_the_last = log_.substr(0, log_.rfind('\n', log_.size() - 2) + 1);
  EXPECT_EQ(ReadFile(dir_ / "in.log"), log_);
  if (c.Ignored) {
    // The run never heard of it: it ends as if nothing had come.
    ASSERT_TRUE(WIFEXITED(ended.Status)) << ended.Status;
    EXPECT_EQ(WEXITSTATUS(ended.Status), 0) << ended.Err;
    EXPECT_EQ(ended.Err, "");
    std::size_t last_five = log_.size() - 1;
    for (int line = 0; line < 5; ++line) last_five = log_.rfind('\n', last_five - 1);
    EXPECT_EQ(ReadFile(dir_ / "out.log"), log_.substr(last_five + 1));
    return;
  }
  if (c.Signal == SIGINT) {
    ASSERT_TRUE(WIFEXITED(ended.Status)) << ended.Status;
    EXPECT_EQ(WEXITSTATUS(ended.Status), 255);
    EXPECT_EQ(ended.Err, "") << "an interrupt writes no line";
    EXPECT_FALSE(FileExists(dir_ / "out.log"));
    return;
  }
  ASSERT_TRUE(WIFSIGNALED(ended.Status)) << "exit status " << ended.Status;
  EXPECT_EQ(WTERMSIG(ended.Status), c.Signal);
  switch (c.Where) {
    case Held::kFifoInput:
    case Held::kFifoOpening:
      EXPECT_EQ(ended.Err,
                "velna: stopped by " + name + " before the output out.log was created\n");
      EXPECT_FALSE(FileExists(dir_ / "out.log"));
      EXPECT_EQ(ended.Out, "") << "no report";
      break;
    case Held::kTerminalInput:
      EXPECT_EQ(ended.Err,
                "velna: stopped by " + name + "; the output to standard output is incomplete\n");
      EXPECT_EQ(ended.Out, "");
      break;
    case Held::kFullPipeOutput:
    case Held::kFifoOutput: {
      const std::string shown =
          c.Where == Held::kFifoOutput ? "the output out.fifo" : "the output to standard output";
      EXPECT_EQ(ended.Err, "velna: stopped by " + name + "; " + shown + " is incomplete\n");
      const std::string& written = c.Where == Held::kFifoOutput ? ended.Output : ended.Out;
      EXPECT_FALSE(written.empty());
      EXPECT_LT(written.size(), all_but_the_last.size());
      EXPECT_EQ(written, all_but_the_last.substr(0, written.size()))
          << "what was copied, as it was";
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StopSignalTest,
    ::testing::Values(StopCase{"TermReadingAFifo", Held::kFifoInput, SIGTERM},
                      StopCase{"HupReadingAFifo", Held::kFifoInput, SIGHUP},
                      StopCase{"TermReadingATerminal", Held::kTerminalInput, SIGTERM},
                      StopCase{"HupReadingATerminal", Held::kTerminalInput, SIGHUP},
                      StopCase{"TermWritingAFullPipe", Held::kFullPipeOutput, SIGTERM},
                      StopCase{"HupWritingAFifoNobodyReads", Held::kFifoOutput, SIGHUP},
                      StopCase{"IgnoredHupReadingAFifo", Held::kFifoInput, SIGHUP, true},
                      StopCase{"IgnoredTermReadingAFifo", Held::kFifoInput, SIGTERM, true},
                      StopCase{"InterruptReadingAFifoKeeps255", Held::kFifoInput, SIGINT},
                      StopCase{"TermWaitingForAFifosWriter", Held::kFifoOpening, SIGTERM},
                      StopCase{"InterruptWaitingForAFifosWriterKeeps255", Held::kFifoOpening,
                               SIGINT}),
    [](const auto& info) { return std::string(info.param.What); });

}  // namespace
}  // namespace velna::testing
