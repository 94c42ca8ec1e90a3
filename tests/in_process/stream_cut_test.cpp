// The cut of a pipe read once (stream_keeper.h) against the cut of the same pipe copied whole
// first: on every input of the table, for every cut kind that keeps a bounded part and counts
// around each input's totals, with the kept part in chunks small enough to move most of it to
// the temporary file, both must give the same output, report, figures and ending. The temporary
// file must hold no more than the kept part, and its failures and the pipe's must end the run
// as the copy's did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "cut/byte_cut.h"
#include "cut/line_cut.h"
#include "platform/process_end.h"
#include "platform/simulated/simulated_platform.h"
#include "run/cut_settings.h"
#include "tests/shared/cut_context_fixture.h"
#include "tests/shared/in_process_run.h"

namespace velna::testing {
namespace {

const std::string kOut = "/work/out";

struct Input {
  const char* Name;
  std::string Bytes;
};

std::string Repeat(char c, std::size_t n) {
  return std::string(n, c);
}

std::string ManyLines(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += std::to_string(i) + Repeat('x', (i * 37) % 90) + (i % 7 == 3 ? "\r" : "\r\n");
  }
  return text;
}

std::vector<Input> Inputs() {
  const std::string filled = Repeat('a', 126) + "\r\n";  // one fill, ending with its line
  return {
      {"empty", ""},
      {"five lines", "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n"},
      {"last line open", "one\r\ntwo\r\nthree"},
      {"lines around the cap", Repeat('a', 8191) + "\r\n" + Repeat('b', 8192) + "\r\n" +
                                   Repeat('c', 8193) + "\r\nd\r\n" + Repeat('e', 9000)},
      {"Ctrl-Z at a line start",
       "a\r\nb\r\n\x1a"
       "after\r\nthe\r\nmark\r\n"},
      {"Ctrl-Z inside lines", "a\x1a\r\n\x1a\x1a b\r\nc\x1a"},
      {"fill that begins with Ctrl-Z", filled + "\x1a" + Repeat('z', 127) + "tail\r\nend\r\n"},
      {"line running into a Ctrl-Z fill",
       Repeat('a', 200) + Repeat('b', 56) + "\x1a" + Repeat('c', 127) + "x\r\ny\r\n"},
      {"Ctrl-Z fill with a CR", Repeat('a', 128) + "\x1a\r" + Repeat('c', 126) + "\r\nz"},
      {"lone CR and LF", "a\rb\nc\r\n\n\rd\r\r\ne\n\r\nf"},
      {"CR LF across a chunk edge", Repeat('x', 127) + "\r\n" + Repeat('y', 254) + "\r\nz\r\n"},
      {"NUL bytes", std::string("a\0b\r\n\0\r\n\0\0", 10)},
      {"many lines", ManyLines(300)},
      {"many lines, a mark late", ManyLines(200) + "\x1a" + ManyLines(40)},
  };
}

struct Kind {
  const char* Name;
  bool Lines;
  bool Binary;
  bool Top;
  bool BothCounts;  // /L and /S together: the line count decides
};

const Kind kKinds[] = {
    {"/L", true, false, false, false},      {"/TOP /L", true, false, true, false},
    {"/S", false, false, false, false},     {"/TOP /S", false, false, true, false},
    {"/S /BIN", false, true, false, false}, {"/TOP /S /BIN", false, true, true, false},
    {"/L /S", true, false, false, true},    {"/TOP /L /S", true, false, true, true},
};

CutSettings SettingsFor(const Kind& kind, std::int32_t count) {
  CutSettings settings;
  settings.FromTop = kind.Top;
  settings.DirectionGiven = true;
  if (kind.Lines) {
    settings.LinesGiven = true;
    settings.LineCount = count;
  }
  if (!kind.Lines || kind.BothCounts) {
    settings.SizeGiven = true;
    settings.SizeCount = kind.BothCounts ? 10 : count;
  }
  settings.BinaryCut = kind.Binary;
  settings.OutputGiven = true;
  return settings;
}

std::vector<std::int32_t> CountsFor(const std::string& input) {
  const auto lines = static_cast<std::int64_t>(std::count(input.begin(), input.end(), '\r')) + 1;
  const auto size = static_cast<std::int64_t>(input.size());
  std::set<std::int64_t> counts = {1, 2, 3, 7, 127, 128, 129, 8193, 2147483647};
  for (std::int64_t d = -2; d <= 2; ++d) {
    counts.insert(lines + d);
    counts.insert(size + d);
  }
  std::vector<std::int32_t> result;
  for (std::int64_t n : counts) {
    if (n > 0 && n <= 2147483647) result.push_back(static_cast<std::int32_t>(n));
  }
  return result;
}

struct Ending {
  int ExitCode = 0;
  std::string Diagnostic;
  CutResults Results;
  std::string Out;  // the report and the abort lines
  std::optional<std::string> Output;
  std::int64_t TemporaryBytes = 0;
  std::size_t TemporaryFiles = 0;
  bool StrayFile = false;  // a file other than the output appeared

