// The fast line engine against the three passes of the line reader, which define the line cut:
// the same totals and boundaries on thousands of random inputs, the same outputs, reports and
// endings of the run over a grid of sizes, counts and options, the same failures when a read
// fails.
#include "lines/fast_line_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cut/count_measure.h"
#include "cut/line_cut.h"
#include "cut/open_input.h"
#include "cut/side_labels.h"
#include "platform/dos_errors.h"
#include "platform/process_end.h"
#include "tests/shared/cut_context_fixture.h"
#include "tests/shared/in_process_run.h"

namespace velna::testing {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kZ = '\x1a';

// A cut over the simulated input, its report on the simulated standard output.
struct Harness : SimulatedCutFixture {
  explicit Harness(const std::string& input, CutSettings settings = {})
      : SimulatedCutFixture(input, std::move(settings)) {
    Cut.ReportToStandardOutput();
  }
};

// Engine options that split even a small input into many segments and threads.
FastLineOptions SmallBlocks(std::size_t block, unsigned threads, ScanKernel kernel) {
  FastLineOptions options;
  options.BlockSize = block;
  options.MaxThreads = threads;
  options.BytesPerThread = 1;
  options.Kernel = kernel;
  return options;
}

struct EngineRun {
  std::optional<LineTotals> Totals;
  std::vector<std::optional<LineBoundary>> Boundaries;
};

EngineRun RunEngine(const std::string& input, const FastLineOptions& options,
                    const std::vector<LineThresholds>& thresholds) {
  Harness harness(input);
  auto file = harness.Host.OpenForReading("/work/in").Value;
  FastLineEngine engine(harness.Host, *file, options);
  EngineRun run;
  run.Totals = engine.CountLines();
  if (run.Totals) {
    for (const auto& t : thresholds) run.Boundaries.push_back(engine.FindBoundary(t));
  }
  EXPECT_EQ(harness.Host.FileText("/work/in"), input);
  return run;
}

LineTotals PassTotals(const std::string& input) {
  Harness harness(input);
  std::unique_ptr<ByteFile> file = OpenInputOrAbort(harness.Context());
  LineTotals totals = CountInputLines(harness.Context(), *file);
  EXPECT_EQ(harness.Host.FileText("/work/in"), input);
  return totals;
}

LineBoundary PassBoundary(const std::string& input, const LineThresholds& thresholds) {
  Harness harness(input);
  std::unique_ptr<ByteFile> file = OpenInputOrAbort(harness.Context());
  LineBoundary boundary = FindLineBoundary(harness.Context(), *file, thresholds);
  EXPECT_EQ(harness.Host.FileText("/work/in"), input);
  return boundary;
}

// Random inputs in several shapes, each rich in what decides lines: CR, LF after CR, lone LF,
// Ctrl-Z at line starts and at fill boundaries, NUL, and lines longer than 8192 characters.
class InputMaker {
 public:
  explicit InputMaker(std::uint32_t seed) : random_(seed) {}

  std::string Make(int shape) {
    switch (shape % 6) {
      case 0:
        return Soup(Below(700), {kCr, kLf, kZ, '\0', 'a'}, {3, 3, 1, 1, 8});
      case 1:
        return Lines(Below(900), 0.02, LineEnd());
      case 2:
        return FillBoundaryTraps(1 + Below(6));
      case 3:
        return Soup(Below(300), {kCr, kLf, kZ}, {1, 1, 1});
      case 4:
        return LongLines();
      default:
        return Lines(Below(3000), 0.002, LineEnd());
    }
  }

 private:
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
  // Text of either kind: CR LF lines, or the LF lines of this host.
  std::string LineEnd() { return Below(2) ? "\r\n" : "\n"; }

  std::string Soup(std::size_t length, std::vector<char> bytes, std::vector<int> weights) {
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    std::string text(length, 'a');
    for (char& c : text) c = bytes[static_cast<std::size_t>(pick(random_))];
    return text;
  }

  // Lines of 0 to 40 characters ended by `end`, now and then a lone CR, a lone LF, a NUL or a
  // Ctrl-Z.
  std::string Lines(std::size_t target, double odd, const std::string& end = "\r\n") {
    std::string text;
    std::bernoulli_distribution rare(odd * 10);
    while (text.size() < target) {
      std::size_t length = Below(41);
      for (std::size_t i = 0; i < length; ++i) {
        text += rare(random_) ? "\0\n\x1a"[Below(3)] : static_cast<char>('a' + Below(26));
      }
      text += rare(random_) ? std::string(1, kCr) : end;
    }
    if (Below(4) == 0) text += kZ;
    if (Below(3) == 0) text.resize(text.size() - Below(3));
    return text;
  }

