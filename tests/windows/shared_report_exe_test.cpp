// One report that several velna.exe runs append to at once (/REP shared.rep /APP from several
// scheduled tasks): every run's report arrives whole and in one piece, and a lock that another
// program keeps is waited for a few seconds, said, and appended past.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/wide_text.h"
#include "platform/windows/windows_platform.h"
#include "tests/windows/exe_runner.h"

namespace velna::testing {
namespace {

// Each start costs Wine a process and a few threads; eight runs still meet at the lock.
constexpr int kRuns = 8;

std::string OutputName(int run) {
  return "out" + std::to_string(run) + ".log";
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class SharedReportExeTest : public ::testing::Test {
 protected:
  SharedReportExeTest() {
    for (int i = 0; i < 500; ++i) input_ += "line " + std::to_string(i) + " of the log\r\n";
    WriteBytes(dir_ / "in.log", input_);
  }

  ExeRun Run(int run, const std::string& report = "shared.rep") const {
    ExeRun r;
    r.Cwd = dir_.Path();
    r.CommandTail = "in.log " + OutputName(run) + " /L40 /REP " + report + " /APP";
    return r;
  }

  // The report that run `run` writes, from a run of its own into a report of its own.
  std::string ExpectedReport(int run) const {
    EXPECT_EQ(RunVelnaExe(Run(run, "alone.rep")).ExitCode, 0);
    std::string report = ReadBytes(dir_ / "alone.rep");
    ::DeleteFileW(Utf8ToWide(dir_ / "alone.rep").c_str());
    return ReplaceAll(report, "alone.rep", "shared.rep");
  }

  std::vector<ExeResult> RunAll() const {
    std::vector<ExeResult> results(kRuns);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int run = 0; run < kRuns; ++run) {
      threads.emplace_back([&, run] {
        ++ready;
        while (ready.load() < kRuns) std::this_thread::yield();
        results[run] = RunVelnaExe(Run(run));
      });
    }
    for (auto& thread : threads) thread.join();
    return results;
  }

  // `text` is exactly one whole report of each run, one after the other in any order.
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
    std::string tail;
    for (int i = 460; i < 500; ++i) tail += "line " + std::to_string(i) + " of the log\r\n";
    return tail;
  }

  WinTempDir dir_;
  std::string input_;
};

// A report that does not exist yet (every run may find it missing) and one that ends with an
// end-of-file mark (cut once, by whichever run comes first).
TEST_F(SharedReportExeTest, RunsAtOnceLeaveOneWholeReportEach) {
  const std::vector<std::optional<std::string>> beginnings = {std::nullopt,
                                                              "old report line\r\n\x1a"};
  for (const auto& beginning : beginnings) {
    SCOPED_TRACE(beginning ? "a report ending with Ctrl-Z" : "no report yet");
    ::DeleteFileW(Utf8ToWide(dir_ / "shared.rep").c_str());
    if (beginning) WriteBytes(dir_ / "shared.rep", *beginning);
    std::vector<ExeResult> results = RunAll();
    for (int run = 0; run < kRuns; ++run) {
      EXPECT_EQ(results[run].ExitCode, 0) << results[run].Err;
      EXPECT_EQ(results[run].Err, "") << "run " << run;
      EXPECT_EQ(ReadBytes(dir_ / OutputName(run)), LastLines()) << OutputName(run);
    }
    std::string report = ReadBytes(dir_ / "shared.rep");
    const std::string kept = beginning ? beginning->substr(0, beginning->size() - 1) : "";
    ASSERT_EQ(report.substr(0, kept.size()), kept) << "the old text is gone";
    ExpectOneWholeReportPerRun(report.substr(kept.size()));
    EXPECT_EQ(ReadBytes(dir_ / "in.log"), input_) << "the input changed";
  }
}

// Another process holds the report's lock: the run waits five seconds, says so, and appends
// anyway, its writes not stopped by the lock.
TEST_F(SharedReportExeTest, ALockHeldElsewhereIsSaidAndTheRunAppendsAnyway) {
  WriteBytes(dir_ / "shared.rep", "old report line\r\n");
  const std::string expected = ExpectedReport(0);
  WindowsPlatform holder;
  IoResult<AppendingFile> held = holder.OpenForAppending(dir_ / "shared.rep");
  ASSERT_TRUE(held.Ok());
  ASSERT_NE(held.Value.Lock, nullptr);
  ASSERT_FALSE(held.Value.Lock->Acquire().Failed());

  const auto start = std::chrono::steady_clock::now();
  ExeResult result = RunVelnaExe(Run(0));
  const auto waited = std::chrono::steady_clock::now() - start;
  held.Value.Lock.reset();
  EXPECT_TRUE(held.Value.File->Close().Ok());

  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Err,
            "velna: cannot lock shared.rep: another program has held it for 5 seconds; "
            "appending without the lock\r\n");
  EXPECT_GE(waited, std::chrono::seconds(5));
  EXPECT_LT(waited, std::chrono::seconds(30));
  EXPECT_EQ(ReadBytes(dir_ / "shared.rep"), "old report line\r\n" + expected);
  EXPECT_EQ(ReadBytes(dir_ / "in.log"), input_) << "the input changed";
}

// Another program locks the whole report (a mandatory lock, as an editor or a backup takes one):
// the run waits for the appending lock in vain and says so. Windows then refuses the report's
// bytes: nothing of the report lands, and the run ends with the report's failure and its reason.
// Wine does not hold reads and writes to locks: there the whole report lands. Half of one, never.
TEST_F(SharedReportExeTest, AReportLockedWholeByAnotherProgramGetsNoHalfReport) {
  const std::string old_text = "old report line\r\n";
  WriteBytes(dir_ / "shared.rep", old_text);
  const std::string expected = ExpectedReport(0);
  HANDLE other = ::CreateFileW(
      Utf8ToWide(dir_ / "shared.rep").c_str(), GENERIC_READ | GENERIC_WRITE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  OVERLAPPED everything = {};
  ASSERT_TRUE(::LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                           0xFFFFFFFFu, 0xFFFFFFFFu, &everything));

  ExeResult result = RunVelnaExe(Run(0));
  OVERLAPPED again = {};
  ::UnlockFileEx(other, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &again);
  ::CloseHandle(other);

  const std::string warning =
      "velna: cannot lock shared.rep: another program has held it for 5 seconds; "
      "appending without the lock\r\n";
  ASSERT_EQ(result.Err.substr(0, warning.size()), warning);
  const std::string report = ReadBytes(dir_ / "shared.rep");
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
  EXPECT_EQ(ReadBytes(dir_ / OutputName(0)), LastLines()) << "the cut itself was made";
  EXPECT_EQ(ReadBytes(dir_ / "in.log"), input_) << "the input changed";
}

}  // namespace
}  // namespace velna::testing
