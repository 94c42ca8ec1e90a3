// The help screen in-process on the simulated console: the text byte by byte and as the 25 rows
// a user sees, where it goes (console, never standard output; standard error without a console),
// the wait for Enter and the flush, and exit code 0 from every place that shows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/help_screen.h"
#include "platform/console.h"
#include "platform/process_end.h"
#include "platform/simulated/simulated_platform.h"
#include "tests/shared/in_process_run.h"

namespace velna {
namespace {

using testing::Outcome;
using testing::RunWith;

// Runs the program's help on a simulated platform and compares the result with one list of
// expected pieces. That list serves three views: the separate console writes, the rows on the
// screen, and the byte stream on standard error. ExpectedScreenRows folds its 26 pieces into 25
// rows. Keys are queued on the console before a run, and its record of writes, rows, keys read and
// keyboard sessions is examined afterwards. The credit wording is taken from the output itself, so
// it may change freely while it stays 52 printable characters that are not all blank.
enum class PieceKind { kRow, kLine, kPrompt };

// The kind settles the line end: kLine is expected with CR LF added, kRow and kPrompt exactly as
// they stand. A kRow with empty Text marks the credit field, which ExpectedScreenRows joins to the
// row before it.
struct Piece {
  PieceKind Kind;
  std::string Text;  // a line without its CR LF
};

// Eighty characters fill a screen row, so the wrap ends it and the piece carries no CR LF.
const std::string kRule(80, '-');
// These 28 characters and the 52 of the credit make one full row of 80. The standard error test
// also counts on this length to find the credit.
const std::string kTitle = "VELNA.EXE  V1.13  29.01.1996";

// Typed from the usage text as it is meant to look, not copied from the program. The credit
// field (the piece after the title) is free wording of 52 characters; it is checked apart.
std::vector<Piece> ExpectedPieces() {
  // The order is the order of the console writes, and the credit must stay at index 2, where the
  // tests look it up. The literals with \xF7 are split because a hex escape takes in each hex
  // digit that follows: unsplit, the 4000 of example1 would become part of the escape.
  return {
      {PieceKind::kRow, kRule},
      {PieceKind::kRow, kTitle},
      {PieceKind::kRow, ""},  // the credit field
      {PieceKind::kRow, kRule},
      {PieceKind::kLine,
       "usage    : VELNA [infilename] [outfilename] [/TOP|/BOT] [/Sn [/BIN]] [/Ln]"},
      {PieceKind::kLine, "                 [/INV] [/REP reportfilename] [/APP]] [/?]"},
      {PieceKind::kLine, "function : extract top- or bottom-lines (top- or bottom-bytes)"},
      {PieceKind::kLine, "           from a given infile creating a new outfile "},
      {PieceKind::kLine,
       "           (e.g. good for limiting logfiles: extract n bottom-lines of infile)."},
      {PieceKind::kLine, "parameter: /BOT = extract from bottom (default)"},
      {PieceKind::kLine, "           /TOP = extract from top"},
      {PieceKind::kLine, "           /Sn  = size n byte    /BIN  = exact binary cut"},
      {PieceKind::kLine, "           /Ln  = n lines"},
      {PieceKind::kLine, "           /INV = turn the meaning of extract/non-extract parts"},
      {PieceKind::kLine,
       "           /REP reportfilename = write status to reportfile    /APP = append"},
      {PieceKind::kLine, "           /?   = this help"},
      {PieceKind::kLine,
       "example1 : VELNA F.TXT /S4000           save last \xF7"
       "4000 Byte"},
      {PieceKind::kLine, "example2 : VELNA F.TXT /L700            save last 700 Lines (cr-lf's)"},
      {PieceKind::kLine,
       "example3 : VELNA F.TXT /S100 /L8        save last \xF7"
       "100 Byte OR last 8 lines"},
      {PieceKind::kLine,
       "example4 : VELNA F.TXT /TOP /S4000 /BIN cut binary and save first 4000 Byte"},
      {PieceKind::kLine,
       "example5 : VELNA F.TXT /L10 /TOP /INV   delete first 10 lines and save the rest"},
      {PieceKind::kLine, "remark   : if outfilename is blank, output goes to standard-out"},
      {PieceKind::kLine, "           if infilename  is blank, input comes from standard-in"},
      {PieceKind::kLine, "           input and output may be redirected"},
      {PieceKind::kRow, kRule},
      {PieceKind::kPrompt, "press [Enter] ..."},
  };
}

std::string Joined(const std::vector<std::string>& pieces) {
  std::string all;
  for (const std::string& piece : pieces) all += piece;
  return all;
}

// The rows a 25-row screen shows after the help, as a user reads them.
std::vector<std::string> ExpectedScreenRows(const std::string& credit) {
  std::vector<std::string> rows;
  for (const Piece& piece : ExpectedPieces()) {
    // The credit continues the title's row instead of starting one. A piece must already stand
    // before it, since back() needs a row to append to.
    if (piece.Kind == PieceKind::kRow && piece.Text.empty()) {
      rows.back() += credit;
    } else {
      rows.push_back(piece.Text);
    }
  }
  return rows;
}

// Queues the keys as if typed ahead, then runs with no parameters, which is enough to bring up the
// help. The keys need an Enter for the wait to end.
Outcome ShowHelpWithKeys(SimulatedPlatform& platform, std::deque<std::uint16_t> keys) {
  platform.TestConsole().Keys = std::move(keys);
  return RunWith(platform, {});
}

TEST(HelpText, IsWrittenPieceByPieceExactly) {
  SimulatedPlatform platform;
  Outcome outcome = ShowHelpWithKeys(platform, {key_code::kEnter});
  ASSERT_EQ(outcome.ExitCode, 0);
  const std::vector<std::string>& writes = platform.TestConsole().Writes();
  const std::vector<Piece> expected = ExpectedPieces();
  // Stops the test on a wrong count, because the loop below indexes the writes by the size of the
  // expected list.
  ASSERT_EQ(writes.size(), expected.size()) << "25 items, item 2 in two pieces";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "piece " << i + 1 << ": " << writes[i]);
    switch (expected[i].Kind) {
      case PieceKind::kRow:
        if (i == 2) {
          EXPECT_EQ(writes[i].size(), 52u) << "the credit field";
        } else {
          EXPECT_EQ(writes[i], expected[i].Text);
        }
        break;
      case PieceKind::kLine:
        EXPECT_EQ(writes[i], expected[i].Text + "\r\n");
        break;
      case PieceKind::kPrompt:
        EXPECT_EQ(writes[i], expected[i].Text);
        break;
    }
  }
  EXPECT_EQ(writes[1].size() + writes[2].size(), 80u);
}

