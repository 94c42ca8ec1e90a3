// The reference model checked against the worked examples, without the product: an oracle
// that agreed with the product on a shared misreading would hide the fault it is there to find.
#include "tests/model/line_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velna::model {
namespace {

// A string of its own because a hex escape swallows every hex digit after it: written inside one
// literal before a "b", the escape would run on into that letter.
const std::string kZ = "\x1a";
// 29 bytes in five lines, ending at offsets 5, 10, 17, 23 and 29. The byte counts expected of the
// cuts below are differences of these offsets, so a changed word here shifts them.
const std::string kFive = "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n";

// Lines and Ends run in parallel, one entry per line read. An end is the input offset just past
// the line and its terminator, not the stored length: "a\r\nb" gives 3 and 4.
struct ReaderExample {
  const char* Name;
  std::string Input;
  std::vector<std::string> Lines;
  std::vector<std::int64_t> Ends;
};

// The rows fix what ends a line: CR LF counts once, while LF CR or CR CR LF leaves an empty line
// between. Stored text and offset can part: 9000 letters are stored as 8192, yet the line ends at
// 9002, and two trailing Ctrl-Z are dropped from the text but counted in the end, 6. A Ctrl-Z at
// the start of a line ends the reading; inside a line it is data.
TEST(ReferenceModelTest, ReaderExamples) {
  // The 127- and 128-byte runs put the interesting byte on a 128-byte boundary: with 127 letters
  // before CR LF, the CR is byte 128 and the LF opens the next stretch, yet both make one line end
  // at 129. The NUL row gives its length explicitly, since a plain literal would stop at the NUL.
  const std::vector<ReaderExample> examples = {
      {"crlf", "one\r\ntwo\r\n", {"one", "two"}, {5, 10}},
      {"lf_text", "one\ntwo\n", {"one", "two"}, {4, 8}},
      {"lone_lf_ends_a_line", "a\nb\r\n", {"a", "b"}, {2, 5}},
      {"lf_cr", "a\n\rb", {"a", "", "b"}, {2, 3, 4}},
      {"cr_lf_lf", "a\r\n\nb", {"a", "", "b"}, {3, 4, 5}},
      {"lone_cr_ends_a_line", "a\rb\r\n", {"a", "b"}, {2, 5}},
      {"cr_cr_lf", "a\r\r\nb", {"a", "", "b"}, {2, 4, 5}},
      {"one_lf_after_cr", "a\r\n\nb\r\n", {"a", "", "b"}, {3, 4, 7}},
      {"lf_ends_fill", std::string(127, 'x') + "\ny\n", {std::string(127, 'x'), "y"}, {128, 130}},
      {"lf_starts_next_fill",
       std::string(127, 'x') + "\r\ny\r\n",
       {std::string(127, 'x'), "y"},
       {129, 132}},
      {"over_cap",
       std::string(9000, 'L') + "\r\nx\r\n",
       {std::string(8192, 'L'), "x"},
       {9002, 9005}},
      {"no_line_end", "a\r\nb", {"a", "b"}, {3, 4}},
      {"trailing_ctrl_z", "a\r\nb" + kZ + kZ, {"a", "b"}, {3, 6}},
      {"ctrl_z_starts_line", "a\r\n" + kZ + "rest\r\n", {"a"}, {3}},
      {"ctrl_z_after_lf", "a\n" + kZ + "rest\n", {"a"}, {2}},
      {"ctrl_z_inside_line", "a" + kZ + "b\r\n", {"a" + kZ + "b"}, {5}},
      {"only_trailing_ctrl_z_dropped", "b" + kZ + "x", {"b" + kZ + "x"}, {3}},
      {"fill_starting_with_ctrl_z",
       std::string(128, 'z') + kZ + std::string(127, 'q') + "next\r\n",
       {std::string(128, 'z') + kZ + std::string(127, 'q')},
       {128}},
      {"fill_starting_with_ctrl_z_holding_lf",
       std::string(128, 'z') + kZ + "q\nn\n",
       {std::string(128, 'z') + kZ + "q", "n"},
       {131, 133}},
      {"nul_is_stored", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}, {5}},
      {"empty", "", {}, {}},
  };
  // Texts and offsets are gathered apart and compared as whole lists, so a line too many or too
  // few fails as well as a wrong one.
  for (const ReaderExample& example : examples) {
    std::vector<std::string> lines;
    std::vector<std::int64_t> ends;
    for (const ModelLine& line : ReadLines(example.Input)) {
      lines.push_back(line.Stored);
      ends.push_back(line.End);
    }
    EXPECT_EQ(lines, example.Lines) << example.Name;
    EXPECT_EQ(ends, example.Ends) << example.Name;
  }
}

