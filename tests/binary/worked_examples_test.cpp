// The worked examples and the edge cases that matter, run through the built binary in a fresh
// temporary directory: output bytes, report text and exit code, and the input unchanged.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "tests/shared/process_runner.h"
#include "tests/shared/worked_examples.h"

namespace velna::testing {
namespace {

struct CutRun {
  ProcessResult Result;
  std::optional<std::string> Output;  // the output file, when it exists
};

// Writes `input` as `name` in a fresh directory, runs velna with `name`, "out" and `options`,
// and checks that the input is unchanged.
CutRun RunOn(const std::string& name, const std::string& input, std::vector<std::string> options,
             TempDir& dir) {
  WriteFile(dir / name, input);
  ProcessRun run;
  run.Cwd = dir.Path();
  run.Args = {name, "out"};
  run.Args.insert(run.Args.end(), options.begin(), options.end());
  CutRun outcome{RunProcess(run), std::nullopt};
  if (FileExists(dir / "out")) outcome.Output = ReadFile(dir / "out");
  EXPECT_EQ(ReadFile(dir / name), input);
  return outcome;
}

std::string Header(const TempDir& dir, const std::string& name, const std::string& echo) {
  return "\r\nCmdLine   : " + name + "  out " + echo + "\r\nInfile    : " + dir.Path() + "/" +
         name + "\r\nOutfile   : " + dir.Path() + "/out\r\n";
}

std::string Field(std::int64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%10lld", static_cast<long long>(value));
  return text;
}

class BinaryWorkedLinesTest : public ::testing::TestWithParam<WorkedCase> {};

TEST_P(BinaryWorkedLinesTest, FiveLines) {
  const WorkedCase& c = GetParam();
  TempDir dir;
  CutRun run = RunOn("F.TXT", kFiveLines, c.Options, dir);
  EXPECT_EQ(run.Result.ExitCode, 0);
  EXPECT_EQ(run.Output, c.Output);
  EXPECT_EQ(run.Result.Out, Header(dir, "F.TXT", c.EchoOptions) +
                                "(ascii cut)       Byte     Lines\r\n" + c.Numbers);
}

INSTANTIATE_TEST_SUITE_P(Binary, BinaryWorkedLinesTest, ::testing::ValuesIn(WorkedCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

class BinaryWorkedBytesTest : public ::testing::TestWithParam<ByteCase> {};

TEST_P(BinaryWorkedBytesTest, LogTxt) {
  const ByteCase& c = GetParam();
  const std::string input = Pattern(10000);
  TempDir dir;
  CutRun run = RunOn("LOG.TXT", input, c.Options, dir);
  std::string expected = input.substr(c.From, c.To - c.From);
  EXPECT_EQ(run.Result.ExitCode, 0);
  EXPECT_EQ(run.Output, expected);
  EXPECT_EQ(run.Result.Out,
            Header(dir, "LOG.TXT", c.Echo) + "(binary cut)      Byte\r\n" + "pre-cut   : " +
                Field(10000) + "\r\ndeleted   : " + Field(c.Deleted) + " from " + c.DeletedSide +
                "\r\nextracted : " + Field(static_cast<std::int64_t>(expected.size())) + " from " +
                c.ExtractedSide + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Binary, BinaryWorkedBytesTest, ::testing::ValuesIn(ByteCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(BinaryNotCutTest, TheSingleLineAndNoOutput) {
  TempDir dir;
  CutRun run = RunOn("F.TXT", kFiveLines, {"/L6"}, dir);
  EXPECT_EQ(run.Result.ExitCode, 0);
  EXPECT_EQ(run.Result.Out, dir.Path() + "/F.TXT not cutted\r\n");
  EXPECT_EQ(run.Output, std::nullopt);
  CutRun bytes = RunOn("LOG.TXT", Pattern(10000), {"/S10000", "/BIN"}, dir);
  EXPECT_EQ(bytes.Result.Out, dir.Path() + "/LOG.TXT not cutted\r\n");
  EXPECT_EQ(bytes.Output, std::nullopt);
}

// The copier's heads and tails on 20000 bytes of 10-byte lines: byte cuts reach every cut offset
// above 0, line cuts of all 2000 lines reach a head and a tail at offset 0.
TEST(BinaryCopySpanTest, HeadsAndTailsOf20000Bytes) {
  std::string input;
  for (int i = 0; i < 2000; ++i) input += "line " + std::to_string(1000 + i).substr(1) + "\r\n";
  ASSERT_EQ(input.size(), 20000u);
  struct Row {
    std::vector<std::string> Options;
    std::size_t From, To;
  };
  for (const Row& row :
       {Row{{"/TOP", "/S100", "/BIN"}, 0, 100}, Row{{"/TOP", "/S10000", "/BIN"}, 0, 10000},
        Row{{"/TOP", "/S16386", "/BIN"}, 0, 16386}, Row{{"/TOP", "/S30000", "/BIN"}, 0, 20000},
        Row{{"/L2000", "/INV"}, 0, 0},  // head at offset 0
        Row{{"/TOP", "/INV", "/S5000", "/BIN"}, 5000, 20000},
        Row{{"/L2000"}, 0, 20000},  // tail at offset 0
        Row{{"/TOP", "/INV", "/S20000", "/BIN"}, 20000, 20000},
        Row{{"/TOP", "/INV", "/S30000", "/BIN"}, 20000, 20000}}) {
    TempDir dir;
    CutRun run = RunOn("in", input, row.Options, dir);
    std::string what;
    for (const auto& option : row.Options) what += option + " ";
    EXPECT_EQ(run.Result.ExitCode, 0) << what;
    EXPECT_EQ(run.Output, input.substr(row.From, row.To - row.From)) << what;
    EXPECT_NE(run.Result.Out.find("pre-cut   :      20000"), std::string::npos) << what;
    EXPECT_NE(
        run.Result.Out.find("extracted : " + Field(static_cast<std::int64_t>(row.To - row.From))),
        std::string::npos)
        << what;
  }
}

// A negative count, alone or with another refused one, is no accepted count: the help screen
// (on standard error without a terminal), exit 0, and the output is never created. With an
// accepted count beside it, that count decides.
TEST(BinaryNegativeCountTest, IsRefusedAndShowsTheHelp) {
  for (std::vector<std::string> options : {std::vector<std::string>{"/L-5"},
                                           {"/L$FFFFFFFF"},
                                           {"/S-1", "/BIN", "/TOP"},
                                           {"/L-1", "/S-2147483648", "/INV"}}) {
    TempDir dir;
    WriteFile(dir / "out", "old\r\n");
    CutRun run = RunOn("F.TXT", kFiveLines, options, dir);
    SCOPED_TRACE(options[0]);
    EXPECT_EQ(run.Result.ExitCode, 0);
    EXPECT_EQ(run.Result.Out, "");
    EXPECT_NE(run.Result.Err.find("/L"), std::string::npos) << run.Result.Err;
    EXPECT_EQ(run.Output, "old\r\n");
  }
  TempDir dir;
  CutRun run = RunOn("F.TXT", kFiveLines, {"/L-1", "/S10"}, dir);
  EXPECT_EQ(run.Result.ExitCode, 0);
  EXPECT_EQ(run.Output, "five\r\n");
  EXPECT_NE(run.Result.Out.find("CmdLine   : F.TXT  out /S10 /L-1 \r\n"), std::string::npos)
      << run.Result.Out;
}

// Edge cases in line mode: the input, the options, the output (nothing: not created) and the
// report's figures (pre-cut, deleted, extracted: bytes then lines).
struct EdgeCase {
  const char* Name;
  std::string Input;
  std::vector<std::string> Options;
  std::optional<std::string> Output;
  std::string Figures;  // "pre del ext" bytes, then lines; empty when not cut
};

class BinaryEdgeTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(BinaryEdgeTest, OutputAndFigures) {
  const EdgeCase& c = GetParam();
  TempDir dir;
  CutRun run = RunOn("in", c.Input, c.Options, dir);
  EXPECT_EQ(run.Result.ExitCode, 0) << run.Result.Out;
  EXPECT_EQ(run.Output, c.Output);
  if (c.Figures.empty()) {
    EXPECT_EQ(run.Result.Out, dir.Path() + "/in not cutted\r\n");
    return;
  }
  std::int64_t v[6];
  ASSERT_EQ(std::sscanf(c.Figures.c_str(), "%ld %ld %ld %ld %ld %ld", &v[0], &v[1], &v[2], &v[3],
                        &v[4], &v[5]),
            6);
  std::string figures = "pre-cut   : " + Field(v[0]) + Field(v[3]) +
                        "\r\ndeleted   : " + Field(v[1]) + Field(v[4]) + " from ";
  EXPECT_NE(run.Result.Out.find(figures), std::string::npos) << run.Result.Out;
  EXPECT_NE(run.Result.Out.find("extracted : " + Field(v[2]) + Field(v[5]) + " from "),
            std::string::npos)
      << run.Result.Out;
}

std::vector<EdgeCase> EdgeCases() {
  const std::string z = "\x1a";
  const std::string long_line = std::string(9000, 'x') + "\r\n";
  const std::string nul_line = std::string("n\0l\0", 4) + "\r\n";
  return {
      {"ExactlyNLines", kFiveLines, {"/L5"}, kFiveLines, "29 0 29 5 0 5"},
      {"ExactlyNLinesInv", kFiveLines, {"/L5", "/INV"}, "", "29 29 0 5 5 0"},
      {"ExactlyNLinesTop", kFiveLines, {"/L5", "/TOP"}, kFiveLines, "29 0 29 5 0 5"},
      {"FewerLines", kFiveLines, {"/L6"}, std::nullopt, ""},
      {"EmptyInput", "", {"/L1"}, std::nullopt, ""},
      {"CtrlZInsideLine", "a" + z + "b\r\nc\r\n", {"/L1"}, "c\r\n", "8 5 3 2 1 1"},
      {"CtrlZAtEnd", kFiveLines + z, {"/L1"}, "five\r\n" + z, "30 23 7 5 4 1"},
      {"CtrlZAtLineStartEndsCounting",
       "a\r\n" + z + "b\r\nc\r\n",
       {"/L1", "/TOP", "/INV"},
       z + "b\r\nc\r\n",
       "10 3 7 1 1 0"},
      {"NoFinalLineEnd", "one\r\ntwo", {"/L1"}, "two", "8 5 3 2 1 1"},
      {"LoneCr", "a\rb\rc\r", {"/L2"}, "b\rc\r", "6 2 4 3 1 2"},
      {"LoneLf", "a\nb\nc\r\nd\r\n", {"/L1", "/TOP"}, "a\n", "10 8 2 4 3 1"},
      {"LfLog", "one\ntwo\nthree\n", {"/L2"}, "two\nthree\n", "14 4 10 3 1 2"},
      {"LongLine", long_line + "end\r\n", {"/L1"}, "end\r\n", "9007 9002 5 2 1 1"},
      {"NulBytes", nul_line + nul_line + "x\r\n", {"/L2"}, nul_line + "x\r\n", "15 6 9 3 1 2"},
      {"TopAtSize", kFiveLines, {"/S29", "/TOP"}, kFiveLines, "29 0 29 5 0 5"},
      {"BottomAtSize", kFiveLines, {"/S29"}, kFiveLines, "29 0 29 5 0 5"},
      {"NoLimit", kFiveLines, {"/L0", "/TOP"}, std::nullopt, ""},
  };
}

INSTANTIATE_TEST_SUITE_P(Binary, BinaryEdgeTest, ::testing::ValuesIn(EdgeCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace velna::testing