  std::string Differences(const Ending& other) const {
    std::string d;
    if (ExitCode != other.ExitCode) d += " exit code";
    if (Diagnostic != other.Diagnostic) d += " reason";
    if (Out != other.Out) d += " report";
    if (Output != other.Output) d += " Output";
    const CutResults& a = Results;
    const CutResults& b = other.Results;
    if (a.CutNeeded != b.CutNeeded || a.PreCutBytes != b.PreCutBytes ||
        a.ExtractedBytes != b.ExtractedBytes || a.TotalLines != b.TotalLines ||
        a.DeletedLines != b.DeletedLines || a.ExtractedLines != b.ExtractedLines) {
      d += " figures";
    }
    return d;
  }
};

// One cut of `input` on a pipe: streamed with these chunk options, or (none) copied whole first.
Ending Cut(const std::string& input, const CutSettings& settings,
           const std::optional<StreamKeeperOptions>& streamed,
           const std::function<void(SimulatedPlatform&)>& setup = {}) {
  SimulatedPlatform platform;
  platform.SetStandardInputPipe(ToBytes(input));
  if (setup) setup(platform);
  RunPaths paths{"", kOut, ""};
  paths.OutputToken = kOut;
  CutContextFixture fixture(platform, settings, paths);
  fixture.ReportToStandardOutput();
  const CutContext context = fixture.Context();
  Ending ending;
  try {
    if (streamed) {
      std::unique_ptr<ByteFile> stream = platform.OpenForStreaming("").Value;
      EXPECT_FALSE(stream->IsRegular());
      ending.Results = settings.BinaryCut && !settings.LinesGiven
                           ? ByteCutOfStream(context, *stream, *streamed)
                           : LineCutOfStream(context, *stream, *streamed);
    } else {
      // Copied whole by this opening, and the cut reads that copy as it reads a file.
      std::unique_ptr<ByteFile> copy = platform.OpenForReading("").Value;
      EXPECT_TRUE(copy->IsRegular());
      ending.Results = settings.BinaryCut && !settings.LinesGiven ? ByteCutOf(context, *copy)
                                                                  : LineCutOf(context, *copy);
    }
  } catch (const ProcessEnd& end) {
    ending.ExitCode = end.ExitCode;
    ending.Diagnostic = end.Diagnostic;
  }
  ending.Out = platform.StandardOutput();
  if (platform.HasFile(kOut)) ending.Output = platform.FileText(kOut);
  ending.TemporaryBytes = platform.TemporaryBytes();
  ending.TemporaryFiles = platform.TemporaryFileCount();
  ending.StrayFile = platform.HasFile(kCutInput);
  return ending;
}

// What the temporary file may hold: the part the rule keeps at its largest while the input flows,
// and two chunks around it. A bottom cut of n lines holds the last n + 1 lines read so far (and
// the one in progress), one of n bytes the last n (n + 2 in line mode), and either keeps all that
// follows a Ctrl-Z that may stop the reading; a top cut holds what comes before its boundary.
std::int64_t TemporaryAllowance(const Kind& kind, std::int32_t count, const std::string& input,
                                std::size_t chunk) {
  const auto size = static_cast<std::int64_t>(input.size());
  const std::int64_t n = count;
  std::vector<std::int64_t> starts = {0};  // where each line begins, a CR ending a line
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] != '\r') continue;
    starts.push_back(i + 1 < input.size() && input[i + 1] == '\n' ? i + 2 : i + 1);
  }
  starts.push_back(size);
  const std::size_t first_mark = input.find('\x1a');
  const std::int64_t after_mark =
      first_mark == std::string::npos ? 0 : size - static_cast<std::int64_t>(first_mark);
  std::int64_t part = 0;
  if (kind.Top) {
    if (kind.Binary) {
      part = n;
    } else if (kind.Lines) {
      part = starts[std::min<std::size_t>(starts.size() - 1, static_cast<std::size_t>(n))];
    } else {
      const std::size_t cr =
          input.find('\r', static_cast<std::size_t>(std::max<std::int64_t>(0, n - 1)));
      part = cr == std::string::npos ? size : static_cast<std::int64_t>(cr) + 2;
    }
  } else if (kind.Binary) {
    part = n;
  } else if (kind.Lines) {
    for (std::size_t k = 0; k < starts.size(); ++k) {
      std::size_t last = std::min(starts.size() - 1, k + static_cast<std::size_t>(n) + 2);
      part = std::max(part, starts[last] - starts[k]);
    }
    part += after_mark;
  } else {
    part = n + 2 + after_mark;
  }
  return std::min(part, size) + 2 * static_cast<std::int64_t>(chunk);
}