struct RunExample {
  const char* Name;
  ModelCommand Command;
  std::string Input;
  // Tells a created but empty output file from none at all; Output is "" in both cases.
  bool Created;
  std::string Output;
  std::string Numbers;  // the report's last three lines, or the whole standard output
};

// Built by functions: GCC 12 fails on a braced list of these (they hold std::optional).
RunExample Made(const char* name, const ModelCommand& command, const std::string& input,
                const std::string& output, const std::string& numbers) {
  return {name, command, input, true, output, numbers};
}

// A run that cuts nothing creates no output file, and this message is then its whole standard
// output, with no report.
RunExample NotCut(const char* name, const ModelCommand& command, const std::string& input) {
  return {name, command, input, false, "", "/work/in.txt not cutted\r\n"};
}

ModelCommand Lines(std::int32_t n, Direction direction = Direction::kNone, bool invert = false) {
  ModelCommand command;
  command.Lines = n;
  command.From = direction;
  command.Invert = invert;
  return command;
}

// Starts from the line-count builder only to share the direction and invert settings.
ModelCommand Size(std::int32_t n, Direction direction = Direction::kNone, bool invert = false,
                  bool binary = false) {
  ModelCommand command = Lines(0, direction, invert);
  // Leaves the line count absent, which differs from 0: zero is a count that was given and sets no
  // limit.
  command.Lines.reset();
  command.Size = n;
  command.Binary = binary;
  return command;
}

// The callers pass the columns already padded, each number right-aligned to ten places, because
// the comparison is byte for byte. Byte-mode rows have no line column.
std::string Numbers(const char* pre, const char* deleted, const char* extracted) {
  return std::string("pre-cut   : ") + pre + "\r\ndeleted   : " + deleted +
         "\r\nextracted : " + extracted + "\r\n";
}

