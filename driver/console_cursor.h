// The console cursor and keyboard module.
//
// At start-up the module records the text cursor as the console shows it and hooks its exit
// action into the chain, so that every end of the run (normal end, Abort, the run-time error
// exit, an interrupt) puts the cursor back exactly as it was: its size and whether it shows. A
// filter has no business with the user's cursor, and a console keeps sizes that no standard
// shape of a cursor class gives back (a 50 % cursor would come back as 75 %). It also gives the
// help screen a key read that returns the full 16-bit key code, and a flush of the keyboard
// buffer.
//
// The type rules are the BIOS's, stated in scan lines of the character cell; the console reports
// and takes its cursor as visible or hidden with a size in percent of the cell. The mapping between
// the two lives here, beside the rules: a cursor of a given size covers that share of the cell's
// scan lines (at least one), at the bottom of the cell.
//
// What the module keeps from start-up to the end lives in its installed exit action, not in a
// global, so each platform (each test) has its own.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/console.h"
#include "platform/exit_chain.h"
#include "platform/platform.h"

namespace velna {

// Cursor types: the class of a shape by how far its end scan line lies below its start line.
inline constexpr std::uint8_t kCursorHidden = 0;     // end above start (also the BIOS's hidden one)
inline constexpr std::uint8_t kCursorOneLine = 1;    // end equal to start
inline constexpr std::uint8_t kCursorUnderline = 2;  // end one below start
inline constexpr std::uint8_t kCursorBlock = 3;      // end two or more below start

// The recorded video mode that selects the monochrome shapes; 7 plus 256 (more than 25 rows) does
// not.
inline constexpr std::uint16_t kMonochromeVideoMode = 7;

// The cursor's shape as a BIOS keeps it: its start and end scan line in the character cell, 0 at
// the top.
struct ScanLines {
  std::uint8_t Start = 0;
  std::uint8_t End = 0;
  friend bool operator==(const ScanLines&, const ScanLines&) = default;
};

// The start line's bit that hides the BIOS cursor; the end line does not matter then.
inline constexpr std::uint8_t kHiddenStartLineBit = 0x20;

// The scan lines of a character cell in the recorded video mode: 14 in monochrome mode 7, 8 in
// the colour modes (and in mode 7 with more than 25 rows, which takes the colour shapes).
int CellScanLines(std::uint16_t recorded_video_mode);

// The cursor type of a shape, by the signed byte difference of its end and start line.
std::uint8_t CursorTypeOfShape(ScanLines shape);
// The standard shape of a cursor type for the recorded video mode; type above 3: none.
std::optional<ScanLines> StandardShapeOfType(std::uint8_t type, std::uint16_t recorded_video_mode);

// The shape a console cursor has in a cell of `cell_lines` scan lines: a hidden one has the
// hidden bit, a visible one its size's share of the lines, rounded, at least one, at the bottom.
ScanLines ShapeOfCursor(const ConsoleCursor& cursor, int cell_lines);
// The console cursor of a shape: hidden for the hidden bit or an end line above the start line
// (a split shape, which a console cannot show), then keeping `hidden_size`; otherwise visible with
// the share of the cell its lines cover.
ConsoleCursor CursorOfShape(ScanLines shape, int cell_lines, std::uint8_t hidden_size);

// The cursor types in the console's terms, for a cursor of a class; a run itself never changes
// the cursor, and its end puts back the exact cursor it found.
// The cursor type of the console's cursor.
std::uint8_t GetCursorType(Platform& platform);
// Sets the cursor to the standard shape of `type` for the current display; a type above 3 leaves
// the cursor as it is.
void SetCursorType(Platform& platform, std::uint8_t type);
// A private step of SetCursorType: gives the console the cursor of that shape. A hidden one keeps
// the size the console's cursor has.
void SetCursorShape(Platform& platform, std::uint8_t start_line, std::uint8_t end_line);

// A key is waiting; it stays in the buffer.
bool KeyAvailable(Platform& platform);
// Waits for a key and gives its key code (Enter 1C0Dh, Ctrl-M 320Dh).
std::uint16_t ReadKeyCode(Platform& platform);
// Removes every waiting key, each through the console text driver's key read, which ends the run
// with exit code 255 when a Ctrl-Break has been registered.
void FlushKeyboard(Platform& platform);

// What the module keeps from its start-up for its exit action.
struct ConsoleModuleState {
  // The cursor as the console showed it at start-up.
  ConsoleCursor StartupCursor;
  // The exit action installed before the module's own, so the chain goes on after it.
  ExitChain::Action KeptExitAction;
};

// The module's exit action, run by the exit chain and never by the program: reinstalls the kept
// action first, then gives the console StartupCursor again.
void RestoreCursorOnExit(Platform& platform, ConsoleModuleState& state);

// The module's start-up step: records the cursor and hooks the exit action into the chain.
void InitializeConsoleModule(Platform& platform);

}  // namespace velna