TEST(HelpText, IsPlainCodePage437WithCrLfLineEndsOnly) {
  SimulatedPlatform platform;
  ShowHelpWithKeys(platform, {key_code::kEnter});
  // Joining the writes first lets the pair checks look at neighbouring bytes without regard to
  // where one write ends.
  const std::string text = Joined(platform.TestConsole().Writes());
  int line_ends = 0;
  int almost_equal_signs = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, 0xF7 would be negative and fail the range checks below, so the byte is
    // compared unsigned.
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\r') {
      ASSERT_LT(i + 1, text.size());
      EXPECT_EQ(text[i + 1], '\n') << "CR without LF at " << i;
      ++line_ends;
    } else if (byte == '\n') {
      EXPECT_EQ(text[i - 1], '\r') << "LF without CR at " << i;
    } else {
      EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << "control character " << int(byte) << " at " << i;
      EXPECT_TRUE(byte < 0x80 || byte == 0xF7) << "unexpected byte " << int(byte) << " at " << i;
      if (byte == 0xF7) ++almost_equal_signs;
    }
  }
  // One for each kLine piece; the four full rows and the prompt add none.
  EXPECT_EQ(line_ends, 20);
  // The signs stand in example1 and example3.
  EXPECT_EQ(almost_equal_signs, 2);
}