// In each report, deleted and extracted add up to the pre-cut figures: for L2, 17 + 12 = 29 bytes
// and 3 + 2 = 5 lines. A size limit in line mode moves to a line boundary: S10 from the bottom
// keeps only "five", 6 bytes, as "four" would make it 12, whereas S12 from the top keeps the line
// that crosses the limit and so gives 17. Asking for exactly the five lines present still cuts;
// six does not.
TEST(ReferenceModelTest, CutExamples) {
  const std::string log(10000, 'b');
  const Direction top = Direction::kTop;
  const std::vector<RunExample> examples = {
      Made("L2", Lines(2), kFive, "four\r\nfive\r\n",
           Numbers("        29         5", "        17         3 from top",
                   "        12         2 from bottom")),
      Made("L2_top", Lines(2, top), kFive, "one\r\ntwo\r\n",
           Numbers("        29         5", "        19         3 from bottom",
                   "        10         2 from top")),
      Made("L2_inv", Lines(2, Direction::kNone, true), kFive, "one\r\ntwo\r\nthree\r\n",
           Numbers("        29         5", "        12         2 from bottom",
                   "        17         3 from top")),
      Made("L2_top_inv", Lines(2, top, true), kFive, "three\r\nfour\r\nfive\r\n",
           Numbers("        29         5", "        10         2 from top",
                   "        19         3 from bottom")),
      Made("S10", Size(10), kFive, "five\r\n",
           Numbers("        29         5", "        23         4 from top",
                   "         6         1 from bottom")),
      Made("S12_top", Size(12, top), kFive, "one\r\ntwo\r\nthree\r\n",
           Numbers("        29         5", "        12         2 from bottom",
                   "        17         3 from top")),
      Made("L5", Lines(5), kFive, kFive,
           Numbers("        29         5", "         0         0 from top",
                   "        29         5 from bottom")),
      Made("L5_inv", Lines(5, Direction::kNone, true), kFive, "",
           Numbers("        29         5", "        29         5 from bottom",
                   "         0         0 from top")),
      NotCut("L6", Lines(6), kFive),
      NotCut("L0_is_no_limit", Lines(0), kFive),
      Made("bin_S100", Size(100, Direction::kNone, false, true), log, log.substr(9900),
           Numbers("     10000", "      9900 from top", "       100 from bottom")),
      Made("bin_S100_inv", Size(100, Direction::kNone, true, true), log, log.substr(0, 9900),
           Numbers("     10000", "       100 from bottom", "      9900 from top")),
      Made("bin_S100_top", Size(100, top, false, true), log, log.substr(0, 100),
           Numbers("     10000", "      9900 from bottom", "       100 from top")),
      Made("bin_S100_top_inv", Size(100, top, true, true), log, log.substr(100),
           Numbers("     10000", "       100 from top", "      9900 from bottom")),
      NotCut("bin_S_size_not_cut", Size(10000, Direction::kNone, false, true), log),
      Made("bin_S_beyond_top", Size(20000, top, false, true), log, log,
           Numbers("     10000", "         0 from bottom", "     10000 from top")),
      // A tail that starts past the end writes nothing and reports the real size.
      Made("bin_top_inv_no_limit", Size(0, top, true, true), log, "",
           Numbers("     10000", "     10000 from top", "         0 from bottom")),
      // The last line's bytes end at the input's end: nothing lies past it.
      Made("no_line_end", Lines(1), "one\r\ntwo", "two",
           Numbers("         8         2", "         5         1 from top",
                   "         3         1 from bottom")),
      Made("ctrl_z_after_last_line", Lines(2), kFive + kZ, "four\r\nfive\r\n" + kZ,
           Numbers("        30         5", "        17         3 from top",
                   "        13         2 from bottom")),
  };
  for (const RunExample& example : examples) {
    const ModelOutcome outcome = PredictRun(example.Command, example.Input);
    EXPECT_EQ(outcome.ExitCode, 0) << example.Name;
    EXPECT_FALSE(outcome.RuntimeError) << example.Name;
    // Checked apart from the content because value_or below turns an absent file into "", which
    // would match an empty one such as L5_inv expects.
    EXPECT_EQ(outcome.OutputFile.has_value(), example.Created) << example.Name;
    EXPECT_EQ(outcome.OutputFile.value_or(""), example.Output) << example.Name;
    if (example.Created) {
      const std::string& out = outcome.StandardOutput;
      // An assertion that stops the test, since the subtraction below would wrap around on a
      // shorter output and substr would throw.
      ASSERT_GE(out.size(), example.Numbers.size()) << example.Name;
      // Only the end is compared; the head, which repeats the command line and the paths, has its
      // own test.
      EXPECT_EQ(out.substr(out.size() - example.Numbers.size()), example.Numbers) << example.Name;
    } else {
      EXPECT_EQ(outcome.StandardOutput, example.Numbers) << example.Name;
    }
  }
}