TEST(StreamCutTest, ReadingOnceEndsAsTheWholeCopyDoes) {
  const StreamKeeperOptions setups[] = {
      {{128, 1}, ScanKernel::kPortable},
      {{256, 2}, ScanKernel::kSse2},
      {{384, 3}, ScanKernel::kAvx2},
      {{}, ScanKernel::kBest},
  };
  int compared = 0;
  int spilled = 0;
  for (const Input& input : Inputs()) {
    for (const Kind& kind : kKinds) {
      for (std::int32_t count : CountsFor(input.Bytes)) {
        const CutSettings settings = SettingsFor(kind, count);
        const Ending copied = Cut(input.Bytes, settings, std::nullopt);
        ASSERT_EQ(copied.TemporaryBytes, static_cast<std::int64_t>(input.Bytes.size()));
        for (const StreamKeeperOptions& setup : setups) {
          SCOPED_TRACE(std::string(input.Name) + ", " + kind.Name + " " + std::to_string(count) +
                       ", chunks of " + std::to_string(setup.Ring.ChunkSize));
          const Ending streamed = Cut(input.Bytes, settings, setup);
          EXPECT_EQ(streamed.Differences(copied), "") << streamed.Out << "\nversus\n" << copied.Out;
          EXPECT_FALSE(streamed.StrayFile);
          EXPECT_EQ(streamed.ExitCode, 0);
          if (setup.Ring.ChunkSize > 0) {
            EXPECT_LE(streamed.TemporaryBytes,
                      TemporaryAllowance(kind, count, input.Bytes, setup.Ring.ChunkSize))
                << "the temporary file holds more than the kept part";
          }
          spilled += streamed.TemporaryFiles > 0;
          ++compared;
        }
      }
    }
  }
  RecordProperty("compared", compared);
  // The table must move kept parts to the temporary file, or it tests only memory.
  EXPECT_GT(spilled, compared / 10);
}

