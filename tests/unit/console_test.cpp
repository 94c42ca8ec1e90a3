// The console cursor and keyboard module on the simulated console: the cursor-type classes, the
// shapes each class is restored to and their mapping onto the console's cursor, the exit action on
// every kind of end, the key read and the flush; and the host helpers that turn console text into
// what a terminal receives.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/console_cursor.h"
#include "platform/console.h"
#include "platform/posix/posix_console.h"
#include "platform/process_end.h"
#include "platform/simulated/simulated_platform.h"
#include "tests/shared/in_process_run.h"

namespace velna {
namespace {

struct TypeCase {
  const char* Name;
  ScanLines Shape;
  std::uint8_t ExpectedType;
};

// The BIOS's rule in its own terms, with the shapes a console cannot show (split ones, start lines
// beyond the cell) included.
TEST(CursorTypeOfShape, ClassifiesEveryShapeByItsSignedByteDifference) {
  const TypeCase cases[] = {
      {"colour underline", {6, 7}, kCursorUnderline},
      {"monochrome underline", {11, 12}, kCursorUnderline},
      {"monochrome underline one lower", {12, 13}, kCursorUnderline},
      {"colour block", {0, 7}, kCursorBlock},
      {"colour half block", {4, 7}, kCursorBlock},
      {"monochrome block", {0, 13}, kCursorBlock},
      {"largest positive difference", {0, 0x7F}, kCursorBlock},
      {"one line, colour", {7, 7}, kCursorOneLine},
      {"one line, monochrome", {12, 12}, kCursorOneLine},
      {"one line at the top", {0, 0}, kCursorOneLine},
      {"hidden: start line 20h", {0x20, 0}, kCursorHidden},
      {"hidden with an end line set", {0x26, 7}, kCursorHidden},
      {"split: end above start", {7, 6}, kCursorHidden},
      {"split far apart", {13, 0}, kCursorHidden},
      {"difference 80h reads as -128", {0, 0x80}, kCursorHidden},
      // 0 - FFh wraps to 01h in a byte: the class of an underline, not of a hidden cursor.
      {"difference that wraps to +1", {0xFF, 0}, kCursorUnderline},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(CursorTypeOfShape(c.Shape), c.ExpectedType);
  }
}

struct ConsoleTypeCase {
  const char* Name;
  std::uint16_t VideoMode;
  ConsoleCursor Cursor;
  std::uint8_t ExpectedType;
};

// The console's cursor is classified by the scan lines its size covers in the mode's cell: 8 lines
// in colour modes, 14 in monochrome mode 7.
TEST(GetCursorType, ClassifiesTheConsolesCursorByTheLinesItCovers) {
  const ConsoleTypeCase cases[] = {
      {"colour underline", 3, {true, 25}, kCursorUnderline},
      {"colour, just two lines", 3, {true, 19}, kCursorUnderline},
      {"colour, just one line", 3, {true, 18}, kCursorOneLine},
      {"colour, the smallest", 3, {true, 1}, kCursorOneLine},
      {"colour, still two lines", 3, {true, 31}, kCursorUnderline},
      {"colour, three lines", 3, {true, 32}, kCursorBlock},
      {"colour block", 3, {true, 75}, kCursorBlock},
      {"colour, the whole cell", 3, {true, 100}, kCursorBlock},
      {"hidden", 3, {false, 25}, kCursorHidden},
      {"hidden whole cell", 3, {false, 100}, kCursorHidden},
      {"monochrome underline", 7, {true, 14}, kCursorUnderline},
      {"monochrome, just two lines", 7, {true, 11}, kCursorUnderline},
      {"monochrome one line", 7, {true, 7}, kCursorOneLine},
      {"monochrome, just one line", 7, {true, 10}, kCursorOneLine},
      {"monochrome block", 7, {true, 78}, kCursorBlock},
      {"monochrome hidden", 7, {false, 14}, kCursorHidden},
      // Monochrome with more than 25 rows is not exactly 7: the colour cell.
      {"monochrome with more rows", 7 + 256, {true, 14}, kCursorOneLine},
  };
  for (const ConsoleTypeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SimulatedPlatform platform;
    platform.TestConsole().VideoMode = c.VideoMode;
    platform.TestConsole().ShownCursor = c.Cursor;
    EXPECT_EQ(GetCursorType(platform), c.ExpectedType);
  }
}

struct ShapeCase {
  std::uint8_t Type;
  std::uint16_t VideoMode;
  ScanLines Shape;
  ConsoleCursor Cursor;
};

// The standard shape of each type, and the console cursor that SetCursorType gives for it. A
// hidden cursor keeps the size the console's cursor had.
TEST(SetCursorType, SetsTheStandardShapeOfEachTypeForTheRecordedMode) {
  const ShapeCase cases[] = {
      {kCursorHidden, 3, {0x20, 0}, {false, 50}},
      {kCursorOneLine, 3, {6, 7}, {true, 25}},
      {kCursorUnderline, 3, {6, 7}, {true, 25}},
      {kCursorBlock, 3, {2, 7}, {true, 75}},
      {kCursorHidden, 7, {0x20, 0}, {false, 50}},
      {kCursorOneLine, 7, {12, 12}, {true, 7}},
      {kCursorUnderline, 7, {11, 12}, {true, 14}},
      {kCursorBlock, 7, {2, 12}, {true, 78}},
      {kCursorOneLine, 0, {6, 7}, {true, 25}},
      {kCursorBlock, 2, {2, 7}, {true, 75}},
      // Monochrome with more than 25 rows is not exactly 7: the colour shapes.
      {kCursorUnderline, 7 + 256, {6, 7}, {true, 25}},
      {kCursorOneLine, 7 + 256, {6, 7}, {true, 25}},
      {kCursorBlock, 7 + 256, {2, 7}, {true, 75}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << int(c.Type) << ", mode " << c.VideoMode);
    EXPECT_EQ(StandardShapeOfType(c.Type, c.VideoMode), c.Shape);
    SimulatedPlatform platform;
    SimulatedConsole& console = platform.TestConsole();
    console.VideoMode = c.VideoMode;
    console.ShownCursor = {true, 50};
    SetCursorType(platform, c.Type);
    ASSERT_EQ(console.CursorsSet(), std::vector<ConsoleCursor>{c.Cursor});
    // What the console now shows classifies as the type again, except where a one-line cursor
    // has no standard shape of its own in colour modes.
    if (c.Type != kCursorOneLine || c.VideoMode == 7) {
      EXPECT_EQ(GetCursorType(platform), c.Type);
    }
  }
}

TEST(SetCursorType, LeavesTheCursorAloneForATypeWithoutAShape) {
  SimulatedPlatform platform;
  SetCursorType(platform, 4);
  SetCursorType(platform, 0xFF);
  EXPECT_TRUE(platform.TestConsole().CursorsSet().empty());
  EXPECT_FALSE(StandardShapeOfType(4, 3));
  EXPECT_FALSE(StandardShapeOfType(0xFF, 7));
}

// Every size in both cells: its lines sit at the bottom of the cell, grow with the size, and the
// cursor of that shape covers the same lines again, so a type read back is the type that was set.
TEST(ShapeOfCursor, CoversTheSizesShareOfTheCellAndComesBackUnchanged) {
  for (int cell_lines : {CellScanLines(3), CellScanLines(7)}) {
    int lines_before = 1;
    for (int size = kSmallestCursorSize; size <= kLargestCursorSize; ++size) {
      SCOPED_TRACE(::testing::Message() << "cell " << cell_lines << ", size " << size);
      ScanLines shape = ShapeOfCursor({true, static_cast<std::uint8_t>(size)}, cell_lines);
      ASSERT_EQ(shape.End, cell_lines - 1);
      int lines = shape.End - shape.Start + 1;
      EXPECT_GE(lines, lines_before);
      EXPECT_LE(lines, cell_lines);
      // The share rounded to whole lines; below half a line it is still one.
      if (lines > 1) {
        EXPECT_LE(std::abs(lines - size * cell_lines / 100.0), 0.5);
      }
      lines_before = lines;
      ConsoleCursor back = CursorOfShape(shape, cell_lines, 33);
      EXPECT_TRUE(back.Visible);
      EXPECT_EQ(ShapeOfCursor(back, cell_lines), shape);
    }
    EXPECT_EQ(lines_before, cell_lines) << "100 % is the whole cell";
  }
  EXPECT_EQ(CellScanLines(3), 8);
  EXPECT_EQ(CellScanLines(7), 14);
  EXPECT_EQ(CellScanLines(7 + 256), 8);
  EXPECT_EQ(ShapeOfCursor({false, 100}, 8), (ScanLines{kHiddenStartLineBit, 0}));
}

struct CursorCase {
  const char* Name;
  ScanLines Shape;
  ConsoleCursor Expected;
};

TEST(CursorOfShape, HidesWhatAConsoleCannotShowAndKeepsTheSize) {
  const CursorCase cases[] = {
      {"hidden bit", {0x20, 0}, {false, 40}},
      {"hidden bit with lines", {0x26, 7}, {false, 40}},
      {"split: end above start", {7, 6}, {false, 40}},
      {"split far apart", {13, 0}, {false, 40}},
      {"one line", {7, 7}, {true, 12}},
      {"one line at the top", {0, 0}, {true, 12}},
      {"more lines than the cell", {0, 0x1F}, {true, 100}},
  };
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(CursorOfShape(c.Shape, 8, 40), c.Expected);
  }
  // A hidden cursor still has a size a console takes.
  EXPECT_EQ(CursorOfShape({0x20, 0}, 8, 0), (ConsoleCursor{false, kSmallestCursorSize}));
  EXPECT_EQ(CursorOfShape({0x20, 0}, 8, 200), (ConsoleCursor{false, kLargestCursorSize}));
}

struct RestoreCase {
  const char* Name;
  std::uint16_t VideoMode;
  ConsoleCursor AtStartUp;
};

// The exit gives back the cursor exactly as start-up found it, also where the standard shape of
// its class would differ (a 50 % or whole-cell block would become 75 %, a 10 % line 25 %), and
// also when someone else changed the cursor in between.
TEST(RestoreCursorOnExit, GivesTheCursorBackExactlyAsItWasAtStartUp) {
  const RestoreCase cases[] = {
      {"colour underline", 3, {true, 25}},
      {"half block", 3, {true, 50}},
      {"whole cell", 3, {true, 100}},
      {"one line of ten percent", 3, {true, 10}},
      {"the smallest", 3, {true, 1}},
      {"monochrome underline of another size", 7, {true, 12}},
      {"monochrome block", 7, {true, 100}},
      {"hidden keeps its size", 3, {false, 25}},
      {"hidden whole cell", 3, {false, 100}},
      {"monochrome with more rows", 7 + 256, {true, 14}},
  };
  for (const RestoreCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SimulatedPlatform platform;
    SimulatedConsole& console = platform.TestConsole();
    console.VideoMode = c.VideoMode;
    console.ShownCursor = c.AtStartUp;
    InitializeConsoleModule(platform);
    EXPECT_TRUE(console.CursorsSet().empty()) << "start-up must not touch the cursor";

    // Changed meanwhile, in size and visibility: a wrong recording would give this back.
    console.ShownCursor = {!c.AtStartUp.Visible, 90};
    platform.Exits().RunAll();
    EXPECT_EQ(console.CursorsSet(), std::vector<ConsoleCursor>{c.AtStartUp});
    EXPECT_EQ(console.ShownCursor, c.AtStartUp);
  }
}

TEST(RestoreCursorOnExit, HandsTheKeptActionBackToTheChainWithoutCallingIt) {
  SimulatedPlatform platform;
  SimulatedConsole& console = platform.TestConsole();
  console.ShownCursor = {true, 100};
  std::vector<std::string> order;
  auto earlier = [&] {
    order.push_back("earlier, shapes set: " + std::to_string(console.CursorsSet().size()));
  };
  ConsoleModuleState state{{true, 50}, earlier};

  RestoreCursorOnExit(platform, state);
  EXPECT_EQ(console.CursorsSet(), (std::vector<ConsoleCursor>{{true, 50}}));
  EXPECT_TRUE(order.empty()) << "the kept action is the chain's to call, not ours";
  ASSERT_TRUE(platform.Exits().Current());
  platform.Exits().Current()();
  EXPECT_EQ(order, std::vector<std::string>{"earlier, shapes set: 1"});
}

// A module initialised after ours keeps our action and reinstalls it; ours passes on to the one
// installed before it. Every action runs once, latest first.
TEST(InitializeConsoleModule, TakesItsPlaceInTheChainOfExitActions) {
  SimulatedPlatform platform;
  SimulatedConsole& console = platform.TestConsole();
  ExitChain& chain = platform.Exits();
  std::vector<std::string> order;
  chain.Install([&] {
    order.push_back("earlier after " + std::to_string(console.CursorsSet().size()) + " shape");
  });
  InitializeConsoleModule(platform);
  ExitChain::Action ours = chain.Current();
  chain.Install([&chain, &order, &console, ours] {
    chain.Install(ours);
    order.push_back("later after " + std::to_string(console.CursorsSet().size()) + " shape");
  });

  chain.RunAll();
  EXPECT_EQ(order, (std::vector<std::string>{"later after 0 shape", "earlier after 1 shape"}));
  EXPECT_EQ(console.CursorsSet(), (std::vector<ConsoleCursor>{{true, 25}}));
  EXPECT_FALSE(chain.Current());
}

struct EndCase {
  const char* Name;
  std::vector<std::string> CommandLine;
  int ExpectedExitCode;
  std::int64_t InterruptAtOperation = 0;
  bool ReadError = false;  // every read of the input fails
};

// The whole program in-process: whichever way the run ends, the cursor comes back and the chain
// goes on to the action that was there before the program's start-up.
TEST(RestoreCursorOnExit, RunsOnEveryKindOfEndAndPassesOn) {
  const EndCase cases[] = {
      {"normal end", {"/work/in.txt", "/work/out.txt", "/L2"}, 0},
      {"help screen", {}, 0},
      {"abort: input cannot be opened", {"/work/missing.txt", "/work/out.txt", "/L2"}, 1},
      {"abort: report cannot be opened", {"/work/in.txt", "/L2", "/REP", "/nodir/r.txt"}, 5},
      {"run-time error exit: read error", {"/work/in.txt", "/work/out.txt", "/L2"}, 162, 0, true},
      {"user interrupt", {"/work/in.txt", "/work/out.txt", "/L2"}, kInterruptExitCode, 2},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SimulatedPlatform platform;
    platform.AddFile("/work/in.txt", testing::kFiveLines);
    SimulatedConsole& console = platform.TestConsole();
    console.ShownCursor = {true, 100};  // a block of a size no standard shape has
    console.Keys = {key_code::kEnter};
    platform.Faults().InterruptAtOperation = c.InterruptAtOperation;
    if (c.ReadError) platform.Faults().ReadFaults.push_back({"/work/in.txt", 0, 162, -1, 0});
    int runs_of_earlier = 0;
    std::size_t shapes_when_earlier_ran = 0;
    platform.Exits().Install([&] {
      ++runs_of_earlier;
      shapes_when_earlier_ran = console.CursorsSet().size();
    });

    testing::Outcome outcome = testing::RunWith(platform, c.CommandLine);
    EXPECT_EQ(outcome.ExitCode, c.ExpectedExitCode) << outcome.Out << outcome.Err;
    EXPECT_EQ(console.CursorsSet(), (std::vector<ConsoleCursor>{{true, 100}}));
    EXPECT_EQ(runs_of_earlier, 1);
    EXPECT_EQ(shapes_when_earlier_ran, 1u) << "the earlier action must run after ours";
    EXPECT_EQ(platform.FileText("/work/in.txt"), testing::kFiveLines);
  }
}

TEST(ReadKeyCode, GivesTheFullKeyCodeSoCtrlMIsNotEnter) {
  SimulatedPlatform platform;
  SimulatedConsole& console = platform.TestConsole();
  console.Keys = {key_code::kCtrlM, key_code::kEnter, 0x011B};
  EXPECT_TRUE(KeyAvailable(platform));
  EXPECT_EQ(ReadKeyCode(platform), 0x320D);
  EXPECT_EQ(ReadKeyCode(platform), 0x1C0D);
  EXPECT_TRUE(KeyAvailable(platform)) << "KeyAvailable must not take the key";
  EXPECT_TRUE(KeyAvailable(platform));
  EXPECT_EQ(ReadKeyCode(platform), 0x011B);
  EXPECT_FALSE(KeyAvailable(platform));
}

TEST(FlushKeyboard, RemovesEveryWaitingKeyAndNothingElse) {
  SimulatedPlatform platform;
  SimulatedConsole& console = platform.TestConsole();
  FlushKeyboard(platform);  // nothing waiting: returns without waiting for a key
  console.Keys = {'a', key_code::kEnter, key_code::kEscape};
  FlushKeyboard(platform);
  EXPECT_TRUE(console.Keys.empty());
  EXPECT_EQ(console.KeysRead(), 3);
  EXPECT_TRUE(console.Writes().empty());
}

TEST(FlushKeyboard, EndsTheRunWhenACtrlBreakHasBeenRegistered) {
  SimulatedPlatform platform;
  SimulatedConsole& console = platform.TestConsole();
  console.Keys = {'a', 'b', 'c'};
  console.BreakIsRegistered = true;
  try {
    FlushKeyboard(platform);
    FAIL() << "the flush must end the run";
  } catch (const ProcessEnd& end) {
    EXPECT_EQ(end.ExitCode, kInterruptExitCode);
  }
  EXPECT_TRUE(console.Keys.empty()) << "the rest of the buffer is emptied";
  EXPECT_EQ(console.Writes(), std::vector<std::string>{"^C\r\n"});
}

// --- Console text on a host.

TEST(Cp437ToHost, ConvertsTheUpperHalfToUtf8AndLeavesRawBytesAlone) {
  EXPECT_EQ(Cp437ToHost("last \xF7"
                        "4000 Byte\r\n",
                        HostCharset::kUtf8),
            "last \xE2\x89\x88"
            "4000 Byte\r\n");
  EXPECT_EQ(Cp437ToHost("last \xF7"
                        "4000",
                        HostCharset::kCp437),
            "last \xF7"
            "4000");
  // One of each encoded length, and the ends of the table.
  EXPECT_EQ(Cp437ToHost("\x80\x9E\xB0\xE1\xFF", HostCharset::kUtf8),
            "\xC3\x87"      // 80h  U+00C7
            "\xE2\x82\xA7"  // 9Eh  U+20A7
            "\xE2\x96\x91"  // B0h  U+2591
            "\xC3\x9F"      // E1h  U+00DF
            "\xC2\xA0");    // FFh  U+00A0
  std::string ascii;
  for (int c = 0; c < 0x80; ++c) ascii += static_cast<char>(c);
  EXPECT_EQ(Cp437ToHost(ascii, HostCharset::kUtf8), ascii);
  EXPECT_EQ(Cp437ToHost(ascii, HostCharset::kAscii), ascii);
}

TEST(Cp437ToHost, GivesOnePrintableAsciiStandInPerUpperByteForOtherCharsets) {
  EXPECT_EQ(Cp437ToHost("last \xF7"
                        "4000 Byte\r\n",
                        HostCharset::kAscii),
            "last ~4000 Byte\r\n");
  // Letters lose their accents; box lines, corners and blocks keep their look.
  EXPECT_EQ(Cp437ToHost("\x80\x81\x8E\x9A\xA4\xB3\xBA\xC4\xCD\xC5\xDA\xB0\xDB\xF1\xFD\xFF",
                        HostCharset::kAscii),
            "CuAUn||-=++##+2 ");
  std::string upper;
  for (int c = 0x80; c <= 0xFF; ++c) upper += static_cast<char>(c);
  const std::string shown = Cp437ToHost(upper, HostCharset::kAscii);
  ASSERT_EQ(shown.size(), upper.size()) << "a row must keep its width";
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_TRUE(shown[i] >= 0x20 && shown[i] < 0x7F) << "byte " << std::hex << 0x80 + i;
  }
}

