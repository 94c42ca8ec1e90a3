// The boundary grid: the product against the reference model on every grid input, at every count
// from 0 to 40 and around the input's totals, for every cut kind, from every kind of input and
// always from a pipe too. Three
// levels are compared: the line reader (each line and the offset after it), the line cut's passes
// (totals and boundary for each threshold), and the whole run (output, standard output, exit code).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cut/line_cut.h"
#include "cut/open_input.h"
#include "driver/program_run.h"
#include "lines/fast_line_engine.h"
#include "lines/long_line_reader.h"
#include "platform/simulated/simulated_platform.h"
#include "tests/model/grid_inputs.h"
#include "tests/model/line_model.h"
#include "tests/shared/cut_context_fixture.h"

namespace velna::model {
namespace {

// Collects disagreements from the worker threads; the test thread shows a few in full and counts
// all of them.
class Disagreements {
 public:
  void Add(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shown_.size() < 8) shown_.push_back(what);
    ++count_;
  }
  // Call on the test thread once the workers are done.
  int Report() const {
    for (const std::string& what : shown_) ADD_FAILURE() << what;
    return count_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> shown_;
  int count_ = 0;
};

// Runs `check` on every grid input, spread over the machine's cores: each call sets up its own
// simulated platform, so the runs share nothing. Gives the number of cases the calls counted.
long ForEachInput(const std::function<long(const GridInput&)>& check) {
  static const std::vector<GridInput> inputs = GridInputs();
  std::atomic<std::size_t> next{0};
  std::atomic<long> cases{0};
  auto work = [&] {
    for (std::size_t i = next++; i < inputs.size(); i = next++) cases += check(inputs[i]);
  };
  std::vector<std::thread> workers;
  const unsigned count = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
  for (unsigned t = 1; t < count; ++t) workers.emplace_back(work);
  work();
  for (std::thread& worker : workers) worker.join();
  return cases;
}

// Under the sanitizers each whole run costs the mapping and unmapping of the engine's 1 MiB block,
// so there every other case runs (2 is prime to the three kinds of input, which keep their turns);
// the normal build runs them all.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kCaseStride = 2;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t kCaseStride = 2;
#else
constexpr std::size_t kCaseStride = 1;
#endif
#else
constexpr std::size_t kCaseStride = 1;
#endif

constexpr std::uint16_t kEnterKey = 0x1C0D;  // ends a help screen

// Counts from 0 to 40, around the total and at the extremes. Past total + 3 every count is the
// same case (the input is shorter than the part asked for), so one of them, total + 5, stands for
// the rest.
std::vector<std::int32_t> CountsFor(std::int64_t total) {
  std::set<std::int64_t> counts;
  for (std::int64_t n = 0; n <= 40 && n <= total + 3; ++n) counts.insert(n);
  for (std::int64_t d = -2; d <= 2; ++d) counts.insert(total + d);
  counts.insert(total + 5);
  counts.insert(total / 2);
  // No limit (typed as 2147483647), just below it, and negative counts, which are refused: the
  // help screen, also for the two whose bottom subtraction would overflow.
  counts.insert({2147483647, 2147483646, -1, -2147483647, -2147483647 - 1});
  std::vector<std::int32_t> result;
  for (std::int64_t n : counts) {
    if (n >= -2147483647 - 1 && n <= 2147483647) result.push_back(static_cast<std::int32_t>(n));
  }
  return result;
}

void Prepare(SimulatedPlatform& platform, InputKind kind, const std::string& input) {
  switch (kind) {
    case InputKind::kNamedFile:
      platform.AddFile(InputFilePath(), ToBytes(input));
      break;
    case InputKind::kRedirectedFile:
      platform.AddFile(InputFilePath(), ToBytes(input));
      platform.RedirectStandardInput(InputFilePath());
      break;
    case InputKind::kPipe:
      platform.SetStandardInputPipe(ToBytes(input));
      break;
  }
}

// The input must come out of every run as it went in; a pipe is only read, and leaves no file.
std::string InputDamage(const SimulatedPlatform& platform, InputKind kind,
                        const std::string& input) {
  if (kind == InputKind::kPipe) {
    return platform.HasFile(InputFilePath()) ? "a file appeared under the input's name" : "";
  }
  if (!platform.HasFile(InputFilePath())) return "the input file is gone";
  return platform.FileText(InputFilePath()) == input ? "" : "the input file changed";
}

const char* KindName(InputKind kind) {
  switch (kind) {
    case InputKind::kNamedFile:
      return "named file";
    case InputKind::kRedirectedFile:
      return "redirected standard input";
    case InputKind::kPipe:
      return "standard input pipe";
  }
  return "?";
}

std::string Describe(const GridInput& input, const ModelCommand& command) {
  std::string text = std::string("input ") + input.Name + " \"" + Printable(input.Bytes, 80) +
                     "\" from " + KindName(command.Input) + ", parameters:";
  for (const std::string& parameter : Parameters(command)) text += " " + parameter;
  return text;
}

// With `fault_once`, the input's first read at offset 0 fails once: the fast line engine gives up
// on it and the line cut runs the three passes instead, which then read without trouble.
ObservedRun RunProduct(const ModelCommand& command, const std::string& input, std::string& damage,
                       bool fault_once = false) {
  SimulatedPlatform platform;
  Prepare(platform, command.Input, input);
  if (fault_once) {
    FaultPlan::ReadFault fault;
    fault.Name = command.Input == InputKind::kNamedFile ? InputFilePath() : "";
    fault.Offset = 0;
    fault.Times = 1;
    platform.Faults().ReadFaults.push_back(fault);
  }
  platform.SetParameters(Parameters(command));
  platform.TestConsole().Keys.push_back(kEnterKey);  // for a help screen
  ObservedRun observed;
  observed.ExitCode = RunProgram(platform);
  observed.HelpShown = !platform.TestConsole().Writes().empty();
  observed.StandardOutput = platform.StandardOutput();
  if (platform.HasFile(OutputFilePath())) observed.OutputFile = platform.FileText(OutputFilePath());
  if (platform.HasFile(ReportFilePath())) observed.ReportFile = platform.FileText(ReportFilePath());
  damage = InputDamage(platform, command.Input, input);
  damage += StandardErrorProblem(observed.ExitCode, platform.StandardError(),
                                 observed.HelpShown && !Parameters(command).empty());
  return observed;
}

struct CutKind {
  bool Lines;
  bool Binary;
  Direction From;
  bool Invert;
};

std::vector<CutKind> CutKinds() {
  std::vector<CutKind> kinds;
  for (int mode = 0; mode < 3; ++mode) {
    for (Direction direction : {Direction::kTop, Direction::kBottom}) {
      for (bool invert : {false, true}) kinds.push_back({mode == 0, mode == 2, direction, invert});
    }
  }
  return kinds;
}

// Line thresholds from 0 past the last line, byte thresholds around every line end (every 37th
// on long inputs), and both at once, where whichever is met first decides.
std::vector<LineThresholds> ThresholdsFor(const std::vector<ModelLine>& lines) {
  const ModelTotals want = CountLines(lines);
  std::vector<LineThresholds> thresholds;
  const std::size_t stride = lines.size() > 200 ? 37 : 1;
  for (std::int64_t t = 0; t <= want.TotalLines + 1; t += static_cast<std::int64_t>(stride)) {
    thresholds.push_back({t, kUnbounded});
  }
  thresholds.push_back({want.TotalLines, kUnbounded});
  for (std::size_t i = 0; i < lines.size(); i += stride) {
    for (std::int64_t d = -1; d <= 1; ++d) thresholds.push_back({kUnbounded, lines[i].End + d});
  }
  thresholds.push_back({kUnbounded, 0});
  thresholds.push_back({kUnbounded, want.CountedBytes + 1});
  thresholds.push_back({want.TotalLines / 2, want.CountedBytes / 3});
  return thresholds;
}

std::string BoundaryDifference(const std::string& name, const LineThresholds& threshold,
                               const LineBoundary& got, const ModelBoundary& want) {
  if (got.CutLine == want.CutLine && got.CutOffset == want.CutOffset) return "";
  return name + ": thresholds " + std::to_string(threshold.LineThreshold) + " lines, " +
         std::to_string(threshold.ByteThreshold) + " bytes give line " +
         std::to_string(got.CutLine) + " offset " + std::to_string(got.CutOffset) + "; expected " +
         std::to_string(want.CutLine) + ", " + std::to_string(want.CutOffset);
}

// One run of the product against the model; false when they disagree.
void Compare(const GridInput& input, const ModelCommand& command, Disagreements& disagreements,
             bool fault_once = false) {
  std::string damage;
  const ObservedRun observed = RunProduct(command, input.Bytes, damage, fault_once);
  const std::string problem = Discrepancy(PredictRun(command, input.Bytes), observed) + damage;
  if (!problem.empty()) disagreements.Add(Describe(input, command) + "\n" + problem);
}

TEST(BoundaryGridTest, WholeRunsMatchTheModel) {
  Disagreements disagreements;
  const long cases = ForEachInput([&](const GridInput& input) {
    long done = 0;
    const ModelTotals totals = CountLines(ReadLines(input.Bytes));
    static const std::vector<CutKind> kinds = CutKinds();
    for (const CutKind& kind : kinds) {
      const std::int64_t total = kind.Lines    ? totals.TotalLines
                                 : kind.Binary ? static_cast<std::int64_t>(input.Bytes.size())
                                               : totals.CountedBytes;
      // Each case runs from one kind of input, the kinds taking turns along the counts, so that
      // every kind meets every input, cut kind and region of counts at a third of the runs.
      static constexpr InputKind kInputKinds[] = {InputKind::kNamedFile, InputKind::kRedirectedFile,
                                                  InputKind::kPipe};
      std::size_t turn = input.Bytes.size() + static_cast<std::size_t>(&kind - &kinds[0]);
      for (std::int32_t count : CountsFor(total)) {
        if (turn++ % kCaseStride != 0) continue;
        ModelCommand command;
        command.Input = kInputKinds[(turn - 1) % 3];
        command.From = kind.From;
        command.Invert = kind.Invert;
        command.Binary = kind.Binary;
        (kind.Lines ? command.Lines : command.Size) = count;
        Compare(input, command, disagreements);
        ++done;
        // Every case through a pipe as well: a cut without /INV reads it once and keeps its
        // part, one with /INV copies it first, and neither may differ from the file's cut.
        if (command.Input != InputKind::kPipe) {
          command.Input = InputKind::kPipe;
          Compare(input, command, disagreements);
          ++done;
        }
      }
    }
    return done;
  });
  RecordProperty("cases", static_cast<int>(cases));
  std::printf("[ grid     ] %ld whole runs compared with the model\n", cases);
  EXPECT_EQ(disagreements.Report(), 0);
}

// The rarer shapes of a command line on the smaller inputs: no direction, both directions, /L
// with /S, /L with /BIN, a count typed apart, output to standard output, the report in a file.
TEST(BoundaryGridTest, CommandLineVariantsMatchTheModel) {
  Disagreements disagreements;
  const long cases = ForEachInput([&](const GridInput& input) {
    if (input.Bytes.size() > 256) return 0L;
    long done = 0;
    const ModelTotals totals = CountLines(ReadLines(input.Bytes));
    for (std::int32_t count : {0, 1, 2, 3, 7, -1, -2147483647}) {
      for (int variant = 0; variant < 8; ++variant) {
        ModelCommand command;
        command.Invert = variant % 2 == 1;
        command.From = variant < 4 ? Direction::kNone : Direction::kBoth;
        command.Lines = count;
        switch (variant / 2) {
          case 0:
            command.Size = static_cast<std::int32_t>(totals.CountedBytes / 2);
            break;
          case 1:
            command.Binary = true;
            command.NamedOutput = false;
            break;
          case 2:
            command.Lines.reset();
            command.Size = count;
            command.CountApart = true;
            command.ReportFile = true;
            break;
          case 3:
            command.Lines.reset();
            command.Size = count;
            command.Binary = true;
            command.ReportFile = true;
            command.Input = InputKind::kPipe;
            break;
        }
        Compare(input, command, disagreements);
        ++done;
      }
    }
    return done;
  });
  RecordProperty("cases", static_cast<int>(cases));
  EXPECT_EQ(disagreements.Report(), 0);
}

// Whole line cuts through the general path: the engine meets a read that fails once and hands
// the cut to the three passes, and nothing of the run may show it.
TEST(BoundaryGridTest, LineCutsAfterTheEngineGivesUpMatchTheModel) {
  Disagreements disagreements;
  const long cases = ForEachInput([&](const GridInput& input) {
    if (input.Bytes.empty() || input.Bytes.size() > 256) return 0L;
    long done = 0;
    const ModelTotals totals = CountLines(ReadLines(input.Bytes));
    std::size_t turn = input.Bytes.size();
    for (const CutKind& kind : CutKinds()) {
      if (kind.Binary) continue;
      const std::int64_t total = kind.Lines ? totals.TotalLines : totals.CountedBytes;
      for (std::int64_t count : {std::int64_t{0}, std::int64_t{1}, std::int64_t{2}, total - 1,
                                 total, total + 1, std::int64_t{-1}}) {
        static constexpr InputKind kInputKinds[] = {InputKind::kNamedFile,
                                                    InputKind::kRedirectedFile, InputKind::kPipe};
        if (turn++ % kCaseStride != 0) continue;
        ModelCommand command;
        command.Input = kInputKinds[(turn - 1) % 3];
        // Only a cut with /INV copies its pipe and hands the copy to the engine; the others
        // read the pipe once, where a failed read is the pipe's own.
        if (command.Input == InputKind::kPipe && !kind.Invert) {
          command.Input = InputKind::kRedirectedFile;
        }
        command.From = kind.From;
        command.Invert = kind.Invert;
        (kind.Lines ? command.Lines : command.Size) = static_cast<std::int32_t>(count);
        Compare(input, command, disagreements, true);
        ++done;
      }
    }
    return done;
  });
  RecordProperty("cases", static_cast<int>(cases));
  EXPECT_EQ(disagreements.Report(), 0);
}

TEST(BoundaryGridTest, ReaderLinesAndOffsetsMatchTheModel) {
  Disagreements disagreements;
  const long cases = ForEachInput([&](const GridInput& input) {
    SimulatedPlatform platform;
    platform.AddFile(InputFilePath(), ToBytes(input.Bytes));
    TextStream stream;
    std::unique_ptr<ByteFile> file = platform.OpenForReading(InputFilePath()).Value;
    if (!file || !OpenTextInput(stream, *file).Ok()) {
      disagreements.Add(input.Name + ": cannot open");
      return 0L;
    }
    LineBuffer line;
    const std::vector<ModelLine> expected = ReadLines(input.Bytes);
    std::size_t index = 0;
    while (!TextEof(stream) && index <= expected.size()) {
      if (LineReadResult read = ReadLongLine(stream, line); !read) {
        disagreements.Add(input.Name + ": the reader failed with " +
                          std::to_string(read.FailedRefillError.Dos));
        break;
      }
      if (index < expected.size()) {
        const ModelLine& want = expected[index];
        const std::string got(reinterpret_cast<const char*>(line.Bytes.data()), want.Stored.size());
        if (got != want.Stored || line.Bytes[want.Stored.size()] != 0 ||
            TextPosition(stream) != want.End) {
          disagreements.Add(input.Name + ": line " + std::to_string(index + 1) + " is \"" +
                            Printable(got) + "\" ending at " +
                            std::to_string(TextPosition(stream)) + ", expected \"" +
                            Printable(want.Stored) + "\" ending at " + std::to_string(want.End));
        }
      }
      ++index;
    }
    if (index != expected.size()) {
      disagreements.Add(input.Name + ": " + std::to_string(index) + " lines, expected " +
                        std::to_string(expected.size()));
    }
    if (stream.Error.Failed()) disagreements.Add(input.Name + ": an error is pending");
    const std::string damage = InputDamage(platform, InputKind::kNamedFile, input.Bytes);
    if (!damage.empty()) disagreements.Add(input.Name + ": " + damage);
    return static_cast<long>(index);
  });
  RecordProperty("lines", static_cast<int>(cases));
  EXPECT_EQ(disagreements.Report(), 0);
}

// The line cut's passes called directly: the totals, and the boundary for every threshold.
TEST(BoundaryGridTest, PassesMatchTheModelForEveryThreshold) {
  Disagreements disagreements;
  const long cases = ForEachInput([&](const GridInput& input) {
    long done = 0;
    const std::vector<ModelLine> lines = ReadLines(input.Bytes);
    for (InputKind kind : {InputKind::kNamedFile, InputKind::kPipe}) {
      SimulatedPlatform platform;
      Prepare(platform, kind, input.Bytes);
      CutSettings settings;
      settings.LinesGiven = true;
      RunPaths paths;
      if (kind == InputKind::kNamedFile) paths.InputPath = paths.InputToken = InputFilePath();
      velna::testing::CutContextFixture cut(platform, settings, paths);
      const CutContext context = cut.Context();

      const ModelTotals want = CountLines(lines);
      // Opened once, as a cut opens it: a pipe is copied by this opening, and every pass below
      // reads that copy again from its first byte.
      std::unique_ptr<ByteFile> file = OpenInputOrAbort(context);
      const LineTotals got = CountInputLines(context, *file);
      if (got.TotalLines != want.TotalLines || got.CountedBytes != want.CountedBytes) {
        disagreements.Add(input.Name + ": totals " + std::to_string(got.TotalLines) + " lines, " +
                          std::to_string(got.CountedBytes) + " bytes; expected " +
                          std::to_string(want.TotalLines) + ", " +
                          std::to_string(want.CountedBytes));
      }

      const std::vector<LineThresholds> thresholds = ThresholdsFor(lines);
      for (const LineThresholds& threshold : thresholds) {
        const ModelBoundary expected =
            FindBoundary(lines, threshold.LineThreshold, threshold.ByteThreshold);
        const std::string problem = BoundaryDifference(
            input.Name, threshold, FindLineBoundary(context, *file, threshold), expected);
        if (!problem.empty()) disagreements.Add(problem);
        ++done;
      }
      const std::string damage = InputDamage(platform, kind, input.Bytes);
      if (!damage.empty()) disagreements.Add(input.Name + ": " + damage);
    }
    return done;
  });
  RecordProperty("cases", static_cast<int>(cases));
  EXPECT_EQ(disagreements.Report(), 0);
}

// The fast line engine in blocks of a few fills, on several threads and with each byte-counting
// kernel, so that even these small inputs are split into many segments.
TEST(BoundaryGridTest, FastEngineInSmallBlocksMatchesTheModel) {
  struct Setup {
    std::size_t Block;
    unsigned Threads;
    ScanKernel Kernel;
  };
  const Setup setups[] = {{128, 4, ScanKernel::kPortable},
                          {256, 3, ScanKernel::kSse2},
                          {384, 8, ScanKernel::kAvx2},
                          {512, 2, ScanKernel::kBest},
                          {1 << 20, 1, ScanKernel::kBest}};
  Disagreements disagreements;
  const long cases = ForEachInput([&](const GridInput& input) {
    long done = 0;
    const std::vector<ModelLine> lines = ReadLines(input.Bytes);
    const ModelTotals want = CountLines(lines);
    for (const Setup& setup : setups) {
      SimulatedPlatform platform;
      platform.AddFile(InputFilePath(), ToBytes(input.Bytes));
      std::unique_ptr<ByteFile> file = platform.OpenForReading(InputFilePath()).Value;
      if (!file || !file->CanReadAt()) {
        disagreements.Add(input.Name + ": no positional reads on a simulated file");
        return done;
      }
      FastLineOptions options;
      options.BlockSize = setup.Block;
      options.MaxThreads = setup.Threads;
      options.BytesPerThread = 1;
      options.Kernel = setup.Kernel;
      const std::string where = input.Name + " in blocks of " + std::to_string(setup.Block);
      FastLineEngine engine(platform, *file, options);
      const std::optional<LineTotals> totals = engine.CountLines();
      if (!totals || totals->TotalLines != want.TotalLines ||
          totals->CountedBytes != want.CountedBytes) {
        disagreements.Add(where + ": the totals differ from the model's");
        continue;
      }
      for (const LineThresholds& threshold : ThresholdsFor(lines)) {
        const std::optional<LineBoundary> boundary = engine.FindBoundary(threshold);
        const ModelBoundary expected =
            FindBoundary(lines, threshold.LineThreshold, threshold.ByteThreshold);
        const std::string problem = boundary
                                        ? BoundaryDifference(where, threshold, *boundary, expected)
                                        : where + ": no boundary";
        if (!problem.empty()) disagreements.Add(problem);
        ++done;
      }
      file->Close();
      const std::string damage = InputDamage(platform, InputKind::kNamedFile, input.Bytes);
      if (!damage.empty()) disagreements.Add(where + ": " + damage);
    }
    return done;
  });
  RecordProperty("cases", static_cast<int>(cases));
  EXPECT_EQ(disagreements.Report(), 0);
}

}  // namespace
}  // namespace velna::model
