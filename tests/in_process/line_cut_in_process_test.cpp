// The line-mode cut, run whole in-process: output bytes, report text and exit code for the
// five-line example and the edge cases where real offsets, Ctrl-Z and counts matter.
#include <gtest/gtest.h>

#include <string>

#include "cut/count_measure.h"
#include "platform/console.h"
#include "platform/process_end.h"
#include "run/abort.h"
#include "run/cut_settings.h"
#include "tests/shared/in_process_run.h"
#include "tests/shared/worked_examples.h"

namespace velna::testing {
namespace {

// Drives whole line cuts against a simulated platform and compares output bytes, report text and
// exit code with literal expectations. The tests build their own platform, put the input there
// before the run, pass the parameters as a command line would and read the files back afterwards.
// Two parameterized suites hold the worked examples and the inputs that leave nothing to cut, and
// CutLines serves the tests on offsets and Ctrl-Z. The overflow test at the end skips the run and
// calls the guarded subtraction itself.
class WorkedExampleTest : public ::testing::TestWithParam<WorkedCase> {};

TEST_P(WorkedExampleTest, OutputAndReport) {
  const WorkedCase& c = GetParam();
  SimulatedPlatform platform;
  platform.AddFile("/work/F.TXT", kFiveLines);
  std::vector<std::string> parameters = {"F.TXT", "O.TXT"};
  parameters.insert(parameters.end(), c.Options.begin(), c.Options.end());
  Outcome outcome = RunWith(platform, parameters);
  EXPECT_EQ(outcome.ExitCode, 0);
  EXPECT_EQ(platform.FileText("/work/O.TXT"), c.Output);
  EXPECT_EQ(outcome.Out,
            LineReport("F.TXT  O.TXT " + c.EchoOptions, "/work/F.TXT", "/work/O.TXT", c.Numbers));
  EXPECT_EQ(platform.FileText("/work/F.TXT"), kFiveLines);
}

INSTANTIATE_TEST_SUITE_P(FiveLines, WorkedExampleTest, ::testing::ValuesIn(WorkedCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// Name becomes part of the generated test's name, so it must be unique and hold only letters and
// digits.
struct NotCutCase {
  const char* Name;
  std::string Input;
  std::vector<std::string> Options;
};

class NotCutTest : public ::testing::TestWithParam<NotCutCase> {};

TEST_P(NotCutTest, ReportsNotCutAndLeavesOutputAlone) {
  const NotCutCase& c = GetParam();
  SimulatedPlatform platform;
  platform.AddFile("/work/F.TXT", c.Input);
  platform.AddFile("/work/O.TXT", "keep me");
  std::vector<std::string> parameters = {"F.TXT", "O.TXT"};
  parameters.insert(parameters.end(), c.Options.begin(), c.Options.end());
  Outcome outcome = RunWith(platform, parameters);
  EXPECT_EQ(outcome.ExitCode, 0);
  EXPECT_EQ(outcome.Out, "/work/F.TXT not cutted\r\n");
  EXPECT_EQ(platform.FileText("/work/O.TXT"), "keep me");
  EXPECT_EQ(platform.FileText("/work/F.TXT"), c.Input);
}

// The first two rows miss their counts by one: five lines against /L6 and 29 bytes against /S30.
// The last three ask for no limit, as 0 or as 2147483647, and that leaves nothing to cut either.
INSTANTIATE_TEST_SUITE_P(
    Inputs, NotCutTest,
    ::testing::Values(NotCutCase{"FewerLines", kFiveLines, {"/L6"}},
                      NotCutCase{"FewerBytes", kFiveLines, {"/S30"}},
                      NotCutCase{"EmptyInput", "", {"/L1"}},
                      NotCutCase{"EmptyInputBytes", "", {"/S1", "/TOP"}},
                      NotCutCase{"NoLimitLines", kFiveLines, {"/L0"}},
                      NotCutCase{"NoLimitAsNumber", kFiveLines, {"/L2147483647", "/TOP"}},
                      NotCutCase{"NoLimitBytes", kFiveLines, {"/S0", "/TOP"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Runs a bottom or top line cut of `input` and gives the output file's text.
std::string CutLines(const std::string& input, std::vector<std::string> options,
                     Outcome* outcome_out = nullptr) {
  SimulatedPlatform platform;
  platform.AddFile("/work/in", input);
  std::vector<std::string> parameters = {"in", "out"};
  parameters.insert(parameters.end(), options.begin(), options.end());
  Outcome outcome = RunWith(platform, parameters);
  EXPECT_EQ(outcome.ExitCode, 0) << outcome.Out;
  EXPECT_EQ(platform.FileText("/work/in"), input);
  if (outcome_out) *outcome_out = outcome;
  return platform.HasFile("/work/out") ? platform.FileText("/work/out") : "<none>";
}

// A lone CR ends a line with one byte, so the lines end at 2, 5 and 9: /L1 starts at 5 and /L2
// /TOP stops there.
TEST(LineCutOffsetsTest, LoneCrLinesAreCutAtTheirRealBoundary) {
  EXPECT_EQ(CutLines("a\rbb\rccc\r", {"/L1"}), "ccc\r");
  EXPECT_EQ(CutLines("a\rbb\rccc\r", {"/L2", "/TOP"}), "a\rbb\r");
}

// The open last line counts as a line: 5 bytes with its CR LF and 3 without give the 8 bytes and 2
// lines of the report. /INV writes the other part, which is empty once both lines are dropped, yet
// the output is still created.
TEST(LineCutOffsetsTest, LastLineWithoutLineEnd) {
  Outcome outcome;
  EXPECT_EQ(CutLines("one\r\ntwo", {"/L1"}, &outcome), "two");
  EXPECT_NE(outcome.Out.find("pre-cut   :          8         2"), std::string::npos);
  EXPECT_EQ(CutLines("one\r\ntwo", {"/L1", "/INV"}), "one\r\n");
  EXPECT_EQ(CutLines("one\r\ntwo", {"/L2", "/TOP", "/INV"}), "");
}

TEST(LineCutOffsetsTest, LongLinesAndNulsDoNotMoveTheBoundary) {
  std::string long_line = std::string(9000, 'x') + "\r\n";
  // The length 5 is passed because a string built from the literal alone would stop at the first
  // NUL.
  std::string nul_line = std::string("a\0b\0c", 5) + "\r\n";
  EXPECT_EQ(CutLines(long_line + nul_line + "end\r\n", {"/L2"}), nul_line + "end\r\n");
  EXPECT_EQ(CutLines(long_line + nul_line + "end\r\n", {"/L1", "/TOP"}), long_line);
}

TEST(LineCutOffsetsTest, LoneLfEndsALineAtItsRealOffset) {
  Outcome outcome;
  EXPECT_EQ(CutLines("a\nb\r\nc\r\n", {"/L1", "/TOP"}, &outcome), "a\n");
  EXPECT_NE(outcome.Out.find("pre-cut   :          8         3"), std::string::npos);
  EXPECT_EQ(CutLines("a\nb\r\nc\r\n", {"/L2"}), "b\r\nc\r\n");
  // An LF after a CR LF, and a CR after an LF, are empty lines of their own.
  EXPECT_EQ(CutLines("a\r\n\nb", {"/L2"}), "\nb");
  EXPECT_EQ(CutLines("a\n\rb", {"/L2", "/TOP", "/INV"}), "b");
  // /S counts real bytes: each LF line is its length + 1.
  EXPECT_EQ(CutLines("one\ntwo\nthree\n", {"/S6"}), "three\n");
  // Byte 5 lies in the second line, which ends at byte 8, and a top cut by size keeps that line
  // whole.
  EXPECT_EQ(CutLines("one\ntwo\nthree\n", {"/S5", "/TOP"}), "one\ntwo\n");
}

// The mark adds a byte but no line: 29 + 1 = 30 bytes, still 5 lines. The bottom part runs to the
// end of the file, not to the end of the last counted line, so the mark goes along.
TEST(LineCutCtrlZTest, CtrlZAfterLastLineIsNotCountedButCopiedWithTheBottom) {
  Outcome outcome;
  EXPECT_EQ(CutLines(kFiveLines + "\x1a", {"/L2"}, &outcome), "four\r\nfive\r\n\x1a");
  EXPECT_NE(outcome.Out.find("pre-cut   :         30         5"), std::string::npos);
}

TEST(LineCutCtrlZTest, CtrlZStartingALineEndsTheCounting) {
  // The literal is split after the escape because c is a hexadecimal digit and would otherwise be
  // read as part of it.
  std::string input =
      "a\r\nb\r\n\x1a"
      "c\r\nd\r\n";
  Outcome outcome;
  // Two lines are counted; everything from the Ctrl-Z on belongs to the bottom part.
  EXPECT_EQ(CutLines(input, {"/L1"}, &outcome),
            "b\r\n\x1a"
            "c\r\nd\r\n");
  // The byte total covers the whole input, 6 bytes before the mark and 7 from it on, while the
  // line total stops at the mark.
  EXPECT_NE(outcome.Out.find("pre-cut   :         13         2"), std::string::npos);
  EXPECT_EQ(CutLines(input, {"/L3"}), "<none>");
}

// With no names given, output and report share standard output, the cut bytes first, and the
// report's paths are empty. The first three lines take 5 + 5 + 7 = 17 bytes, the last two 6 + 6 =
// 12.
TEST(LineCutInputTest, StandardInputPipeIsReadLikeAFile) {
  SimulatedPlatform platform;
  platform.SetStandardInputPipe(ToBytes(kFiveLines));
  Outcome outcome = RunWith(platform, {"/L2"});
  EXPECT_EQ(outcome.ExitCode, 0);
  EXPECT_EQ(outcome.Out,
            "four\r\nfive\r\n" + LineReport("/L2 ", "", "",
                                            "pre-cut   :         29         5\r\n"
                                            "deleted   :         17         3 from top\r\n"
                                            "extracted :         12         2 from bottom\r\n"));
}

// Dropping the top two lines leaves 7 + 6 + 6 = 19 bytes; the comparison stops there because the
// report follows on the same stream.
TEST(LineCutInputTest, StandardInputRedirectedFromAFile) {
  SimulatedPlatform platform;
  platform.AddFile("/work/F.TXT", kFiveLines);
  platform.RedirectStandardInput("/work/F.TXT");
  Outcome outcome = RunWith(platform, {"/L2", "/TOP", "/INV"});
  EXPECT_EQ(outcome.ExitCode, 0);
  EXPECT_EQ(outcome.Out.substr(0, 19), "three\r\nfour\r\nfive\r\n");
  EXPECT_EQ(platform.FileText("/work/F.TXT"), kFiveLines);
}

// A negative count no longer reaches the cut: the command line refuses it and the help screen
// ends the run before the input is opened.
TEST(LineCutNegativeCountTest, IsRefusedBeforeTheCut) {
  // $FFFFFFFF has the same 32 bits as -1, so the hexadecimal spelling must be refused as well.
  for (const char* count : {"/L-2147483647", "/L-1", "/L$FFFFFFFF"}) {
    SimulatedPlatform platform;
    platform.AddFile("/work/F.TXT", kFiveLines);
    platform.TestConsole().Keys.push_back(key_code::kEnter);
    Outcome outcome = RunWith(platform, {"F.TXT", "O.TXT", count});
    EXPECT_EQ(outcome.ExitCode, 0) << count;
    EXPECT_EQ(outcome.Out, "") << count;
    EXPECT_FALSE(platform.TestConsole().Writes().empty()) << count;
    EXPECT_FALSE(platform.HasFile("/work/O.TXT")) << count;
    EXPECT_EQ(platform.OperationCount(), 0) << count;
    EXPECT_EQ(platform.FileText("/work/F.TXT"), kFiveLines);
  }
}

// The guard on the bottom subtraction stays for safety, though no count from the command line
// reaches it now: past the 32-bit range it is the run-time error exit at the line cut's site.
TEST(LineCutOverflowTest, GuardedSubtractionEndsTheRunPastTheRange) {
  const CheckSite site = SiteOf(Check::kLineCutLinesFromCount);
  SimulatedPlatform platform;
  TextOutput report;
  RunPaths paths{"/work/F.TXT", "", "", "F.TXT", "", ""};
  const AbortTarget target{platform, report, paths};
  EXPECT_EQ(SubtractOrRunTimeError(target, 5, 3, site), 2);
  EXPECT_EQ(SubtractOrRunTimeError(target, 0, -2147483647, site), 2147483647);
  EXPECT_LT(SubtractOrRunTimeError(target, 5, NoLimit, site),
            0);  // no limit lies above every total
  struct Row {
    std::int64_t Total;
    std::int32_t Count;
  };
  // The first two rows give 2147483648, one past the largest 32-bit value, and the third
  // 5000000001, so a total that is itself too wide is caught as well.
  for (const Row& row : {Row{1, -2147483647}, Row{0, -2147483647 - 1}, Row{5000000000, -1}}) {
    try {
      SubtractOrRunTimeError(target, row.Total, row.Count, site);
      ADD_FAILURE() << row.Total << " - " << row.Count << ": no run-time error";
    } catch (const ProcessEnd& end) {
      EXPECT_EQ(end.ExitCode, 215);
      EXPECT_EQ(end.Trailer, "Runtime error 215 at 0202:0004.\r\n");
    }
  }
}

}  // namespace
}  // namespace velna::testing