TEST(CharsetOfEnvironment, TheFirstSetVariableDecidesLikeSetlocale) {
  struct Case {
    const char* LcAll;
    const char* LcCtype;
    const char* Lang;
    HostCharset Expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, HostCharset::kAscii},
      {nullptr, nullptr, "en_US.UTF-8", HostCharset::kUtf8},
      {nullptr, nullptr, "de_DE.utf8", HostCharset::kUtf8},
      {nullptr, nullptr, "C.UTF8", HostCharset::kUtf8},
      {nullptr, nullptr, "de_DE.ISO-8859-1", HostCharset::kAscii},
      {nullptr, nullptr, "C", HostCharset::kAscii},
      {"C", nullptr, "en_US.UTF-8", HostCharset::kAscii},
      {"", "", "en_US.UTF-8", HostCharset::kUtf8},
      {nullptr, "POSIX", "en_US.UTF-8", HostCharset::kAscii},
      {nullptr, "en_GB.Utf-8", "C", HostCharset::kUtf8},
      {"ja_JP.eucJP", "en_US.UTF-8", nullptr, HostCharset::kAscii},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << (c.LcAll ? c.LcAll : "-") << " / " << (c.LcCtype ? c.LcCtype : "-") << " / "
                 << (c.Lang ? c.Lang : "-"));
    EXPECT_EQ(CharsetOfEnvironment(c.LcAll, c.LcCtype, c.Lang), c.Expected);
  }
}

