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
// So the exit restores the class of the start-up cursor, not its exact shape: a block 0 to 7
// comes back as 2 to 7, a one-line cursor in a colour mode as the underline.
#include "support/console.h"

#include "platform/process_end.h"

namespace velna {
namespace {

struct ShapeOfType {
  std::uint8_t start_line;
  std::uint8_t end_line;
};

// Start line 20h is the BIOS's "no cursor" bit; the end line does not matter then.
constexpr ShapeOfType kHiddenShape = {0x20, 0};
constexpr ShapeOfType kMonochromeShapes[] = {kHiddenShape, {12, 12}, {11, 12}, {2, 12}};
constexpr ShapeOfType kColourShapes[] = {kHiddenShape, {6, 7}, {6, 7}, {2, 7}};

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

std::uint8_t GetCursorType(Platform& platform) {
  Console& console = platform.console();
  // The difference wraps as a byte and is then read as signed, so a hidden cursor (start line
  // with bit 5 set) and a split one (end above start) both come out below 0.
  auto difference = static_cast<std::int8_t>(
      static_cast<std::uint8_t>(console.CursorEndLine() - console.CursorStartLine()));
  if (difference < 0) return kCursorHidden;
  if (difference == 0) return kCursorOneLine;
  if (difference == 1) return kCursorUnderline;
  return kCursorBlock;
}

void SetCursorType(Platform& platform, std::uint8_t type) {
  if (type > kCursorBlock) return;
  bool monochrome = platform.console().RecordedVideoMode() == kMonochromeVideoMode;
  const ShapeOfType& shape = monochrome ? kMonochromeShapes[type] : kColourShapes[type];
  SetCursorShape(platform, shape.start_line, shape.end_line);
}

void SetCursorShape(Platform& platform, std::uint8_t start_line, std::uint8_t end_line) {
  platform.console().SetCursorShape(start_line, end_line);
}

bool KeyAvailable(Platform& platform) {
  return platform.console().KeyAvailable();
}

std::uint16_t ReadKeyCode(Platform& platform) {
  return platform.console().ReadKey();
}

void FlushKeyboard(Platform& platform) {
  Console& console = platform.console();
  while (console.KeyAvailable()) ReadKeyCheckingBreak(console);
}

void RestoreCursorOnExit(Platform& platform, ConsoleModuleState& state) {
  // Reinstalled first, so the chain goes on even if setting the cursor ends badly.
  platform.exit_chain().Install(state.KeptExitAction);
  SetCursorType(platform, state.StartupCursorType);
}

void InitializeConsoleModule(Platform& platform) {
  ConsoleModuleState state{GetCursorType(platform), platform.exit_chain().Current()};
  platform.exit_chain().Install(
      [&platform, state]() mutable { RestoreCursorOnExit(platform, state); });
}

}  // namespace velna