  // Ctrl-Z planted at multiples of 128, with and without a CR later in that fill, inside lines
  // and right after line ends.
  std::string FillBoundaryTraps(std::size_t fills) {
    std::string text = Lines(fills * 128 + Below(128), 0.0, LineEnd());
    for (std::size_t f = 1; f <= fills; ++f) {
      std::size_t at = f * 128;
      if (at >= text.size() || Below(2) == 0) continue;
      text[at] = kZ;
      if (Below(2) == 0) {
        // Clear the fill of line ends, so a line running into it ends at its start.
        for (std::size_t i = at + 1; i < std::min(text.size(), at + 128); ++i) {
          if (text[i] == kCr || text[i] == kLf) text[i] = 'q';
        }
      }
      if (Below(3) == 0 && at >= 2) {
        text[at - 2] = kCr;
        text[at - 1] = Below(2) ? kLf : 'b';
      }
      if (Below(4) == 0) text[at - 1] = Below(2) ? kCr : kLf;
    }
    return text;
  }

  std::string LongLines() {
    std::string text;
    for (std::size_t n = 1 + Below(3); n > 0; --n) {
      text += std::string(8000 + Below(1000), 'L');
      if (Below(3) == 0) text += kZ;
      text += Below(2) ? "\r\n" : "\r";
    }
    return text + Lines(Below(200), 0.05);
  }