TEST(HostTextFormatter, EndsEachFullRowAcrossPiecesAndNothingElse) {
  HostTextFormatter formatter(HostCharset::kCp437);
  const std::string forty(40, '-');
  EXPECT_EQ(formatter.Format(forty), forty);
  EXPECT_EQ(formatter.Column(), 40);
  EXPECT_EQ(formatter.Format(forty + "ab"), forty + "\r\nab");
  EXPECT_EQ(formatter.Column(), 2);
  EXPECT_EQ(formatter.Format("cd\r\n"), "cd\r\n");
  EXPECT_EQ(formatter.Column(), 0);
  // LF alone keeps the column, as the BIOS teletype does.
  EXPECT_EQ(formatter.Format(std::string(79, 'x') + "\n" + "y"), std::string(79, 'x') + "\ny\r\n");
  EXPECT_EQ(formatter.Column(), 0);
}

TEST(HostTextFormatter, CountsCodePageCharactersNotTheirUtf8Bytes) {
  HostTextFormatter formatter(HostCharset::kUtf8);
  std::string row = std::string(79, '=') + "\xF7";
  EXPECT_EQ(formatter.Format(row), std::string(79, '=') + "\xE2\x89\x88\r\n");
}

TEST(KeyCodeOfTerminalByte, EnterComesAsCrOrLfAndOtherKeysAreNotEnter) {
  EXPECT_EQ(KeyCodeOfTerminalByte('\r'), key_code::kEnter);
  EXPECT_EQ(KeyCodeOfTerminalByte('\n'), key_code::kEnter);
  EXPECT_EQ(KeyCodeOfTerminalByte(0x1B), key_code::kEscape);
  EXPECT_EQ(KeyCodeOfTerminalByte(' '), key_code::kSpace);
  EXPECT_EQ(KeyCodeOfTerminalByte(0x03), key_code::kCtrlC);
  for (int byte = 0; byte < 256; ++byte) {
    if (byte == '\r' || byte == '\n') continue;
    EXPECT_NE(KeyCodeOfTerminalByte(static_cast<unsigned char>(byte)), key_code::kEnter) << byte;
    EXPECT_EQ(KeyCodeOfTerminalByte(static_cast<unsigned char>(byte)) & 0xFF, byte & 0xFF)
        << "the character code is the byte";
  }
}

}  // namespace
}  // namespace velna
