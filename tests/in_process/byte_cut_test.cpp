// The byte-mode cut run whole in-process: the 10000-byte example, the edges of n, and which cut
// runs when /BIN meets a line count.
#include <gtest/gtest.h>

#include <string>

#include "cut/copy_range.h"
#include "tests/shared/in_process_run.h"
#include "tests/shared/worked_examples.h"

namespace velna::testing {
namespace {

std::string ByteReport(const std::string& echo, std::int64_t pre, std::int64_t deleted,
                       const char* deleted_side, std::int64_t extracted,
                       const char* extracted_side) {
  char numbers[256];
  std::snprintf(
      numbers, sizeof numbers,
      "pre-cut   : %10lld\r\ndeleted   : %10lld from %s\r\nextracted : %10lld from %s\r\n",
      static_cast<long long>(pre), static_cast<long long>(deleted), deleted_side,
      static_cast<long long>(extracted), extracted_side);
  return "\r\nCmdLine   : " + echo + "\r\nInfile    : /work/LOG.TXT\r\nOutfile   : /work/O.TXT" +
         "\r\n(binary cut)      Byte\r\n" + numbers;
}

class ByteWorkedExampleTest : public ::testing::TestWithParam<ByteCase> {};

TEST_P(ByteWorkedExampleTest, OutputAndReport) {
  const ByteCase& c = GetParam();
  const std::string input = Pattern(10000);
  SimulatedPlatform platform;
  platform.AddFile("/work/LOG.TXT", input);
  std::vector<std::string> parameters = {"LOG.TXT", "O.TXT"};
  parameters.insert(parameters.end(), c.Options.begin(), c.Options.end());
  Outcome outcome = RunWith(platform, parameters);
  EXPECT_EQ(outcome.ExitCode, 0);
  std::string expected = input.substr(c.From, c.To - c.From);
  EXPECT_EQ(platform.FileText("/work/O.TXT"), expected);
  EXPECT_EQ(outcome.Out, ByteReport("LOG.TXT  O.TXT " + c.Echo, 10000, c.Deleted, c.DeletedSide,
                                    static_cast<std::int64_t>(expected.size()), c.ExtractedSide));
  EXPECT_EQ(platform.FileText("/work/LOG.TXT"), input);
}

INSTANTIATE_TEST_SUITE_P(LogTxt, ByteWorkedExampleTest, ::testing::ValuesIn(ByteCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ByteCutNotCutTest, BottomWithNAtLeastTheSizeIsNotCut) {
  for (const char* count : {"/S10000", "/S20000", "/S0", "/S2147483647"}) {
    for (bool invert : {false, true}) {
      SimulatedPlatform platform;
      platform.AddFile("/work/LOG.TXT", Pattern(10000));
      std::vector<std::string> parameters = {"LOG.TXT", "O.TXT", count, "/BIN"};
      if (invert) parameters.push_back("/INV");
      Outcome outcome = RunWith(platform, parameters);
      EXPECT_EQ(outcome.ExitCode, 0) << count;
      EXPECT_EQ(outcome.Out, "/work/LOG.TXT not cutted\r\n") << count;
      EXPECT_FALSE(platform.HasFile("/work/O.TXT")) << count;
      EXPECT_EQ(platform.FileBytes("/work/LOG.TXT").size(), 10000u);
    }
  }
}

TEST(ByteCutNotCutTest, TopWithNegativeCountIsNotCut) {
  SimulatedPlatform platform;
  platform.AddFile("/work/LOG.TXT", Pattern(100));
  Outcome outcome = RunWith(platform, {"LOG.TXT", "O.TXT", "/S-1", "/BIN", "/TOP"});
  EXPECT_EQ(outcome.Out, "/work/LOG.TXT not cutted\r\n");
  EXPECT_FALSE(platform.HasFile("/work/O.TXT"));
}

TEST(ByteCutEmptyInputTest, TopCopiesNothingBottomIsNotCut) {
  SimulatedPlatform platform;
  platform.AddFile("/work/LOG.TXT", "");
  Outcome top = RunWith(platform, {"LOG.TXT", "O.TXT", "/S5", "/BIN", "/TOP"});
  EXPECT_EQ(top.ExitCode, 0);
  EXPECT_TRUE(platform.HasFile("/work/O.TXT"));
  EXPECT_EQ(platform.FileText("/work/O.TXT"), "");
  EXPECT_NE(top.Out.find("pre-cut   :          0\r\n"), std::string::npos);

  SimulatedPlatform bottom_platform;
  bottom_platform.AddFile("/work/LOG.TXT", "");
  Outcome bottom = RunWith(bottom_platform, {"LOG.TXT", "O.TXT", "/S5", "/BIN"});
  EXPECT_EQ(bottom.Out, "/work/LOG.TXT not cutted\r\n");
}

TEST(ByteCutOverflowTest, HugeNegativeCountFromTheBottomIs215) {
  struct Row {
    const char* Count;
    std::size_t Size;
    int ExitCode;
  };
  for (const Row& row :
       {Row{"/S-2147483648", 0, 215}, Row{"/S-2147483647", 1, 215}, Row{"/S-2147483647", 0, 0}}) {
    SimulatedPlatform platform;
    platform.AddFile("/work/LOG.TXT", Pattern(row.Size));
    Outcome outcome = RunWith(platform, {"LOG.TXT", "O.TXT", row.Count, "/BIN"});
    EXPECT_EQ(outcome.ExitCode, row.ExitCode) << row.Count << " " << row.Size;
    if (row.ExitCode == 215) {
      EXPECT_EQ(outcome.Out, "Runtime error 215 at 0203:0002.\r\n");
      EXPECT_FALSE(platform.HasFile("/work/O.TXT"));
    }
  }
}

TEST(ByteCutRoutingTest, BinWithAnAcceptedLineCountRunsTheLineCut) {
  SimulatedPlatform platform;
  platform.AddFile("/work/F.TXT", kFiveLines);
  Outcome outcome = RunWith(platform, {"F.TXT", "O.TXT", "/S100", "/L2", "/BIN"});
  EXPECT_EQ(outcome.ExitCode, 0);
  EXPECT_NE(outcome.Out.find("(ascii cut)"), std::string::npos);
  EXPECT_EQ(platform.FileText("/work/O.TXT"), "four\r\nfive\r\n");
}

TEST(ByteCutRoutingTest, BinWithAFailedLineCountRunsTheByteCut) {
  SimulatedPlatform platform;
  platform.AddFile("/work/F.TXT", kFiveLines);
  Outcome outcome = RunWith(platform, {"F.TXT", "O.TXT", "/S3", "/LX", "/BIN"});
  EXPECT_NE(outcome.Out.find("(binary cut)"), std::string::npos);
  EXPECT_EQ(platform.FileText("/work/O.TXT"), "e\r\n");
}

}  // namespace
}  // namespace velna::testing