TEST(HelpText, FillsTwentyFiveScreenRowsWithNoEmptyRow) {
  SimulatedPlatform platform;
  ShowHelpWithKeys(platform, {key_code::kEnter});
  const SimulatedConsole& console = platform.TestConsole();
  const std::vector<std::string>& rows = console.ScreenRows();
  ASSERT_EQ(rows.size(), 25u);
  // Taken from the run itself, so the comparison below checks where the credit lands and not how
  // it is worded.
  const std::string credit = console.Writes().at(2);
  EXPECT_EQ(rows, ExpectedScreenRows(credit));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_FALSE(rows[i].empty()) << "row " << i + 1;
    EXPECT_LE(rows[i].size(), 80u) << "row " << i + 1;
  }
  EXPECT_EQ(rows[1].size(), 80u);
  // The prompt row is the last one: the cursor waits behind the prompt, on row 25.
  EXPECT_EQ(console.CursorRow(), 24);
  // Columns count from 0, so behind the 17 characters of the prompt the cursor stands at 17.
  EXPECT_EQ(console.CursorColumn(), 17);
}

TEST(HelpText, CreditFieldIsPrintableText) {
  SimulatedPlatform platform;
  ShowHelpWithKeys(platform, {key_code::kEnter});
  const std::string credit = platform.TestConsole().Writes().at(2);
  // A byte of 0x80 or more fails either way: as a signed char it is negative, as an unsigned one
  // it is above 0x7F.
  for (char c : credit) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << int(c);
  EXPECT_NE(credit.find_first_not_of(' '), std::string::npos);
}

