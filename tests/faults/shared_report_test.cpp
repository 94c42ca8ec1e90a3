// One report file that many runs append to at once (/REP shared.rep /APP from several cron jobs or
// scheduled tasks, or one job started again before the last ended), and other programs that append
// to it or lock it: every run's report arrives whole and in one piece, no line of anyone else's is
// lost, and a lock that another program keeps is waited for a few seconds, said, and appended
// past. The same cases on both hosts; a FIFO report and a second appending writer are POSIX's, a
// report locked whole against reads and writes is Windows'.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/wide_text.h"
#include "platform/windows/windows_platform.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tests/faults/fault_cases.h"
#include "tests/shared/process_runner.h"

namespace velna::testing::faults {
namespace {

#ifdef _WIN32
// Each start costs Wine a process and a few threads; eight runs still meet at the lock.
constexpr int kRuns = 8;
constexpr const char* kLineEnd = "\r\n";
#else
constexpr int kRuns = 50;
constexpr const char* kLineEnd = "\n";
#endif

std::string OutputName(int run) {
  return "out" + std::to_string(run) + ".log";
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

struct SharedReport {
  TempDir Temp;
  const std::string& Input = SmallInput();
  std::string At(const std::string& name) const { return Temp / name; }

  SharedReport() { WriteFile(At("in.log"), Input); }

  ProcessRun Run(int run, const std::string& report = "shared.rep") const {
    ProcessRun r;
    r.Cwd = Temp.Path();
    r.Args = {"in.log", OutputName(run), "/L40", "/REP", report, "/APP"};
    return r;
  }

  // The report that run `run` writes, from a run of its own into a report of its own.
  std::string ExpectedReport(int run) const {
    EXPECT_EQ(RunProcess(Run(run, "alone.rep")).ExitCode, 0);
    std::string report = ReadFile(At("alone.rep"));
    std::filesystem::remove(At("alone.rep"));
    return ReplaceAll(report, "alone.rep", "shared.rep");
  }

  // All runs at once, each on a thread of its own; gives their results.
  std::vector<ProcessResult> RunAll() const {
    std::vector<ProcessResult> results(kRuns);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int run = 0; run < kRuns; ++run) {
      threads.emplace_back([&, run] {
        ++ready;
        while (ready.load() < kRuns) std::this_thread::yield();
        results[run] = RunProcess(Run(run));
      });
    }
    for (auto& thread : threads) thread.join();
    return results;
  }

  // Checks that `text` is exactly one whole report of each run, one after the other in any order.
  void ExpectOneWholeReportPerRun(std::string text) const {
    const std::string expected_zero = ExpectedReport(0);
    const std::string lead = "\r\nCmdLine   : in.log  out";
    std::map<int, int> seen;
    while (!text.empty()) {
      ASSERT_EQ(text.rfind(lead, 0), 0u) << "not a report's start: " << text.substr(0, 200);
      int run = std::stoi(text.substr(lead.size()));
      std::string expected = ReplaceAll(expected_zero, OutputName(0), OutputName(run));
      ASSERT_EQ(text.substr(0, expected.size()), expected) << "run " << run << "'s report";
      text.erase(0, expected.size());
      ++seen[run];
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kRuns));
    for (const auto& [run, times] : seen) EXPECT_EQ(times, 1) << "run " << run;
  }

  std::string LastLines() const {
    const auto ends = LineEnds(Input);
    return Input.substr(static_cast<std::size_t>(ends[ends.size() - 1 - 40]));
  }

  void ExpectInputAndOutputs(const std::vector<ProcessResult>& results) const {
    EXPECT_EQ(ReadFile(At("in.log")), Input) << "the input changed";
    for (int run = 0; run < kRuns; ++run) {
      EXPECT_EQ(results[run].ExitCode, 0) << results[run].Err;
      EXPECT_EQ(results[run].Err, "") << "run " << run;
      EXPECT_TRUE(ReadFile(At(OutputName(run))) == LastLines()) << OutputName(run);
    }
  }
};

// Another program's appending lock on the report, from its start until Release: on POSIX a
// process of its own holds it, since a lock of this process would go with the first descriptor of
// the file that it closes.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path);
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  bool Held() const { return held_; }
  // Gives the lock up and closes the file; false when the holder failed at that.
  bool Release();

 private:
  bool held_ = false;
  bool released_ = false;
#ifdef _WIN32
  WindowsPlatform holder_;
  IoResult<AppendingFile> file_;
#else
  pid_t holder_ = -1;
  int ready_[2] = {-1, -1};
  int release_[2] = {-1, -1};
#endif
};

#ifdef _WIN32
HeldLock::HeldLock(const std::string& path) : file_(holder_.OpenForAppending(path)) {
  held_ = file_.Ok() && file_.Value.Lock != nullptr && !file_.Value.Lock->Acquire().Failed();
}