  std::mt19937 random_;
};

std::vector<LineThresholds> ThresholdsFor(const LineTotals& totals, std::mt19937& random) {
  const std::int64_t none = CountAsMeasure(NoLimit);
  std::vector<LineThresholds> list;
  std::int64_t lines = totals.TotalLines;
  std::int64_t bytes = totals.CountedBytes;
  for (std::int64_t n : {std::int64_t{0}, std::int64_t{1}, lines - 1, lines, lines + 1,
                         static_cast<std::int64_t>(random() % (lines + 2))}) {
    list.push_back({n, none});
  }
  for (std::int64_t n : {std::int64_t{1}, std::int64_t{2}, bytes - 2, bytes - 1, bytes, bytes + 1,
                         static_cast<std::int64_t>(random() % (bytes + 3)),
                         static_cast<std::int64_t>(random() % (bytes + 3))}) {
    list.push_back({none, n});
  }
  list.push_back({static_cast<std::int64_t>(random() % (lines + 2)),
                  static_cast<std::int64_t>(random() % (bytes + 3))});
  list.push_back({none, none});
  return list;
}

TEST(FastLineEngineRandomTest, TotalsAndBoundariesEqualThePasses) {
  std::mt19937 random(20240521);
  const std::size_t blocks[] = {128, 256, 384, 1024, 1 << 20};
  const ScanKernel kernels[] = {ScanKernel::kBest, ScanKernel::kPortable, ScanKernel::kSse2,
                                ScanKernel::kAvx2};
  int cut_short = 0;  // inputs where a Ctrl-Z stopped the reading before the end
  for (int i = 0; i < 3000; ++i) {
    InputMaker maker(static_cast<std::uint32_t>(i) * 7919u + 1u);
    const std::string input = maker.Make(i);
    FastLineOptions options = SmallBlocks(
        blocks[i % 5], i % 4 == 0 ? 1 + static_cast<unsigned>(i / 4 % 4) : 1, kernels[i / 5 % 4]);
    LineTotals expected = PassTotals(input);
    std::vector<LineThresholds> thresholds = ThresholdsFor(expected, random);
    EngineRun run = RunEngine(input, options, thresholds);
    SCOPED_TRACE("input " + std::to_string(i) + ", " + std::to_string(input.size()) + " bytes");
    ASSERT_TRUE(run.Totals.has_value());
    ASSERT_EQ(run.Totals->TotalLines, expected.TotalLines);
    ASSERT_EQ(run.Totals->CountedBytes, expected.CountedBytes);
    if (expected.CountedBytes < static_cast<std::int64_t>(input.size())) ++cut_short;
    for (std::size_t t = 0; t < thresholds.size(); ++t) {
      LineBoundary want = PassBoundary(input, thresholds[t]);
      SCOPED_TRACE("thresholds " + std::to_string(thresholds[t].LineThreshold) + " lines, " +
                   std::to_string(thresholds[t].ByteThreshold) + " bytes");
      ASSERT_TRUE(run.Boundaries[t].has_value());
      ASSERT_EQ(run.Boundaries[t]->CutLine, want.CutLine);
      ASSERT_EQ(run.Boundaries[t]->CutOffset, want.CutOffset);
    }
  }
  // The inputs must have exercised the early stops, not only the plain end of the data.
  EXPECT_GT(cut_short, 300);
}

// The reader's own table of cases, through the engine with fills split over blocks and threads.
TEST(FastLineEngineRandomTest, ReaderCasesAtEveryBlockSize) {
  const std::string z(1, kZ);
  const std::vector<std::pair<std::string, LineTotals>> cases = {
      {"one\r\ntwo\r\n", {2, 10}},
      {"a\nb\r\n", {2, 5}},
      {"one\ntwo\n", {2, 8}},
      {"a\n\rb", {3, 4}},
      {"a\r\n\nb", {3, 5}},
      {std::string(127, 'x') + "\ny\n", {2, 130}},
      {std::string(127, 'x') + "\n" + z + "rest\n", {1, 128}},
      {"a\n" + z + "rest\n", {1, 2}},
      {"a\r\r\nb", {3, 5}},
      {std::string(127, 'x') + "\r\ny\r\n", {2, 132}},
      {"a\r\nb" + z + z, {2, 6}},
      {"a\r\n" + z + "rest\r\n", {1, 3}},
      {std::string(128, 'z') + z + std::string(127, 'q') + "next\r\n", {1, 128}},
      {std::string(128, 'z') + z + "q\r\nn\r\n", {2, 135}},
      {std::string(128, 'z') + z + "q\nn\n", {2, 133}},
      {std::string(9000, 'L') + "\r\nx\r\n", {2, 9005}},
      {"", {0, 0}},
      {z, {0, 0}},
      {std::string(255, 'w') + "\r" + z + "tail", {1, 256}},
      {std::string(255, 'w') + "\n" + z + "tail", {1, 256}},
  };
  for (std::size_t block : {128u, 256u, 4096u}) {
    for (unsigned threads : {1u, 3u}) {
      for (const auto& [input, want] : cases) {
        EngineRun run = RunEngine(input, SmallBlocks(block, threads, ScanKernel::kBest), {});
        SCOPED_TRACE(std::to_string(block) + " " + std::to_string(threads) + ": " + input);
        ASSERT_TRUE(run.Totals.has_value());
        EXPECT_EQ(run.Totals->TotalLines, want.TotalLines);
        EXPECT_EQ(run.Totals->CountedBytes, want.CountedBytes);
        LineTotals passes = PassTotals(input);
        EXPECT_EQ(passes.TotalLines, want.TotalLines);
        EXPECT_EQ(passes.CountedBytes, want.CountedBytes);
      }
    }
  }
}

// --- Whole line cuts: the dispatching LineCut (with small blocks) and the passes alone.

struct CutOutcome {
  int ExitCode = 0;
  std::string Out;
  std::optional<std::string> Output;
  CutResults Results;
};

template <typename Cut>
CutOutcome RunCut(const std::string& input, const CutSettings& settings, Cut cut,
                  const FaultPlan& faults = {}) {
  Harness harness(input, settings);
  harness.Host.Faults() = faults;
  CutOutcome outcome;
  try {
    outcome.Results = cut(harness.Context());
  } catch (const ProcessEnd& end) {
    outcome.ExitCode = end.ExitCode;
    outcome.Out = end.Trailer;
  }
  outcome.Out = harness.Host.StandardOutput() + outcome.Out;
  if (harness.Host.HasFile("/work/out")) outcome.Output = harness.Host.FileText("/work/out");
  EXPECT_EQ(harness.Host.FileText("/work/in"), input);
  return outcome;
}

void ExpectSameCut(const CutOutcome& fast, const CutOutcome& passes) {
  EXPECT_EQ(fast.ExitCode, passes.ExitCode);
  EXPECT_EQ(fast.Out, passes.Out);
  EXPECT_EQ(fast.Output, passes.Output);
  EXPECT_EQ(fast.Results.CutNeeded, passes.Results.CutNeeded);
  EXPECT_EQ(fast.Results.TotalLines, passes.Results.TotalLines);
  EXPECT_EQ(fast.Results.PreCutBytes, passes.Results.PreCutBytes);
  EXPECT_EQ(fast.Results.ExtractedBytes, passes.Results.ExtractedBytes);
  EXPECT_EQ(fast.Results.DeletedLines, passes.Results.DeletedLines);
  EXPECT_EQ(fast.Results.ExtractedLines, passes.Results.ExtractedLines);
}

// A deterministic input of `size` bytes: CR LF lines of 0 to 6 characters with a lone CR, a
// lone LF and a NUL now and then, and a Ctrl-Z at the end of every third size.
std::string GridInput(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) {
    text += std::string(i % 7, static_cast<char>('a' + i % 26));
    if (i % 11 == 5) text += '\n';
    if (i % 13 == 7) text += '\0';
    text += i % 5 == 3 ? "\r" : "\r\n";
  }
  text.resize(size);
  if (size % 3 == 2) text.back() = kZ;
  return text;
}

