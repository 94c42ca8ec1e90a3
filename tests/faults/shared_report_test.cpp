// One report file that many runs append to at once (/REP shared.rep /APP from several cron jobs,
// or one job started again before the last ended), and other programs that append to it too: every
// run's report arrives whole and in one piece, and no line of anyone else's is lost. A report that
// is a FIFO is written as any writer writes one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/binary/binary_runner.h"
#include "tests/faults/fault_cases.h"

namespace velna::testing::faults {
namespace {

constexpr int kRuns = 50;

std::string OutputName(int run) {
  return "out" + std::to_string(run) + ".log";
}

struct SharedReport {
  TempDir Temp;
  std::string Dir = std::filesystem::canonical(Temp.Path()).string();
  const std::string& Input = SmallInput();
  std::string At(const std::string& name) const { return Dir + "/" + name; }

  SharedReport() { WriteFile(At("in.log"), Input); }

  BinaryRun Run(int run) const {
    BinaryRun r;
    r.Cwd = Dir;
    r.Args = {"in.log", OutputName(run), "/L40", "/REP", "shared.rep", "/APP"};
    return r;
  }

  // The report that run `run` writes, from a run of its own into a report of its own.
  std::string ExpectedReport(int run) const {
    BinaryRun alone = Run(run);
    alone.Args[4] = "alone.rep";
    EXPECT_EQ(RunBinary(alone).ExitCode, 0);
    std::string report = ReadFile(At("alone.rep"));
    std::filesystem::remove(At("alone.rep"));
    for (auto at = report.find("alone.rep"); at != std::string::npos;
         at = report.find("alone.rep", at)) {
      report.replace(at, 9, "shared.rep");
    }
    return report;
  }

  // All runs at once, each on a thread of its own; gives their results.
  std::vector<BinaryResult> RunAll() const {
    std::vector<BinaryResult> results(kRuns);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int run = 0; run < kRuns; ++run) {
      threads.emplace_back([&, run] {
        ++ready;
        while (ready.load() < kRuns) std::this_thread::yield();
        results[run] = RunBinary(Run(run));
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
      std::string expected = expected_zero;
      for (auto at = expected.find(OutputName(0)); at != std::string::npos;
           at = expected.find(OutputName(0), at + 1)) {
        expected.replace(at, OutputName(0).size(), OutputName(run));
      }
      ASSERT_EQ(text.substr(0, expected.size()), expected) << "run " << run << "'s report";
      text.erase(0, expected.size());
      ++seen[run];
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kRuns));
    for (const auto& [run, times] : seen) EXPECT_EQ(times, 1) << "run " << run;
  }

  void ExpectInputAndOutputs(const std::vector<BinaryResult>& results) const {
    EXPECT_EQ(ReadFile(At("in.log")), Input) << "the Input changed";
    const auto ends = LineEnds(Input);
    const std::string last_lines =
        Input.substr(static_cast<std::size_t>(ends[ends.size() - 1 - 40]));
    for (int run = 0; run < kRuns; ++run) {
      EXPECT_EQ(results[run].ExitCode, 0) << results[run].Err;
      EXPECT_EQ(results[run].Err, "");
      EXPECT_TRUE(ReadFile(At(OutputName(run))) == last_lines) << OutputName(run);
    }
  }
};

// A report that does not exist yet (every run finds it missing and creates it) and one that ends
// with an end-of-file mark (removed once, by whichever run comes first).
TEST(SharedReportTest, ConcurrentRunsLeaveOneWholeReportEach) {
  const std::vector<std::optional<std::string>> beginnings = {std::nullopt,
                                                              "old report line\r\n\x1a"};
  for (const auto& beginning : beginnings) {
    SCOPED_TRACE(beginning ? "a report ending with Ctrl-Z" : "no report yet");
    SharedReport shared;
    if (beginning) WriteFile(shared.At("shared.rep"), *beginning);
    std::vector<BinaryResult> results = shared.RunAll();
    shared.ExpectInputAndOutputs(results);
    std::string report = ReadFile(shared.At("shared.rep"));
    const std::string kept = beginning ? beginning->substr(0, beginning->size() - 1) : "";
    ASSERT_EQ(report.substr(0, kept.size()), kept) << "the old text is gone";
    shared.ExpectOneWholeReportPerRun(report.substr(kept.size()));
  }
}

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
  std::vector<BinaryResult> results = shared.RunAll();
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

// A lock that another program keeps: after a few seconds the run says so and appends anyway.
TEST(SharedReportTest, LockHeldElsewhereIsSaidAndTheRunAppendsAnyway) {
  SharedReport shared;
  WriteFile(shared.At("shared.rep"), "old report line\r\n");
  // A process of its own holds the lock: this one's descriptors must stay free to read the file.
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const std::string report_path = shared.At("shared.rep");  // the child may not allocate
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    close(release[1]);  // so that the test's closing of its end is the end of the wait
    int fd = open(report_path.c_str(), O_RDWR);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_SETLK, &whole) != 0) _exit(1);
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    if (read(release[0], &byte, 1) < 0) _exit(1);  // until the test is done
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the lock holder did not start";

  const auto start = std::chrono::steady_clock::now();
  BinaryResult result = RunBinary(shared.Run(0));
  const auto waited = std::chrono::steady_clock::now() - start;
  close(release[1]);
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int fd : {ready[0], ready[1], release[0]}) close(fd);

  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Err,
            "velna: cannot lock shared.rep: another program has held it for 5 seconds; "
            "appending without the lock\n");
  EXPECT_GE(waited, std::chrono::seconds(5));
  EXPECT_LT(waited, std::chrono::seconds(30));
  EXPECT_EQ(ReadFile(shared.At("in.log")), shared.Input) << "the input changed";
  EXPECT_EQ(ReadFile(shared.At("shared.rep")), "old report line\r\n" + shared.ExpectedReport(0));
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
  BinaryResult result;
  std::thread run([&] {
    result = RunBinary(shared.Run(0));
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
  const auto ends = LineEnds(shared.Input);
  EXPECT_TRUE(ReadFile(shared.At(OutputName(0))) ==
              shared.Input.substr(static_cast<std::size_t>(ends[ends.size() - 1 - 40])));
}

}  // namespace
}  // namespace velna::testing::faults
