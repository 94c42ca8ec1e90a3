// The worked examples and the edge cases that matter, run through the built binary in a fresh
// temporary directory: output bytes, report text and exit code, and the input unchanged.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "tests/binary/binary_runner.h"
#include "tests/shared/worked_examples.h"

namespace velna::testing {
namespace {

struct CutRun {
  BinaryResult result;
  std::optional<std::string> output;  // the output file, when it exists
};

// Writes `input` as `name` in a fresh directory, runs velna with `name`, "out" and `options`,
// and checks that the input is unchanged.
CutRun RunOn(const std::string& name, const std::string& input, std::vector<std::string> options,
             TempDir& dir) {
  WriteFile(dir / name, input);
  BinaryRun run;
  run.cwd = dir.path();
  run.args = {name, "out"};
  run.args.insert(run.args.end(), options.begin(), options.end());
  CutRun outcome{RunBinary(run), std::nullopt};
  if (FileExists(dir / "out")) outcome.output = ReadFile(dir / "out");
  EXPECT_EQ(ReadFile(dir / name), input);
  return outcome;
}

std::string Header(const TempDir& dir, const std::string& name, const std::string& echo) {
  return "\r\nCmdLine   : " + name + "  out " + echo + "\r\nInfile    : " + dir.path() + "/" +
         name + "\r\nOutfile   : " + dir.path() + "/out\r\n";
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
  CutRun run = RunOn("F.TXT", kFiveLines, c.options, dir);
  EXPECT_EQ(run.result.exit_code, 0);
  EXPECT_EQ(run.output, c.output);
  EXPECT_EQ(run.result.out, Header(dir, "F.TXT", c.echo_options) +
                                "(ascii cut)       Byte     Lines\r\n" + c.numbers);
}

INSTANTIATE_TEST_SUITE_P(Binary, BinaryWorkedLinesTest, ::testing::ValuesIn(WorkedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class BinaryWorkedBytesTest : public ::testing::TestWithParam<ByteCase> {};

TEST_P(BinaryWorkedBytesTest, LogTxt) {
  const ByteCase& c = GetParam();
  const std::string input = Pattern(10000);
  TempDir dir;
  CutRun run = RunOn("LOG.TXT", input, c.options, dir);
  std::string expected = input.substr(c.from, c.to - c.from);
  EXPECT_EQ(run.result.exit_code, 0);
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(run.result.out,
            Header(dir, "LOG.TXT", c.echo) + "(binary cut)      Byte\r\n" + "pre-cut   : " +
                Field(10000) + "\r\ndeleted   : " + Field(c.deleted) + " from " + c.deleted_side +
                "\r\nextracted : " + Field(static_cast<std::int64_t>(expected.size())) + " from " +
                c.extracted_side + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Binary, BinaryWorkedBytesTest, ::testing::ValuesIn(ByteCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BinaryNotCutTest, TheSingleLineAndNoOutput) {
  TempDir dir;
  CutRun run = RunOn("F.TXT", kFiveLines, {"/L6"}, dir);
  EXPECT_EQ(run.result.exit_code, 0);
  EXPECT_EQ(run.result.out, dir.path() + "/F.TXT not cutted\r\n");
  EXPECT_EQ(run.output, std::nullopt);
  CutRun bytes = RunOn("LOG.TXT", Pattern(10000), {"/S10000", "/BIN"}, dir);
  EXPECT_EQ(bytes.result.out, dir.path() + "/LOG.TXT not cutted\r\n");
  EXPECT_EQ(bytes.output, std::nullopt);
}

// The copier's heads and tails on 20000 bytes of 10-byte lines: byte cuts reach every cut offset
// above 0, line cuts of all 2000 lines reach a head and a tail at offset 0.
TEST(BinaryCopySpanTest, HeadsAndTailsOf20000Bytes) {
  std::string input;
  for (int i = 0; i < 2000; ++i) input += "line " + std::to_string(1000 + i).substr(1) + "\r\n";
  ASSERT_EQ(input.size(), 20000u);
  struct Row {
    std::vector<std::string> options;
    std::size_t from, to;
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
    CutRun run = RunOn("in", input, row.options, dir);
    std::string what;
    for (const auto& option : row.options) what += option + " ";
    EXPECT_EQ(run.result.exit_code, 0) << what;
    EXPECT_EQ(run.output, input.substr(row.from, row.to - row.from)) << what;
    EXPECT_NE(run.result.out.find("pre-cut   :      20000"), std::string::npos) << what;
    EXPECT_NE(
        run.result.out.find("extracted : " + Field(static_cast<std::int64_t>(row.to - row.from))),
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
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(run.result.out, "");
    EXPECT_NE(run.result.err.find("/L"), std::string::npos) << run.result.err;
    EXPECT_EQ(run.output, "old\r\n");
  }
  TempDir dir;
  CutRun run = RunOn("F.TXT", kFiveLines, {"/L-1", "/S10"}, dir);
  EXPECT_EQ(run.result.exit_code, 0);
  EXPECT_EQ(run.output, "five\r\n");
  EXPECT_NE(run.result.out.find("CmdLine   : F.TXT  out /S10 /L-1 \r\n"), std::string::npos)
      << run.result.out;
}

// Edge cases in line mode: the input, the options, the output (nothing: not created) and the
// report's figures (pre-cut, deleted, extracted: bytes then lines).
struct EdgeCase {
  const char* name;
  std::string input;
  std::vector<std::string> options;
  std::optional<std::string> output;
  std::string figures;  // "pre del ext" bytes, then lines; empty when not cut
};

class BinaryEdgeTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(BinaryEdgeTest, OutputAndFigures) {
  const EdgeCase& c = GetParam();
  TempDir dir;
  CutRun run = RunOn("in", c.input, c.options, dir);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.out;
  EXPECT_EQ(run.output, c.output);
  if (c.figures.empty()) {
    EXPECT_EQ(run.result.out, dir.path() + "/in not cutted\r\n");
    return;
  }
  std::int64_t v[6];
  ASSERT_EQ(std::sscanf(c.figures.c_str(), "%ld %ld %ld %ld %ld %ld", &v[0], &v[1], &v[2], &v[3],
                        &v[4], &v[5]),
            6);
  std::string figures = "pre-cut   : " + Field(v[0]) + Field(v[3]) +
                        "\r\ndeleted   : " + Field(v[1]) + Field(v[4]) + " from ";
  EXPECT_NE(run.result.out.find(figures), std::string::npos) << run.result.out;
  EXPECT_NE(run.result.out.find("extracted : " + Field(v[2]) + Field(v[5]) + " from "),
            std::string::npos)
      << run.result.out;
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
      {"LoneLf", "a\nb\nc\r\nd\r\n", {"/L1", "/TOP"}, "a\nb\nc\r\n", "10 3 7 2 1 1"},
      {"LongLine", long_line + "end\r\n", {"/L1"}, "end\r\n", "9007 9002 5 2 1 1"},
      {"NulBytes", nul_line + nul_line + "x\r\n", {"/L2"}, nul_line + "x\r\n", "15 6 9 3 1 2"},
      {"TopAtSize", kFiveLines, {"/S29", "/TOP"}, kFiveLines, "29 0 29 5 0 5"},
      {"BottomAtSize", kFiveLines, {"/S29"}, kFiveLines, "29 0 29 5 0 5"},
      {"NoLimit", kFiveLines, {"/L0", "/TOP"}, std::nullopt, ""},
  };
}

INSTANTIATE_TEST_SUITE_P(Binary, BinaryEdgeTest, ::testing::ValuesIn(EdgeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velna::testing