CutSettings GridSettings(bool lines, std::int32_t count, bool top, bool invert) {
  CutSettings settings;
  settings.DirectionGiven = true;
  settings.FromTop = top;
  settings.Invert = invert;
  settings.LinesGiven = lines;
  settings.SizeGiven = !lines;
  (lines ? settings.LineCount : settings.SizeCount) = count;
  settings.CmdLineEcho = "in out /grid ";
  return settings;
}

TEST(FastLineCutGridTest, EveryOptionEqualsThePasses) {
  std::vector<std::size_t> sizes;
  for (std::size_t s = 0; s <= 40; ++s) sizes.push_back(s);
  for (std::size_t around : {128u, 256u, 8192u, 8193u}) {
    for (std::size_t s = around - 2; s <= around + 2; ++s) sizes.push_back(s);
  }
  const FastLineOptions options = SmallBlocks(128, 3, ScanKernel::kBest);
  auto fast = [&](const CutContext& context) { return LineCutFast(context, options); };
  for (std::size_t size : sizes) {
    const std::string input = GridInput(size);
    const LineTotals totals = PassTotals(input);
    for (bool lines : {true, false}) {
      std::int64_t total = lines ? totals.TotalLines : totals.CountedBytes;
      // Every count on small inputs; on larger ones the edges and the middle.
      std::vector<std::int32_t> counts = {-1};
      for (std::int32_t n = 0; n <= (size <= 40 ? 40 : 3); ++n) counts.push_back(n);
      for (std::int64_t n = std::max<std::int64_t>(4, total - 2); n <= total + 2; ++n) {
        if (size > 40) counts.push_back(static_cast<std::int32_t>(n));
      }
      if (size > 40) counts.push_back(static_cast<std::int32_t>(total / 2));
      for (std::int32_t count : counts) {
        for (bool top : {false, true}) {
          for (bool invert : {false, true}) {
            CutSettings settings = GridSettings(lines, count, top, invert);
            SCOPED_TRACE("size " + std::to_string(size) + (lines ? " /L" : " /S") +
                         std::to_string(count) + (top ? " /TOP" : "") + (invert ? " /INV" : ""));
            ExpectSameCut(RunCut(input, settings, fast), RunCut(input, settings, LineCutByPasses));
            if (::testing::Test::HasFailure()) return;
          }
        }
      }
    }
  }
}

// The default engine (1 MiB blocks) with the dispatch LineCut makes.
TEST(FastLineCutGridTest, DefaultDispatchEqualsThePasses) {
  for (std::size_t size : {0u, 1u, 29u, 5000u, 70000u}) {
    const std::string input = GridInput(size);
    for (const CutSettings& settings :
         {GridSettings(true, 3, false, false), GridSettings(true, 3, true, true),
          GridSettings(false, 100, false, true), GridSettings(false, 100, true, false)}) {
      ExpectSameCut(RunCut(input, settings, LineCut), RunCut(input, settings, LineCutByPasses));
    }
  }
}

// --- Failed reads: the engine gives up, and the passes report the failure as always.