// The kept part follows the count, not the input: a bottom cut of a few lines from a long pipe
// needs no temporary file at all, and one of many lines no more than those lines.
TEST(StreamCutTest, TemporarySpaceFollowsTheKeptPart) {
  const std::string input = ManyLines(20000);  // about 1 MB
  const StreamKeeperOptions small{{1024, 4}, ScanKernel::kBest};
  struct Row {
    const char* What;
    CutSettings Settings;
  };
  const Row rows[] = {
      {"/L10", SettingsFor(kKinds[0], 10)},
      {"/TOP /L10", SettingsFor(kKinds[1], 10)},
      {"/L5000", SettingsFor(kKinds[0], 5000)},
      {"/TOP /S300000", SettingsFor(kKinds[3], 300000)},
      {"/S200000 /BIN", SettingsFor(kKinds[4], 200000)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    const Ending streamed = Cut(input, row.Settings, small);
    const Ending copied = Cut(input, row.Settings, std::nullopt);
    EXPECT_EQ(streamed.Differences(copied), "");
    EXPECT_EQ(copied.TemporaryBytes, static_cast<std::int64_t>(input.size()));
    EXPECT_LE(streamed.TemporaryBytes, streamed.Results.ExtractedBytes + 1024);
    if (streamed.Results.ExtractedBytes + 2 * 1024 <= 4 * 1024) {
      EXPECT_EQ(streamed.TemporaryFiles, 0u) << "a part that fits in memory needs no file";
    } else {
      EXPECT_GT(streamed.TemporaryFiles, 0u);
    }
  }
}

// A count that means "no limit" (/L0, /S0) leaves a line cut nothing to cut, whatever the pipe
// holds: the keeper knows that from the count and keeps nothing, so it needs no more temporary
// space than a cut of a few lines does.
TEST(StreamCutTest, NoLimitKeepsNothing) {
  const std::string input = ManyLines(20000);  // about 1 MB
  const StreamKeeperOptions small{{1024, 4}, ScanKernel::kBest};
  const Ending few = Cut(input, SettingsFor(kKinds[0], 10), small);
  ASSERT_EQ(few.TemporaryFiles, 0u) << "the comparison needs a cut that fits in memory";
  for (const Kind& kind : kKinds) {
    if (kind.Binary && kind.Top) continue;  // a head of bytes with no limit is the whole pipe
    SCOPED_TRACE(std::string(kind.Name) + " with no limit");
    const CutSettings settings = SettingsFor(kind, NoLimit);
    const Ending streamed = Cut(input, settings, small);
    const Ending copied = Cut(input, settings, std::nullopt);
    EXPECT_EQ(streamed.Differences(copied), "");
    EXPECT_EQ(streamed.ExitCode, 0);
    EXPECT_EQ(streamed.TemporaryFiles, 0u);
    EXPECT_EQ(streamed.TemporaryBytes, 0);
    if (!kind.BothCounts) {
      EXPECT_FALSE(streamed.Results.CutNeeded);
    }
  }
}

// A named input without a size to trust (a character device, a FIFO) goes the way a piped
// standard input goes: a cut that keeps a bounded part reads it once and keeps only that part, so
// it needs no temporary file; only /INV copies it whole, and that copy keeps the margin. The
// output is the one the same bytes give from a regular file.
TEST(StreamCutTest, NamedDeviceIsCopiedOnlyForInv) {
  const std::string input = ManyLines(400);
  const std::string device = "/work/device";
  struct Row {
    std::vector<std::string> Options;
    bool Copied;
  };
  const Row rows[] = {
      {{"/L10"}, false},
      {{"/TOP", "/L10"}, false},
      {{"/S100"}, false},
      {{"/S100", "/BIN"}, false},
      {{"/TOP", "/S100", "/BIN"}, false},
      {{"/L10", "/INV"}, true},
      {{"/TOP", "/S100", "/BIN", "/INV"}, true},
  };
  for (const Row& row : rows) {
    for (const bool tight : {false, true}) {
      SCOPED_TRACE(row.Options.front() + " " + row.Options.back() + (tight ? ", tight" : ""));
      auto run = [&](bool as_device) {
        SimulatedPlatform platform;
        if (as_device) {
          platform.AddStream(device, ToBytes(input));
        } else {
          platform.AddFile(device, input);
        }
        if (tight) {
          // Room above the margin for less than the input.
          platform.Faults().SpoolFileSystemSize = 100 << 20;
          platform.Faults().SpoolFree = (1 << 20) + static_cast<std::int64_t>(input.size()) - 1;
        }
        std::vector<std::string> args = {"device", "out"};
        args.insert(args.end(), row.Options.begin(), row.Options.end());
        Outcome outcome = RunWith(platform, args);
        return std::tuple{outcome, platform.HasFile(kOut) ? platform.FileText(kOut) : "none",
                          platform.TemporaryBytes()};
      };
      const auto [streamed, streamed_output, temporary] = run(true);
      const auto [file, file_output, file_temporary] = run(false);
      EXPECT_EQ(file_temporary, 0);
      ASSERT_NE(file_output, "none") << file.Err;
      if (row.Copied && tight) {
        EXPECT_EQ(streamed.ExitCode, 1);
        EXPECT_EQ(streamed.Err, "velna: cannot write the temporary copy of device in /tmp: only " +
                                    std::to_string((1 << 20) + input.size() - 1) +
                                    " bytes left, too few to go on\n");
        EXPECT_EQ(streamed_output, "none");
        continue;
      }
      EXPECT_EQ(streamed.ExitCode, file.ExitCode) << streamed.Err;
      EXPECT_EQ(streamed.Err, "");
      EXPECT_EQ(streamed_output, file_output);
      EXPECT_EQ(temporary, row.Copied ? static_cast<std::int64_t>(input.size()) : 0);
    }
  }
}

// The temporary file and the pipe fail as the copy of the pipe did: abort code 1 before the
// output exists, with the step that failed; a cut whose part fits in memory needs no file, so a
// $TMPDIR that refuses it does no harm.
TEST(StreamCutTest, FailuresEndTheRunAsTheCopyDid) {
  const std::string input = ManyLines(400);
  struct Row {
    const char* What;
    std::int32_t Lines;
    IoError Fault;
    std::int64_t ReadFaultAt;  // -1: none
    int ExitCode;
    std::string Diagnostic;
    StreamKeeperOptions Options = {{128, 1}, ScanKernel::kBest};
  };
  const Row rows[] = {
      {"no file can be created",
       300,
       {5, EACCES, IoStep::kCopyCreate},
       -1,
       1,
       "velna: cannot create the temporary copy of standard input in /tmp: Permission "
       "denied\n"},
      {"the file system is full",
       300,
       {101, ENOSPC, IoStep::kCopyWrite},
       -1,
       1,
       "velna: cannot write the temporary copy of standard input in /tmp: No space left on "
       "device\n"},
      {"a part that fits in memory",
       1,
       {5, EACCES, IoStep::kCopyCreate},
       -1,
       0,
       "",
       {{1024, 4}, ScanKernel::kBest}},
      {"the pipe fails", 3, {}, 5000, 1, "velna: cannot read standard input: Input/output error\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.What);
    const Ending ending = Cut(
        input, SettingsFor(kKinds[0], row.Lines), row.Options, [&](SimulatedPlatform& platform) {
          if (row.Fault.Failed()) platform.Faults().FailOpen[""] = row.Fault;
          if (row.ReadFaultAt >= 0) {
            platform.Faults().ReadFaults.push_back({"", row.ReadFaultAt, 162, -1, 0, EIO});
          }
        });
    EXPECT_EQ(ending.ExitCode, row.ExitCode);
    EXPECT_EQ(ending.Diagnostic, row.Diagnostic);
    EXPECT_FALSE(ending.StrayFile);
    if (row.ExitCode == 1) {
      EXPECT_EQ(ending.Out, "VELNA aborted.\r\nCannot open read \r\n");
      EXPECT_FALSE(ending.Output) << "the output was created before the input was read";
    } else {
      EXPECT_TRUE(ending.Output.has_value());
      EXPECT_EQ(ending.TemporaryFiles, 0u);
    }
  }
}

}  // namespace
}  // namespace velna::testing
