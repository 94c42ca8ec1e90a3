// The console on Windows: the console window the process is attached to (CONIN$ and CONOUT$),
// whatever its standard handles were redirected to, as a BIOS console is the screen and keyboard
// whatever DOS handles were redirected.
//
// What a Windows console gives and what it does not:
// - Keys arrive as key events with a scan code and a character, so the BIOS key code is theirs:
//   Enter is 1C0Dh and Ctrl-M 320Dh. Releases and keys without a key code of their own (Shift,
//   Ctrl, Alt, the locks) are not keys here, as the BIOS buffer never holds them.
// - The cursor is visible or hidden, with a size in percent of the cell: the console's cursor as
//   the interface has it, one to one (GetConsoleCursorInfo, SetConsoleCursorInfo). Without a
//   console the cursor is the usual visible 25 %, and setting it does nothing.
// - Ctrl-C and Ctrl-Break reach the console's control handler while keys are read (processed
//   input stays on), so they interrupt the wait: the run ends with exit code 255 after "^C".
// - Text is written as Unicode, so code page 437's characters show whatever code page the
//   console is set to. A console wider than 80 columns gets a line end after each full row, with
//   the wrap at the row's end turned off meanwhile so an 80-column console shows no empty row.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/console.h"

namespace velna {

class WindowsConsole final : public Console {
 public:
  WindowsConsole() = default;
  ~WindowsConsole() override;
  WindowsConsole(const WindowsConsole&) = delete;
  WindowsConsole& operator=(const WindowsConsole&) = delete;

  ConsoleCursor Cursor() override;
  void SetCursor(const ConsoleCursor& cursor) override;
  std::uint16_t RecordedVideoMode() override { return 3; }

  bool KeyAvailable() override;
  std::uint16_t ReadKey() override;
  bool BreakRegistered() override;
  void BeginKeyboardSession() override;
  void EndKeyboardSession() override;

  bool IsPresent() override;
  void Write(std::string_view cp437_text) override;
  HostCharset Charset() override;

 private:
  // Opens CONIN$ and CONOUT$ at the first call; false without a console.
  bool Open();
  // Takes key events off the input until a key is first; true when one is.
  bool SkipToKey();
  [[noreturn]] void EndOnInterrupt();
  void WriteText(std::string_view cp437_text);

  bool open_tried_ = false;
  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE output_ = INVALID_HANDLE_VALUE;
  int session_depth_ = 0;
  std::optional<DWORD> saved_input_mode_;
  std::optional<HostCharset> charset_;
  std::optional<HostTextFormatter> formatter_;
};

// The BIOS key code of a key event, or 0 for an event that is no key in the BIOS's sense (a
// release, a modifier or lock key alone).
std::uint16_t KeyCodeOfKeyEvent(const KEY_EVENT_RECORD& key);

// The character set that text shows in under a code page: UTF-8's own, code page 437's bytes as
// they are, and ASCII stand-ins under every other code page (in 1252, F7h would be a division
// sign, not "almost equal").
HostCharset CharsetOfCodePage(UINT code_page);

// The console's cursor as the interface has it, and back; sizes kept within 1 to 100 %.
ConsoleCursor CursorOfInfo(const CONSOLE_CURSOR_INFO& info);
CONSOLE_CURSOR_INFO InfoOfCursor(const ConsoleCursor& cursor);

}  // namespace velna