TEST(FastLineCutFaultTest, ReadFailuresEndTheRunAsThePassesDo) {
  std::string input = GridInput(20000);
  input[12000] = kZ;  // make sure the stop lands past some faults and before others
  input[11999] = kLf;
  input[11998] = kCr;
  struct Row {
    std::int64_t Offset;
    int Times;
  };
  for (const Row& row : {Row{0, -1}, Row{127, -1}, Row{5000, -1}, Row{11999, -1}, Row{12100, -1},
                         Row{15000, -1}, Row{19999, -1}, Row{5000, 1}, Row{15000, 1}}) {
    for (unsigned threads : {1u, 4u}) {
      FaultPlan faults;
      faults.ReadFaults.push_back({"/work/in", row.Offset, 162, row.Times, 0});
      for (const CutSettings& settings :
           {GridSettings(true, 10, false, false), GridSettings(true, 10, true, false),
            GridSettings(false, 3000, false, true)}) {
        SCOPED_TRACE("fault at " + std::to_string(row.Offset) + " times " +
                     std::to_string(row.Times) + ", threads " + std::to_string(threads));
        const FastLineOptions options = SmallBlocks(1024, threads, ScanKernel::kBest);
        CutOutcome fast = RunCut(
            input, settings, [&](const CutContext& c) { return LineCutFast(c, options); }, faults);
        CutOutcome passes = RunCut(input, settings, LineCutByPasses, faults);
        if (row.Times < 0) {
          // A lasting fault: the same ending, whichever reads meet it.
          ExpectSameCut(fast, passes);
        } else {
          // A fault that shows once is used up by whichever read meets it first; the passes
          // then read everything, as they would have without the engine.
          CutOutcome clean = RunCut(input, settings, LineCutByPasses);
          EXPECT_TRUE(fast.ExitCode == passes.ExitCode || fast.ExitCode == clean.ExitCode);
          if (fast.ExitCode == 0) ExpectSameCut(fast, clean);
        }
      }
    }
  }
}

TEST(FastLineCutFaultTest, FailureOnlyPastTheStopStillCuts) {
  // Reading stops at the Ctrl-Z at offset 8, which begins a line. The engine's one block covers
  // offset 8500 as well and fails there; it gives up, and the passes, which never read that far,
  // cut as usual. The copy of the first line reads one block, which ends before the fault.
  std::string input = "ab\r\ncd\r\n\x1a" + std::string(9000, 'x');
  FaultPlan faults;
  faults.ReadFaults.push_back({"/work/in", 8500, 162, -1, 0});
  CutSettings settings = GridSettings(true, 1, true, false);
  CutOutcome fast = RunCut(input, settings, LineCut, faults);
  EXPECT_EQ(fast.ExitCode, 0) << fast.Out;
  EXPECT_EQ(fast.Output, "ab\r\n");
  EXPECT_EQ(fast.Results.TotalLines, 2);
  ExpectSameCut(fast, RunCut(input, settings, LineCutByPasses, faults));
}

TEST(FastLineCutFaultTest, InterruptOnAWorkerThreadEndsTheRun) {
  const std::string input = GridInput(50000);
  const FastLineOptions options = SmallBlocks(256, 4, ScanKernel::kBest);
  for (std::int64_t at : {2, 10, 60, 150}) {
    FaultPlan faults;
    faults.InterruptAtOperation = at;
    CutOutcome outcome = RunCut(
        input, GridSettings(true, 5, false, false),
        [&](const CutContext& c) { return LineCutFast(c, options); }, faults);
    EXPECT_EQ(outcome.ExitCode, kInterruptExitCode) << at;
    EXPECT_FALSE(outcome.Output.has_value()) << at;
  }
}

// A file that passes every operation on to another one, for the recording files below, which
// each watch only the reads at an offset.
class ForwardingFile : public ByteFile {
 public:
  explicit ForwardingFile(ByteFile& file) : file_(file) {}

  bool CanReadAt() const override { return file_.CanReadAt(); }
  IoResult<std::size_t> Read(void* data, std::size_t count) override {
    return file_.Read(data, count);
  }
  IoResult<std::size_t> Write(const void* data, std::size_t count) override {
    return file_.Write(data, count);
  }
  IoStatus Flush() override { return file_.Flush(); }
  IoStatus Seek(std::int64_t offset) override { return file_.Seek(offset); }
  IoResult<std::int64_t> Size() override { return file_.Size(); }
  std::int64_t Position() const override { return file_.Position(); }
  IoStatus Truncate(std::int64_t size) override { return file_.Truncate(size); }
  IoStatus Close() override { return file_.Close(); }
  bool IsRegular() const override { return file_.IsRegular(); }