// The help goes to the console, never through standard output, from every place that shows it.
// Only a help that stands in for a cut says why on standard error; asked for, it says nothing.
TEST(ShowHelp, EndsWithExitCodeZeroFromEveryCallingSituation) {
  const std::string no_cut = "velna: no cut: no /L or /S count was accepted\n";
  // The first four cases have no parameters or hold /? somewhere, even inside a name, and expect
  // silence. The other four give no usable count, so the reason is expected on standard error.
  const struct {
    std::vector<std::string> Parameters;
    std::string Err;
  } cases[] = {
      {{}, ""},
      {{"/?"}, ""},
      {{"IN.TXT", "OUT.TXT", "/L5", "/?"}, ""},
      {{"in/?x.txt"}, ""},
      {{"IN.TXT", "/BIN"}, no_cut},
      {{"IN.TXT", "OUT.TXT"}, no_cut},
      {{"IN.TXT", "/Sabc", "/LX"}, no_cut},
      {{"IN.TXT", "OUT.TXT", "-n", "5"},
       "velna: ignored: -n 5\n"
       "velna: no cut: no /L or /S count was accepted (did you mean /L5?)\n"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string>& parameters = c.Parameters;
    SCOPED_TRACE(::testing::Message() << parameters.size() << " parameters"
                                      << (parameters.empty() ? "" : ", first " + parameters[0]));
    SimulatedPlatform platform;
    platform.AddFile("/work/IN.TXT", testing::kFiveLines);
    platform.TestConsole().Keys = {key_code::kEnter};
    Outcome outcome = RunWith(platform, parameters);
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_EQ(outcome.Out, "");
    EXPECT_EQ(outcome.Err, c.Err);
    EXPECT_EQ(platform.TestConsole().ScreenRows().size(), 25u);
    // OUT.TXT is named in some cases, yet showing the help must not create it.
    EXPECT_FALSE(platform.HasFile("/work/OUT.TXT"));
    EXPECT_EQ(platform.FileText("/work/IN.TXT"), testing::kFiveLines);
  }
}

// KeysRead adds the keys taken by the wait to those flushed after it: for x, Enter, y, Enter, z
// the wait takes 2 and the flush 3, giving 5.
struct KeyLoopCase {
  const char* Name;
  std::deque<std::uint16_t> Keys;
  int KeysRead;  // until the wait and the flush are done
};

TEST(ShowHelp, WaitsForEnterAndFlushesWhatFollows) {
  const KeyLoopCase cases[] = {
      {"an Enter typed before the help ends the wait at once", {key_code::kEnter}, 1},
      {"Escape, Space, Ctrl-C and Ctrl-M do not end the wait",
       {key_code::kEscape, key_code::kSpace, key_code::kCtrlC, key_code::kCtrlM, key_code::kEnter},
       5},
      {"other keys are read and ignored", {'a', 0x4800, 0x0000, key_code::kEnter}, 4},
      {"keys after Enter are flushed", {'x', key_code::kEnter, 'y', key_code::kEnter, 'z'}, 5},
  };
  for (const KeyLoopCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SimulatedPlatform platform;
    const SimulatedConsole& console = platform.TestConsole();
    Outcome outcome = ShowHelpWithKeys(platform, c.Keys);
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_EQ(console.KeysRead(), c.KeysRead);
    EXPECT_TRUE(console.Keys.empty());
    EXPECT_EQ(console.ScreenRows().size(), 25u);
    // The wait and the flush share a single keyboard session; a second one would show up here.
    EXPECT_EQ(console.KeyboardSessions(), 1);
    EXPECT_EQ(console.KeysReadOutsideSession(), 0) << "keys would be echoed on a terminal";
    EXPECT_FALSE(console.InKeyboardSession());
  }
}

// The key count in the test above cannot tell a wait ended early from a flush that read the rest.
// Here no Enter follows the same four keys, so a wait that ended on one of them would return
// instead of throwing.
TEST(ShowHelp, KeepsWaitingWhileNoEnterComes) {
  for (std::deque<std::uint16_t> keys :
       {std::deque<std::uint16_t>{},
        {key_code::kEscape, key_code::kSpace, key_code::kCtrlC, key_code::kCtrlM, 0x1C0A}}) {
    SimulatedPlatform platform;
    platform.TestConsole().Keys = keys;
    // Called directly rather than through RunWith, so that the exception reaches the test.
    EXPECT_THROW(ShowHelp(platform), SimulatedKeyboardEmpty);
    // The session must be closed even when the wait is left by an exception.
    EXPECT_FALSE(platform.TestConsole().InKeyboardSession());
  }
}

TEST(ShowHelp, AnInterruptDuringTheWaitEndsWith255AndClosesTheSession) {
  SimulatedPlatform platform;
  SimulatedConsole& console = platform.TestConsole();
  console.Keys = {key_code::kEscape};
  console.InterruptWhenWaiting = true;
  Outcome outcome = RunWith(platform, {});
  EXPECT_EQ(outcome.ExitCode, kInterruptExitCode);
  EXPECT_EQ(outcome.Out, "");
  EXPECT_FALSE(console.InKeyboardSession());
  ASSERT_FALSE(console.ScreenRows().empty());
  // The prompt has no line end, so the ^C appears on its row.
  EXPECT_EQ(console.ScreenRows().back(), "press [Enter] ...^C");
}

TEST(ShowHelp, WithoutAConsoleWritesTheTextToStandardErrorAndDoesNotWait) {
  struct Case {
    HostCharset ShownCharset;
    std::string AlmostEqual;
  };
  for (const Case& c : {Case{HostCharset::kCp437, "\xF7"}, Case{HostCharset::kUtf8, "\xE2\x89\x88"},
                        Case{HostCharset::kAscii, "~"}}) {
    SCOPED_TRACE(c.AlmostEqual);
    SimulatedPlatform platform;
    SimulatedConsole& console = platform.TestConsole();
    console.Present = false;
    console.ShownCharset = c.ShownCharset;
    Outcome outcome = RunWith(platform, {"/?"});  // no keys typed: a wait would throw
    EXPECT_EQ(outcome.ExitCode, 0);
    EXPECT_EQ(outcome.Out, "");
    EXPECT_TRUE(console.Writes().empty());
    EXPECT_EQ(console.KeyboardSessions(), 0);

    // A stream has no wrap after column 80: every row is a line of its own there. Nothing waits,
    // so the prompt row is left out.
    std::vector<std::string> rows = ExpectedScreenRows("");
    ASSERT_EQ(rows.back(), "press [Enter] ...");
    rows.pop_back();
    std::string expected;
    for (std::string row : rows) {
      // The first rule and its CR LF take 82 bytes and the title 28, so the credit starts at
      // offset 110 in each charset.
      if (row == kTitle) row += outcome.Err.substr(82 + 28, 52);  // the credit, checked above
      std::string::size_type sign = row.find('\xF7');
      // One byte gives way to one or three, depending on the charset. Replacing the first match is
      // enough, as no row holds two signs.
      if (sign != std::string::npos) row.replace(sign, 1, c.AlmostEqual);
      expected += row + "\r\n";
    }
    EXPECT_EQ(outcome.Err, expected);
  }
}

}  // namespace
}  // namespace velna
