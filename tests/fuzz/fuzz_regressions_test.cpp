// The fuzz targets' checks, run by GoogleTest on every committed corpus file (the seeds and every
// input that once made a target fail), so that the whole suite keeps them passing with any
// compiler, also where libFuzzer is not at hand; and the behaviour those inputs brought to light,
// pinned by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver/command_line.h"
#include "platform/console.h"
#include "tests/model/fuzz_checks.h"
#include "tests/shared/in_process_run.h"
#include "tests/shared/process_runner.h"

namespace velna::fuzzing {
namespace {

using Check = std::string (*)(const std::uint8_t*, std::size_t);

// Runs `check` on each file of the target's corpus; gives how many there were.
int ReplayCorpus(const std::string& target, Check check) {
  const std::filesystem::path folder =
      std::filesystem::path(VELNA_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / target;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = testing::ReadFile(entry.path().string());
    const std::string problem =
        check(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(problem, "") << entry.path().filename();
    ++files;
  }
  return files;
}

TEST(FuzzCorpusTest, CommandLineSeedsPassTheParserChecks) {
  EXPECT_GT(ReplayCorpus("command_line", CheckCommandLine), 0);
}

TEST(FuzzCorpusTest, WholeCutSeedsPassTheRunChecks) {
  EXPECT_GT(ReplayCorpus("whole_cut", CheckWholeCut), 0);
}

TEST(FuzzCorpusTest, EngineModelSeedsMatchTheModel) {
  EXPECT_GT(ReplayCorpus("engine_model", CheckAgainstModel), 0);
}

// A negative count of ten digits once ran the report's columns together ("0-2038004090"); it is
// now refused before the cut, and the run shows the help screen and writes nothing.
TEST(FuzzRegressionTest, LongNegativeLineCountIsRefused) {
  SimulatedPlatform platform;
  platform.AddFile("/work/in.txt", "abc\r\n");
  platform.TestConsole().Keys.push_back(key_code::kEnter);
  const testing::Outcome outcome =
      testing::RunWith(platform, {"in.txt", "Out.txt", "/L-2038004090", "/INV"});
  EXPECT_EQ(outcome.ExitCode, 0);
  EXPECT_EQ(outcome.Out, "");
  EXPECT_FALSE(platform.TestConsole().Writes().empty());
  EXPECT_FALSE(platform.HasFile("/work/Out.txt"));
  EXPECT_EQ(platform.FileText("/work/in.txt"), "abc\r\n");
}

// Taking "/BOT" out of "//BOTL1" leaves "/L1", which the later search for "/L" then finds: an
// option can be made by a deletion, not only taken apart by one. The parser check once held
// that every option found was in the typed line.
TEST(FuzzRegressionTest, DeletingAnOptionCanSpliceAnother) {
  const CutSettings settings = ParseCommandLine({"x", "/TOP", "//BOTL1"});
  EXPECT_TRUE(settings.InputGiven);
  EXPECT_FALSE(settings.OutputGiven);
  EXPECT_TRUE(settings.FromTop);
  EXPECT_TRUE(settings.LinesGiven);
  EXPECT_EQ(settings.LineCount, 1);
  EXPECT_EQ(settings.CmdLineEcho, "x /BOT /TOP /L1 ");
}

}  // namespace
}  // namespace velna::fuzzing