 protected:
  ByteFile& file_;
};

// The input's reads as the engine makes them, with the threads they come from. Starting a thread
// costs about a millisecond under Wine, so a small input must be read on the calling thread alone.
// With `hold_first` the first read waits (for a while) until a second thread reads, so that a
// started worker is seen even when the calling thread could have scanned everything alone.
class ThreadRecordingFile final : public ForwardingFile {
 public:
  ThreadRecordingFile(ByteFile& file, bool hold_first)
      : ForwardingFile(file), hold_first_(hold_first) {}

  IoResult<std::size_t> ReadAt(std::int64_t offset, void* data, std::size_t count) override {
    {
      std::unique_lock lock(mutex_);
      readers_.insert(std::this_thread::get_id());
      changed_.notify_all();
      if (hold_first_) {
        hold_first_ = false;
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return readers_.size() > 1; });
      }
    }
    return file_.ReadAt(offset, data, count);
  }
  std::size_t Readers() {
    std::lock_guard lock(mutex_);
    return readers_.size();
  }

 private:
  bool hold_first_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::thread::id> readers_;
};

TEST(FastLineEngineThreadsTest, SmallInputsAreReadOnTheCallingThreadOnly) {
  // Several blocks and segments, but less than two threads' share of bytes.
  const std::string input = GridInput(3 << 20);
  struct Case {
    const char* Name;
    FastLineOptions Options;
    bool HoldFirst;
    std::size_t Readers;
  };
  FastLineOptions defaults;
  FastLineOptions shared = defaults;
  shared.BlockSize = 64 << 10;
  shared.BytesPerThread = 1 << 20;
  shared.MaxThreads = 2;
  FastLineOptions just_below = shared;
  just_below.BytesPerThread = (static_cast<std::int64_t>(input.size()) / 2) + 1;
  const Case cases[] = {{"default options", defaults, false, 1},
                        {"just below two shares", just_below, false, 1},
                        {"two shares: a worker reads too", shared, true, 2}};
  for (const Case& c : cases) {
    Harness harness(input);
    auto file = harness.Host.OpenForReading("/work/in").Value;
    ASSERT_NE(file, nullptr);
    ThreadRecordingFile recorder(*file, c.HoldFirst);
    FastLineEngine engine(harness.Host, recorder, c.Options);
    std::optional<LineTotals> totals = engine.CountLines();
    ASSERT_TRUE(totals.has_value()) << c.Name;
    const LineTotals expected = PassTotals(input);
    EXPECT_EQ(totals->TotalLines, expected.TotalLines) << c.Name;
    EXPECT_EQ(totals->CountedBytes, expected.CountedBytes) << c.Name;
    EXPECT_EQ(recorder.Readers(), c.Readers) << c.Name;
    EXPECT_EQ(harness.Host.FileText("/work/in"), input) << c.Name;
  }
}

// The scan's reads of an input: the block each one was for, with how often. A read of a block
// also takes the byte before it, so it starts one byte early except at the input's start.
class BlockRecordingFile final : public ForwardingFile {
 public:
  BlockRecordingFile(ByteFile& file, std::size_t block) : ForwardingFile(file), block_(block) {}