TEST(ReferenceModelTest, ReportHeadAndEchoOfTheExampleCommandLines) {
  ModelCommand command = Lines(2);
  const std::string head =
      "\r\nCmdLine   : in.txt  Out.txt /L2 \r\nInfile    : /work/in.txt\r\nOutfile   : "
      "/work/Out.txt\r\n(ascii cut)       Byte     Lines\r\n";
  // Compares just the prefix, so the figures after the column titles play no part here. The echo
  // ends in a blank, before the CR LF.
  EXPECT_EQ(PredictRun(command, kFive).StandardOutput.substr(0, head.size()), head);

  // Direction::kBoth echoes both side options, and CountApart puts a blank between /S and its
  // count, where the plain form is /L2.
  command = Size(4000, Direction::kBoth, true, true);
  command.CountApart = true;
  command.ReportFile = true;
  EXPECT_EQ(Echo(command), "in.txt  Out.txt /BOT /TOP /S 4000 /BIN /INV /REP rep.txt ");
  // With piped input the two file names leave the echo, and the report's Infile and Outfile
  // entries are empty.
  command.Input = InputKind::kPipe;
  EXPECT_EQ(Echo(command), "/BOT /TOP /S 4000 /BIN /INV /REP rep.txt ");
  // /TOP wins; with /INV the tail from byte 4000 of a 3-byte input is empty.
  const ModelOutcome piped = PredictRun(command, "abc");
  EXPECT_EQ(piped.ReportFile,
            "\r\nCmdLine   : /BOT /TOP /S 4000 /BIN /INV /REP rep.txt \r\nInfile    : \r\n"
            "Outfile   : \r\n(binary cut)      Byte\r\npre-cut   :          3\r\n"
            "deleted   :          3 from top\r\nextracted :          0 from bottom\r\n");
  // Nothing arrives here because the report went to its file and the extracted part has no bytes.
  EXPECT_EQ(piped.StandardOutput, "");
  EXPECT_FALSE(piped.OutputFile);
}

// A negative count is refused: with no other accepted count the help screen ends the run before
// anything is opened, also for the counts whose bottom subtraction would overflow; with one, that
// count decides and the refused text is still echoed.
TEST(ReferenceModelTest, NegativeCountsAreRefused) {
  // Written as a subtraction because 2147483648 does not fit a 32-bit int, so the negated literal
  // would have a wider type.
  const std::int32_t lowest = -2147483647 - 1;
  struct Case {
    ModelCommand Command;
    std::string Input;
  };
  // Built by a function: GCC 12 fails on a braced list of these (it holds std::optional).
  auto make = [](const ModelCommand& command, const std::string& input) {
    return Case{command, input};
  };
  // Asks for a report as well, to show that the help ending leaves the report file uncreated too.
  ModelCommand with_report = Lines(-1);
  with_report.ReportFile = true;
  const std::vector<Case> help_cases = {
      make(Size(lowest, Direction::kNone, false, true), ""),
      make(Size(-2147483647, Direction::kNone, false, true), "x"),
      make(Size(-5, Direction::kTop, true, true), kFive),
      make(Lines(-2147483647), kFive),
      make(Lines(-5, Direction::kTop), kFive),
      make(with_report, kFive),
  };
  for (const Case& c : help_cases) {
    const ModelOutcome outcome = PredictRun(c.Command, c.Input);
    // These cases carry no name, so the echoed command line identifies a failing one.
    SCOPED_TRACE(Echo(c.Command));
    // The model marks the help screen with this flag alone; its text is not put into
    // StandardOutput, which stays empty.
    EXPECT_TRUE(outcome.Help);
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_FALSE(outcome.RuntimeError);
    EXPECT_FALSE(outcome.OutputFile);
    EXPECT_FALSE(outcome.ReportFile);
    EXPECT_EQ(outcome.StandardOutput, "");
  }

  ModelCommand lines_refused = Lines(-1);
  // The accepted size decides as if the line count had not been given: 10 bytes from the bottom
  // hold "five\r\n", 6 bytes, but not "four" as well.
  lines_refused.Size = 10;
  const ModelOutcome by_size = PredictRun(lines_refused, kFive);
  EXPECT_FALSE(by_size.Help);
  // Compares the optional itself, so an absent file fails here too.
  EXPECT_EQ(by_size.OutputFile, "five\r\n");
  // The echo puts the size before the line count, and the refused -1 appears as it was given.
  EXPECT_NE(by_size.StandardOutput.find("CmdLine   : in.txt  Out.txt /S10 /L-1 \r\n"),
            std::string::npos)
      << by_size.StandardOutput;
}

}  // namespace
}  // namespace velna::model
