// The console cursor and keyboard module (see console.h).
//
// The shapes that SetCursorType gives each cursor type, as (start line, end line):
//
//   type           recorded video mode 7   any other video mode
//   0 hidden       20h, 0                  20h, 0
//   1 one line     12, 12                  6, 7
//   2 underline    11, 12                  6, 7
//   3 block        2, 12                   2, 7
//
// A cursor set by type takes the standard shape of its class, not any exact shape: a block 0 to 7
// is set as 2 to 7, a one-line cursor in a colour mode as the underline. That is why the exit
// does not go through the types: it gives back the console's cursor as it was recorded.
//
// In console terms, with a colour cell of 8 lines and a monochrome one of 14: the underline 6 to 7
// is 25 %, the block 2 to 7 is 75 %; 11 to 12 is 14 %, 12 to 12 is 7 % and 2 to 12 is 78 % of the
// monochrome cell. Sizes go to lines by rounding and come back by truncating, so a shape of n
// lines read back covers n lines again.
#include "driver/console_cursor.h"

#include <algorithm>

#include "platform/process_end.h"

namespace velna {
namespace {

constexpr int kColourCellLines = 8;
constexpr int kMonochromeCellLines = 14;

constexpr ScanLines kHiddenShape = {kHiddenStartLineBit, 0};
constexpr ScanLines kMonochromeShapes[] = {kHiddenShape, {12, 12}, {11, 12}, {2, 12}};
constexpr ScanLines kColourShapes[] = {kHiddenShape, {6, 7}, {6, 7}, {2, 7}};

// The console text driver's key read: the key, then its Ctrl-Break check, which throws away what
// is still typed, shows "^C" and ends the run.
void ReadKeyCheckingBreak(Console& console) {
  console.ReadKey();
  if (!console.BreakRegistered()) return;
  while (console.KeyAvailable()) console.ReadKey();
  console.Write("^C\r\n");
  throw ProcessEnd{kInterruptExitCode, {}};
}

}  // namespace

int CellScanLines(std::uint16_t recorded_video_mode) {
  return recorded_video_mode == kMonochromeVideoMode ? kMonochromeCellLines : kColourCellLines;
}

std::uint8_t CursorTypeOfShape(ScanLines shape) {
  // The difference wraps as a byte and is then read as signed, so a hidden cursor (start line
  // with bit 5 set) and a split one (end above start) both come out below 0.
  auto difference = static_cast<std::int8_t>(static_cast<std::uint8_t>(shape.End - shape.Start));
  if (difference < 0) return kCursorHidden;
  if (difference == 0) return kCursorOneLine;
  if (difference == 1) return kCursorUnderline;
  return kCursorBlock;
}

std::optional<ScanLines> StandardShapeOfType(std::uint8_t type, std::uint16_t recorded_video_mode) {
  if (type > kCursorBlock) return std::nullopt;
  bool monochrome = recorded_video_mode == kMonochromeVideoMode;
  return monochrome ? kMonochromeShapes[type] : kColourShapes[type];
}

ScanLines ShapeOfCursor(const ConsoleCursor& cursor, int cell_lines) {
  if (!cursor.Visible) return kHiddenShape;
  int size = std::clamp<int>(cursor.Size, kSmallestCursorSize, kLargestCursorSize);
  int lines = std::clamp((size * cell_lines + 50) / 100, 1, cell_lines);
  return {static_cast<std::uint8_t>(cell_lines - lines), static_cast<std::uint8_t>(cell_lines - 1)};
}

ConsoleCursor CursorOfShape(ScanLines shape, int cell_lines, std::uint8_t hidden_size) {
  if ((shape.Start & kHiddenStartLineBit) != 0 || shape.End < shape.Start) {
    return {false, std::clamp(hidden_size, kSmallestCursorSize, kLargestCursorSize)};
  }
  int lines = std::min(shape.End - shape.Start + 1, cell_lines);
  return {true, static_cast<std::uint8_t>(std::max(lines * 100 / cell_lines, 1))};
}

std::uint8_t GetCursorType(Platform& platform) {
  Console& console = platform.HostConsole();
  return CursorTypeOfShape(
      ShapeOfCursor(console.Cursor(), CellScanLines(console.RecordedVideoMode())));
}

void SetCursorType(Platform& platform, std::uint8_t type) {
  std::optional<ScanLines> shape =
      StandardShapeOfType(type, platform.HostConsole().RecordedVideoMode());
  if (shape) SetCursorShape(platform, shape->Start, shape->End);
}

void SetCursorShape(Platform& platform, std::uint8_t start_line, std::uint8_t end_line) {
  Console& console = platform.HostConsole();
  int cell_lines = CellScanLines(console.RecordedVideoMode());
  console.SetCursor(CursorOfShape({start_line, end_line}, cell_lines, console.Cursor().Size));
}

bool KeyAvailable(Platform& platform) {
  return platform.HostConsole().KeyAvailable();
}

std::uint16_t ReadKeyCode(Platform& platform) {
  return platform.HostConsole().ReadKey();
}

void FlushKeyboard(Platform& platform) {
  Console& console = platform.HostConsole();
  while (console.KeyAvailable()) ReadKeyCheckingBreak(console);
}

void RestoreCursorOnExit(Platform& platform, ConsoleModuleState& state) {
  // Reinstalled first, so the chain goes on even if setting the cursor ends badly.
  platform.Exits().Install(state.KeptExitAction);
  platform.HostConsole().SetCursor(state.StartupCursor);
}

void InitializeConsoleModule(Platform& platform) {
  ConsoleModuleState state{platform.HostConsole().Cursor(), platform.Exits().Current()};
  platform.Exits().Install([&platform, state]() mutable { RestoreCursorOnExit(platform, state); });
}

}  // namespace velna