  IoResult<std::size_t> ReadAt(std::int64_t offset, void* data, std::size_t count) override {
    if (count > 1) {
      std::lock_guard lock(mutex_);
      ++reads_[static_cast<std::size_t>(offset == 0 ? 0 : offset + 1) / block_];
    }
    return file_.ReadAt(offset, data, count);
  }
  std::map<std::size_t, int> Reads() {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  std::size_t block_;
  std::mutex mutex_;
  std::map<std::size_t, int> reads_;
};

// Threads read runs of neighbouring segments and take over the rest of others' runs: whatever
// the number of threads and segments, and wherever a Ctrl-Z stops the reading (in the first
// segment of a later thread's run, in the last segment, nowhere), every block before the stop is
// read once and the figures are the passes'.
TEST(FastLineEngineThreadsTest, EveryBlockBeforeTheStopIsReadOnce) {
  constexpr std::size_t kBlock = 128;
  // Fills that each end a line, so a Ctrl-Z at a fill's start begins a line and stops there.
  const std::string fill = std::string(kBlock - 2, 'x') + "\r\n";
  for (std::size_t blocks : {1u, 5u, 63u, 64u, 65u, 129u, 200u}) {
    const std::size_t per_segment = (blocks + 63) / 64;
    const std::size_t segments = (blocks + per_segment - 1) / per_segment;
    for (unsigned threads : {2u, 5u, 8u, 16u}) {
      const std::size_t used = std::min<std::size_t>(threads, segments);
      // The block where reading stops: a later thread's first, the last segment's, or none.
      const std::size_t later_run = segments * (used - 1) / used * per_segment;
      const std::size_t last_segment = (segments - 1) * per_segment;
      for (std::size_t stop : {later_run, last_segment, blocks}) {
        std::string input;
        for (std::size_t b = 0; b < blocks; ++b) input += fill;
        if (stop < blocks) input[stop * kBlock] = kZ;
        SCOPED_TRACE(std::to_string(blocks) + " blocks, " + std::to_string(threads) +
                     " threads, stop in block " + std::to_string(stop));
        Harness harness(input);
        auto file = harness.Host.OpenForReading("/work/in").Value;
        ASSERT_NE(file, nullptr);
        BlockRecordingFile recorder(*file, kBlock);
        FastLineEngine engine(harness.Host, recorder,
                              SmallBlocks(kBlock, threads, ScanKernel::kBest));
        std::optional<LineTotals> totals = engine.CountLines();
        ASSERT_TRUE(totals.has_value());
        const LineTotals expected = PassTotals(input);
        EXPECT_EQ(totals->TotalLines, expected.TotalLines);
        EXPECT_EQ(totals->CountedBytes, expected.CountedBytes);
        EXPECT_EQ(totals->CountedBytes, static_cast<std::int64_t>(stop * kBlock));
        const std::map<std::size_t, int> reads = recorder.Reads();
        for (std::size_t b = 0; b < std::min(stop + 1, blocks); ++b) {
          auto found = reads.find(b);
          EXPECT_EQ(found == reads.end() ? 0 : found->second, 1) << "block " << b;
        }
        EXPECT_EQ(harness.Host.FileText("/work/in"), input);
      }
    }
  }
}

// A sparse input: the holes (zeros in the underlying input) are told by DataFrom, as SEEK_DATA and
// SEEK_HOLE tell them, and every read of more than one byte that takes a byte of a hole is
// recorded. A single byte read at an offset (the byte before a stop, say) copies a zero and gives
// the hole no page; a block read or a mapping is what would.
class HoledFile final : public ForwardingFile {
 public:
  // `holes`: sorted, apart and not touching, as a file system reports them.
  HoledFile(ByteFile& file, std::vector<std::pair<std::int64_t, std::int64_t>> holes)
      : ForwardingFile(file), holes_(std::move(holes)) {}

  IoResult<DataStretch> DataFrom(std::int64_t offset, std::int64_t size) override {
    std::int64_t start = offset;
    for (const auto& [hole_start, hole_end] : holes_) {
      if (start >= hole_start && start < hole_end) start = hole_end;
      if (start < hole_start) return {{std::min(start, size), std::min(hole_start, size)}};
    }
    return {{std::min(start, size), size}};
  }
  IoResult<std::size_t> ReadAt(std::int64_t offset, void* data, std::size_t count) override {
    if (count > 1) {
      std::lock_guard lock(mutex_);
      for (const auto& [hole_start, hole_end] : holes_) {
        hole_bytes_read_ += std::max<std::int64_t>(
            0, std::min(hole_end, offset + static_cast<std::int64_t>(count)) -
                   std::max(hole_start, offset));
      }
    }
    return file_.ReadAt(offset, data, count);
  }
  std::int64_t HoleBytesRead() {
    std::lock_guard lock(mutex_);
    return hole_bytes_read_;
  }