bool HeldLock::Release() {
  if (released_) return true;
  released_ = true;
  file_.Value.Lock.reset();
  return file_.Value.File == nullptr || file_.Value.File->Close().Ok();
}
#else
HeldLock::HeldLock(const std::string& path) {
  if (pipe2(ready_, O_CLOEXEC) != 0 || pipe2(release_, O_CLOEXEC) != 0) return;
  holder_ = fork();
  if (holder_ != 0) {
    // Only the holder may write: a holder that failed ends the wait with nothing to read.
    close(ready_[1]);
    ready_[1] = -1;
    char byte = 0;
    held_ = holder_ > 0 && read(ready_[0], &byte, 1) == 1;
    return;
  }
  // Only system calls in the child; `path` was allocated before the fork.
  close(release_[1]);  // so that the test's closing of its end is the end of the wait
  int fd = open(path.c_str(), O_RDWR);
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fd < 0 || fcntl(fd, F_SETLK, &whole) != 0) _exit(1);
  char byte = 1;
  if (write(ready_[1], &byte, 1) != 1) _exit(1);
  if (read(release_[0], &byte, 1) < 0) _exit(1);  // until the test is done
  _exit(0);
}

bool HeldLock::Release() {
  if (released_) return true;
  released_ = true;
  for (int* fd : {&ready_[0], &ready_[1], &release_[0], &release_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  if (holder_ <= 0) return false;
  int status = 0;
  waitpid(holder_, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

// A report that does not exist yet (every run finds it missing and creates it) and one that ends
// with an end-of-file mark (removed once, by whichever run comes first).
TEST(SharedReportTest, ConcurrentRunsLeaveOneWholeReportEach) {
  const std::vector<std::optional<std::string>> beginnings = {std::nullopt,
                                                              "old report line\r\n\x1a"};
  for (const auto& beginning : beginnings) {
    SCOPED_TRACE(beginning ? "a report ending with Ctrl-Z" : "no report yet");
    SharedReport shared;
    if (beginning) WriteFile(shared.At("shared.rep"), *beginning);
    std::vector<ProcessResult> results = shared.RunAll();
    shared.ExpectInputAndOutputs(results);
    std::string report = ReadFile(shared.At("shared.rep"));
    const std::string kept = beginning ? beginning->substr(0, beginning->size() - 1) : "";
    ASSERT_EQ(report.substr(0, kept.size()), kept) << "the old text is gone";
    shared.ExpectOneWholeReportPerRun(report.substr(kept.size()));
  }
}

// A lock that another program keeps: after a few seconds the run says so and appends anyway, its
// writes not stopped by the lock.
TEST(SharedReportTest, LockHeldElsewhereIsSaidAndTheRunAppendsAnyway) {
  SharedReport shared;
  WriteFile(shared.At("shared.rep"), "old report line\r\n");
  const std::string expected = shared.ExpectedReport(0);
  HeldLock lock(shared.At("shared.rep"));
  ASSERT_TRUE(lock.Held()) << "the lock holder did not start";

  const auto start = std::chrono::steady_clock::now();
  ProcessResult result = RunProcess(shared.Run(0));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(lock.Release());

  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Err,
            std::string("velna: cannot lock shared.rep: another program has held it for 5 "
                        "seconds; appending without the lock") +
                kLineEnd);
  EXPECT_GE(waited, std::chrono::seconds(5));
  EXPECT_LT(waited, std::chrono::seconds(30));
  EXPECT_EQ(ReadFile(shared.At("in.log")), shared.Input) << "the input changed";
  EXPECT_EQ(ReadFile(shared.At("shared.rep")), "old report line\r\n" + expected);
}

#ifndef _WIN32
// Another program appends its own lines (one write each, no lock) while the runs append theirs:
// every one of its lines is there once and whole, and without them the runs' reports are whole.
TEST(SharedReportTest, AnotherWritersLinesAreNeverOverwritten) {
  SharedReport shared;
  WriteFile(shared.At("shared.rep"), "");
  std::atomic<bool> done{false};
  int written = 0;
  std::thread writer([&] {
    int fd = open(shared.At("shared.rep").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    while (!done.load()) {
      char line[32];
      int length = std::snprintf(line, sizeof line, "writer %06d\r\n", written);
      ASSERT_EQ(write(fd, line, static_cast<std::size_t>(length)), length);
      ++written;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    close(fd);
  });
  std::vector<ProcessResult> results = shared.RunAll();
  done = true;
  writer.join();
  shared.ExpectInputAndOutputs(results);
  ASSERT_GT(written, kRuns) << "the writer did not write during the runs";

  std::string report = ReadFile(shared.At("shared.rep"));
  std::string runs_only;
  int next = 0;
  std::size_t line_start = 0;
  while (line_start < report.size()) {
    std::size_t end = report.find("\r\n", line_start);
    ASSERT_NE(end, std::string::npos) << "a line without its end";
    std::string line = report.substr(line_start, end + 2 - line_start);
    line_start = end + 2;
    if (line.rfind("writer ", 0) == 0) {
      ASSERT_EQ(line.size(), 15u) << "a writer's line was damaged: " << line;
      EXPECT_EQ(std::stoi(line.substr(7)), next) << "a writer's line is missing or out of order";
      next = std::stoi(line.substr(7)) + 1;
    } else {
      runs_only += line;
    }
  }
  EXPECT_EQ(next, written) << "the writer's last lines are missing";
  shared.ExpectOneWholeReportPerRun(runs_only);
}

// A report that is a FIFO is opened for writing only, as an output FIFO is: the run waits for a
// reader (opened for reading and writing it would be its own reader, end at once, and leave its
// report in a pipe nobody reads), and the reader gets the whole report.
TEST(SharedReportTest, AFifoReportWaitsForItsReaderAndGetsTheWholeReport) {
  SharedReport shared;
  const std::string fifo = shared.At("shared.rep");
  const std::string expected = shared.ExpectedReport(0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> ended{false};
  ProcessResult result;
  std::thread run([&] {
    result = RunProcess(shared.Run(0));
    ended = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(ended.load()) << "the run ended before its report had a reader";

  // Not blocking: a run that never opens the FIFO must not hang the test.
  int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string got;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto drain = [&] {
    char block[4096];
    ssize_t n;
    while ((n = read(fd, block, sizeof block)) > 0) got.append(block, static_cast<std::size_t>(n));
  };
  while (!ended.load() && std::chrono::steady_clock::now() < give_up) {
    drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.join();
  drain();  // what the run wrote just before it ended
  close(fd);

  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Err, "");
  EXPECT_EQ(got, expected) << "the reader did not get the whole report";
  EXPECT_EQ(ReadFile(shared.At("in.log")), shared.Input) << "the input changed";
  EXPECT_TRUE(ReadFile(shared.At(OutputName(0))) == shared.LastLines());
}

#endif

#ifdef _WIN32
// Another program locks the whole report (a mandatory lock, as an editor or a backup takes one):
// the run waits for the appending lock in vain and says so. Windows then refuses the report's
// bytes: nothing of the report lands, and the run ends with the report's failure and its reason.
// Wine does not hold reads and writes to locks: there the whole report lands. Half of one, never.
TEST(SharedReportTest, AReportLockedWholeByAnotherProgramGetsNoHalfReport) {
  SharedReport shared;
  const std::string old_text = "old report line\r\n";
  WriteFile(shared.At("shared.rep"), old_text);
  const std::string expected = shared.ExpectedReport(0);
  HANDLE other = ::CreateFileW(
      Utf8ToWide(shared.At("shared.rep")).c_str(), GENERIC_READ | GENERIC_WRITE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  OVERLAPPED everything = {};
  ASSERT_TRUE(::LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                           0xFFFFFFFFu, 0xFFFFFFFFu, &everything));

  ProcessResult result = RunProcess(shared.Run(0));
  OVERLAPPED again = {};
  ::UnlockFileEx(other, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &again);
  ::CloseHandle(other);

  const std::string warning =
      "velna: cannot lock shared.rep: another program has held it for 5 seconds; "
      "appending without the lock\r\n";
  ASSERT_EQ(result.Err.substr(0, warning.size()), warning);
  const std::string report = ReadFile(shared.At("shared.rep"));
  if (result.ExitCode == 0) {
    EXPECT_EQ(report, old_text + expected) << "the report did not land whole";
    EXPECT_EQ(result.Err, warning);
  } else {
    EXPECT_EQ(report, old_text) << "part of a report landed";
    EXPECT_EQ(result.ExitCode, 33) << result.Err;
    const std::string failure = result.Err.substr(warning.size());
    EXPECT_TRUE(failure.rfind("velna: cannot read shared.rep: ", 0) == 0 ||
                failure.rfind("velna: cannot write shared.rep: ", 0) == 0)
        << failure;
    EXPECT_NE(failure.find("lock"), std::string::npos) << "the system's reason: " << failure;
    EXPECT_NE(result.Out.find("Runtime error 033 at "), std::string::npos) << result.Out;
  }
  EXPECT_EQ(ReadFile(shared.At(OutputName(0))), shared.LastLines()) << "the cut itself was made";
  EXPECT_EQ(ReadFile(shared.At("in.log")), shared.Input) << "the input changed";
}

#endif

}  // namespace
}  // namespace velna::testing::faults
