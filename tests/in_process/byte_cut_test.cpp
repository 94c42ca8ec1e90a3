// The byte-mode cut run whole in-process: the 10000-byte example, the edges of n, and which cut
// runs when /BIN meets a line count.
#include <gtest/gtest.h>

#include <string>

#include "cut/copy_range.h"
#include "platform/console.h"
#include "tests/shared/in_process_run.h"
#include "tests/shared/worked_examples.h"

namespace velna::testing {
namespace {

// The expected text is spelled out here instead of being built with the program's own report code,
// so a change of layout there shows up as a failure. The input and output paths are fixed, so only
// runs of LOG.TXT into O.TXT in /work can be compared with it.
std::string ByteReport(const std::string& echo, std::int64_t pre, std::int64_t deleted,
                       const char* deleted_side, std::int64_t extracted,
                       const char* extracted_side) {
  char numbers[256];
  // Each number is right-aligned in ten characters: 10000 gets five blanks before it. The casts
  // are needed because %lld takes a long long, which std::int64_t need not be.
  std::snprintf(
      numbers, sizeof numbers,
      "pre-cut   : %10lld\r\ndeleted   : %10lld from %s\r\nextracted : %10lld from %s\r\n",
      static_cast<long long>(pre), static_cast<long long>(deleted), deleted_side,
      static_cast<long long>(extracted), extracted_side);
  return "\r\nCmdLine   : " + echo + "\r\nInfile    : /work/LOG.TXT\r\nOutfile   : /work/O.TXT" +
         "\r\n(binary cut)      Byte\r\n" + numbers;
}

class ByteWorkedExampleTest : public ::testing::TestWithParam<ByteCase> {};

// The table gives the kept bytes as a range of the input. Both the output file and the "extracted"
// figure are checked against that slice, while the deleted count and both side names come from the
// table.
TEST_P(ByteWorkedExampleTest, OutputAndReport) {
  const ByteCase& c = GetParam();
  const std::string input = Pattern(10000);
  SimulatedPlatform platform;
  platform.AddFile("/work/LOG.TXT", input);
  std::vector<std::string> parameters = {"LOG.TXT", "O.TXT"};
  parameters.insert(parameters.end(), c.Options.begin(), c.Options.end());
  Outcome outcome = RunWith(platform, parameters);
  EXPECT_EQ(outcome.ExitCode, 0);
  // To is exclusive, and substr wants a length, so the difference is passed: From 9900 and To
  // 10000 would give the last 100 bytes.
  std::string expected = input.substr(c.From, c.To - c.From);
  EXPECT_EQ(platform.FileText("/work/O.TXT"), expected);
  // The echo has two blanks after the input name but one after the output name, and the comparison
  // is exact.
  EXPECT_EQ(outcome.Out, ByteReport("LOG.TXT  O.TXT " + c.Echo, 10000, c.Deleted, c.DeletedSide,
                                    static_cast<std::int64_t>(expected.size()), c.ExtractedSide));
  EXPECT_EQ(platform.FileText("/work/LOG.TXT"), input);
}

// GoogleTest makes the row's name part of the test name, so names in the table must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(LogTxt, ByteWorkedExampleTest, ::testing::ValuesIn(ByteCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// Without /TOP or /BOT the bottom is kept. A count of 10000 or more would keep the whole file, and
// /S0 ends the same way: one line in the report, exit code 0 and no output file, with or without
// /INV.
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

// A negative count is refused before the cut, from either side and at any size, also the two
// whose bottom subtraction would overflow: the help screen, and nothing is opened.
TEST(ByteCutNegativeCountTest, IsRefusedBeforeTheCut) {
  // $FFFFFFFF is hexadecimal and is -1 as a signed 32-bit number. Size minus count would pass
  // 2147483647 for the last two: 100 + 2147483647 does so at size 100, and 0 + 2147483648 does so
  // even for an empty file.
  for (const char* count : {"/S-1", "/S$FFFFFFFF", "/S-2147483647", "/S-2147483648"}) {
    for (const char* direction : {"/TOP", "/BOT"}) {
      for (std::size_t size : {std::size_t{0}, std::size_t{100}}) {
        SimulatedPlatform platform;
        platform.AddFile("/work/LOG.TXT", Pattern(size));
        // The Enter has to be queued before the run, for the help screen to read.
        platform.TestConsole().Keys.push_back(key_code::kEnter);
        Outcome outcome = RunWith(platform, {"LOG.TXT", "O.TXT", count, "/BIN", direction});
        SCOPED_TRACE(std::string(count) + " " + direction + " " + std::to_string(size));
        EXPECT_EQ(outcome.ExitCode, 0);
        EXPECT_EQ(outcome.Out, "");
        EXPECT_FALSE(platform.TestConsole().Writes().empty());
        EXPECT_FALSE(platform.HasFile("/work/O.TXT"));
        // A failed opening counts as an operation too, so zero means that not even an attempt was
        // made.
        EXPECT_EQ(platform.OperationCount(), 0);
        EXPECT_EQ(platform.FileText("/work/LOG.TXT"), Pattern(size));
      }
    }
  }
}

// The two sides differ on an empty file. A top cut of 5 bytes takes what there is, nothing, and
// still creates the output; for a bottom cut 5 is at least the size 0, so nothing is cut.
TEST(ByteCutEmptyInputTest, TopCopiesNothingBottomIsNotCut) {
  SimulatedPlatform platform;
  platform.AddFile("/work/LOG.TXT", "");
  Outcome top = RunWith(platform, {"LOG.TXT", "O.TXT", "/S5", "/BIN", "/TOP"});
  EXPECT_EQ(top.ExitCode, 0);
  EXPECT_TRUE(platform.HasFile("/work/O.TXT"));
  EXPECT_EQ(platform.FileText("/work/O.TXT"), "");
  EXPECT_NE(top.Out.find("pre-cut   :          0\r\n"), std::string::npos);

  // A fresh platform keeps the first run's output file and state out of the second.
  SimulatedPlatform bottom_platform;
  bottom_platform.AddFile("/work/LOG.TXT", "");
  Outcome bottom = RunWith(bottom_platform, {"LOG.TXT", "O.TXT", "/S5", "/BIN"});
  EXPECT_EQ(bottom.Out, "/work/LOG.TXT not cutted\r\n");
}

// /S100 is larger than the 29 bytes of the input, so a byte cut would report "not cutted" and
// create no file. The last two lines in the output can only come from the line cut.
TEST(ByteCutRoutingTest, BinWithAnAcceptedLineCountRunsTheLineCut) {
  SimulatedPlatform platform;
  platform.AddFile("/work/F.TXT", kFiveLines);
  Outcome outcome = RunWith(platform, {"F.TXT", "O.TXT", "/S100", "/L2", "/BIN"});
  EXPECT_EQ(outcome.ExitCode, 0);
  EXPECT_NE(outcome.Out.find("(ascii cut)"), std::string::npos);
  EXPECT_EQ(platform.FileText("/work/O.TXT"), "four\r\nfive\r\n");
}

// A refused negative "/L" is no accepted line count: "/BIN" with "/S" runs the byte cut.
TEST(ByteCutRoutingTest, BinWithANegativeLineCountRunsTheByteCut) {
  SimulatedPlatform platform;
  platform.AddFile("/work/F.TXT", kFiveLines);
  Outcome outcome = RunWith(platform, {"F.TXT", "O.TXT", "/S3", "/L-2", "/BIN"});
  EXPECT_EQ(outcome.ExitCode, 0);
  // The refused /L-2 still stands in the echo, although it had no say in which cut ran.
  EXPECT_NE(outcome.Out.find("CmdLine   : F.TXT  O.TXT /S3 /L-2 /BIN \r\n"), std::string::npos)
      << outcome.Out;
  EXPECT_NE(outcome.Out.find("(binary cut)"), std::string::npos) << outcome.Out;
  // The last 3 of the 29 bytes are the "e" of "five" and its line end, so the result also tells a
  // byte cut from a line cut.
  EXPECT_EQ(platform.FileText("/work/O.TXT"), "e\r\n");
  EXPECT_EQ(platform.FileText("/work/F.TXT"), kFiveLines);
}

// Here /L is followed by no number at all, where the test above has a number that is refused. Both
// must leave the way free for /S3.
TEST(ByteCutRoutingTest, BinWithAFailedLineCountRunsTheByteCut) {
  SimulatedPlatform platform;
  platform.AddFile("/work/F.TXT", kFiveLines);
  Outcome outcome = RunWith(platform, {"F.TXT", "O.TXT", "/S3", "/LX", "/BIN"});
  EXPECT_NE(outcome.Out.find("(binary cut)"), std::string::npos);
  EXPECT_EQ(platform.FileText("/work/O.TXT"), "e\r\n");
}

}  // namespace
}  // namespace velna::testing