 private:
  std::vector<std::pair<std::int64_t, std::int64_t>> holes_;
  std::mutex mutex_;
  std::int64_t hole_bytes_read_ = 0;
};

// Holes hold no line end and nothing that begins a line, so passing over them changes no figure:
// random inputs with holes of several sizes at the start, the end and in between (data right
// after a hole beginning with an LF or a Ctrl-Z, which the zero before decides), scanned in
// blocks smaller and larger than the holes, on one thread and on several. The totals and every
// boundary are the passes' over the same bytes, and no block read touches a hole.
TEST(FastLineEngineHoleTest, HolesAreNeverReadAndChangeNoFigure) {
  std::mt19937 random(20270104);
  const std::size_t grains[] = {128, 256, 512};
  const std::size_t blocks[] = {128, 256, 1024, 1 << 20};
  int holes_passed = 0;
  for (int i = 0; i < 600; ++i) {
    InputMaker maker(static_cast<std::uint32_t>(i) * 104729u + 3u);
    const std::size_t grain = grains[i % 3];
    // Stretches of data and holes, each a whole number of grains except the last.
    std::string input;
    std::vector<std::pair<std::int64_t, std::int64_t>> holes;
    bool hole = i % 2 == 0;  // every other input begins with a hole
    const int stretches = 1 + static_cast<int>(random() % 6);
    for (int k = 0; k < stretches; ++k, hole = !hole) {
      const bool last = k + 1 == stretches;
      if (hole) {
        // A hole at the end may end anywhere: the file's size is no multiple of anything.
        const std::size_t length = grain * (1 + random() % 5) + (last ? random() % grain : 0);
        holes.emplace_back(input.size(), input.size() + length);
        input += std::string(length, '\0');
        continue;
      }
      std::string data = maker.Make(i + k);
      if (data.empty()) data = "x";
      if (random() % 3 == 0) data[0] = random() % 2 ? kLf : kZ;
      if (!last) data.resize((data.size() + grain - 1) / grain * grain, 'd');
      input += data;
    }
    FastLineOptions options =
        SmallBlocks(blocks[i / 3 % 4], 1 + static_cast<unsigned>(i % 5), ScanKernel::kBest);
    SCOPED_TRACE("input " + std::to_string(i) + ", " + std::to_string(input.size()) + " bytes, " +
                 std::to_string(holes.size()) + " holes");
    const LineTotals expected = PassTotals(input);
    const std::vector<LineThresholds> thresholds = ThresholdsFor(expected, random);
    Harness harness(input);
    auto file = harness.Host.OpenForReading("/work/in").Value;
    ASSERT_NE(file, nullptr);
    HoledFile holed(*file, holes);
    FastLineEngine engine(harness.Host, holed, options);
    std::optional<LineTotals> totals = engine.CountLines();
    ASSERT_TRUE(totals.has_value());
    EXPECT_EQ(totals->TotalLines, expected.TotalLines);
    EXPECT_EQ(totals->CountedBytes, expected.CountedBytes);
    for (const LineThresholds& t : thresholds) {
      const LineBoundary want = PassBoundary(input, t);
      std::optional<LineBoundary> got = engine.FindBoundary(t);
      SCOPED_TRACE("thresholds " + std::to_string(t.LineThreshold) + " lines, " +
                   std::to_string(t.ByteThreshold) + " bytes");
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->CutLine, want.CutLine);
      EXPECT_EQ(got->CutOffset, want.CutOffset);
    }
    EXPECT_EQ(holed.HoleBytesRead(), 0);
    if (!holes.empty() && holes.front().first < expected.CountedBytes) ++holes_passed;
    EXPECT_EQ(harness.Host.FileText("/work/in"), input);
  }
  // Most inputs must have had a hole before the reading stopped, not only past it.
  EXPECT_GT(holes_passed, 300);
}

// A hole that reaches the end of the file is told as no data at all, and the file is then asked
// whether it still holds all its bytes: one cut shorter meanwhile makes the engine give up, so
// the passes meet the shortage as a line cut must.
class ShrunkHoleFile final : public ForwardingFile {
 public:
  using ForwardingFile::ForwardingFile;
  IoResult<DataStretch> DataFrom(std::int64_t, std::int64_t) override {
    return {{}, {dos::kHardwareFailure, EIO}};
  }
};

TEST(FastLineEngineHoleTest, AnInputCutShorterMakesTheEngineGiveUp) {
  const std::string input = GridInput(5000);
  for (unsigned threads : {1u, 4u}) {
    Harness harness(input);
    auto file = harness.Host.OpenForReading("/work/in").Value;
    ASSERT_NE(file, nullptr);
    ShrunkHoleFile shrunk(*file);
    FastLineEngine engine(harness.Host, shrunk, SmallBlocks(256, threads, ScanKernel::kBest));
    EXPECT_FALSE(engine.CountLines().has_value()) << threads;
    EXPECT_EQ(harness.Host.FileText("/work/in"), input);
  }
}

}  // namespace
}  // namespace velna::testing
