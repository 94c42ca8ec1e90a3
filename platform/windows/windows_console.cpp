// The console on Windows (see windows_console.h).
#include "platform/windows/windows_console.h"

#include <algorithm>

#include "platform/process_end.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_interrupt.h"

namespace velna {
namespace {

bool IsModifierOrLock(WORD virtual_key) {
  switch (virtual_key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::uint16_t KeyCodeOfKeyEvent(const KEY_EVENT_RECORD& key) {
  if (!key.bKeyDown || IsModifierOrLock(key.wVirtualKeyCode)) return 0;
  wchar_t character = key.uChar.UnicodeChar;
  // A character beyond ASCII has no single code page byte worth telling apart here.
  auto low = static_cast<std::uint16_t>(character < 0x80 ? character : 0);
  auto scan = static_cast<std::uint16_t>(key.wVirtualScanCode & 0xFF);
  auto code = static_cast<std::uint16_t>((scan << 8) | low);
  // A key without a scan code (typed by a program) still has to count as a key.
  return code != 0 ? code : static_cast<std::uint16_t>(0xFF00);
}

ConsoleCursor CursorOfInfo(const CONSOLE_CURSOR_INFO& info) {
  auto size = std::clamp<DWORD>(info.dwSize, kSmallestCursorSize, kLargestCursorSize);
  return {info.bVisible != FALSE, static_cast<std::uint8_t>(size)};
}

CONSOLE_CURSOR_INFO InfoOfCursor(const ConsoleCursor& cursor) {
  CONSOLE_CURSOR_INFO info = {};
  info.dwSize = std::clamp(cursor.Size, kSmallestCursorSize, kLargestCursorSize);
  info.bVisible = cursor.Visible ? TRUE : FALSE;
  return info;
}

WindowsConsole::~WindowsConsole() {
  if (saved_input_mode_) ::SetConsoleMode(input_, *saved_input_mode_);
  if (input_ != INVALID_HANDLE_VALUE) ::CloseHandle(input_);
  if (output_ != INVALID_HANDLE_VALUE) ::CloseHandle(output_);
}

bool WindowsConsole::Open() {
  if (!open_tried_) {
    open_tried_ = true;
    constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    input_ = ::CreateFileW(L"CONIN$", kAccess, kShare, nullptr, OPEN_EXISTING, 0, nullptr);
    output_ = ::CreateFileW(L"CONOUT$", kAccess, kShare, nullptr, OPEN_EXISTING, 0, nullptr);
    // A character device alone may be NUL; only a console answers for its mode.
    DWORD mode = 0;
    if (input_ == INVALID_HANDLE_VALUE || output_ == INVALID_HANDLE_VALUE ||
        !::GetConsoleMode(input_, &mode) || !::GetConsoleMode(output_, &mode)) {
      if (input_ != INVALID_HANDLE_VALUE) ::CloseHandle(input_);
      if (output_ != INVALID_HANDLE_VALUE) ::CloseHandle(output_);
      input_ = output_ = INVALID_HANDLE_VALUE;
    }
  }
  return input_ != INVALID_HANDLE_VALUE;
}

bool WindowsConsole::IsPresent() {
  return Open();
}

ConsoleCursor WindowsConsole::Cursor() {
  CONSOLE_CURSOR_INFO info = {25, TRUE};  // the usual underline when nothing tells otherwise
  if (Open()) ::GetConsoleCursorInfo(output_, &info);
  return CursorOfInfo(info);
}

void WindowsConsole::SetCursor(const ConsoleCursor& cursor) {
  if (!Open()) return;
  CONSOLE_CURSOR_INFO info = InfoOfCursor(cursor);
  ::SetConsoleCursorInfo(output_, &info);
}

bool WindowsConsole::SkipToKey() {
  for (;;) {
    INPUT_RECORD record;
    DWORD count = 0;
    if (!::PeekConsoleInputW(input_, &record, 1, &count) || count == 0) return false;
    if (record.EventType == KEY_EVENT && KeyCodeOfKeyEvent(record.Event.KeyEvent) != 0) {
      return true;
    }
    ::ReadConsoleInputW(input_, &record, 1, &count);  // a release, a mouse move, a resize
  }
}

bool WindowsConsole::KeyAvailable() {
  return Open() && SkipToKey();
}

std::uint16_t WindowsConsole::ReadKey() {
  // Without a console nobody can ever press a key; the one key a wait can end on stands in.
  if (!Open()) return key_code::kEnter;
  // Wakes up now and then: the control handler runs on a thread of its own and cannot wake a
  // read of the console.
  constexpr DWORD kLookAgainMilliseconds = 200;
  for (;;) {
    if (InterruptRequested()) EndOnInterrupt();
    DWORD waited = ::WaitForSingleObject(input_, kLookAgainMilliseconds);
    if (waited == WAIT_TIMEOUT) continue;
    if (waited != WAIT_OBJECT_0) return key_code::kEnter;  // the console is gone
    if (!SkipToKey()) continue;
    INPUT_RECORD record;
    DWORD count = 0;
    if (!::ReadConsoleInputW(input_, &record, 1, &count) || count == 0) return key_code::kEnter;
    return KeyCodeOfKeyEvent(record.Event.KeyEvent);
  }
}

bool WindowsConsole::BreakRegistered() {
  return InterruptRequested();
}

void WindowsConsole::BeginKeyboardSession() {
  if (session_depth_++ > 0 || !Open()) return;
  DWORD mode = 0;
  if (!::GetConsoleMode(input_, &mode)) return;
  // Keys one by one and unechoed; processed input stays, so Ctrl-C still interrupts.
  DWORD raw =
      (mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) | ENABLE_PROCESSED_INPUT;
  if (::SetConsoleMode(input_, raw)) saved_input_mode_ = mode;
}

void WindowsConsole::EndKeyboardSession() {
  if (session_depth_ == 0 || --session_depth_ > 0) return;
  // The prompt row has no line end; the shell should not start its prompt behind it.
  if (formatter_ && formatter_->Column() != 0) WriteText("\r\n");
  if (saved_input_mode_) {
    ::SetConsoleMode(input_, *saved_input_mode_);
    saved_input_mode_.reset();
  }
}

HostCharset CharsetOfCodePage(UINT code_page) {
  if (code_page == CP_UTF8) return HostCharset::kUtf8;
  if (code_page == 437) return HostCharset::kCp437;
  return HostCharset::kAscii;
}

HostCharset WindowsConsole::Charset() {
  // What standard error shows when there is no console to write Unicode to: a file or pipe is
  // read in the system's code page.
  if (!charset_) charset_ = CharsetOfCodePage(Open() ? ::GetConsoleOutputCP() : ::GetACP());
  return *charset_;
}

void WindowsConsole::WriteText(std::string_view cp437_text) {
  if (!Open()) return;
  if (!formatter_) formatter_.emplace(HostCharset::kUtf8);
  std::string text = formatter_->Format(cp437_text);
  // With the wrap at the row's end on, a full 80-column row would move the cursor on and the
  // formatter's line end would add an empty row.
  DWORD mode = 0;
  bool have_mode = ::GetConsoleMode(output_, &mode);
  if (have_mode) ::SetConsoleMode(output_, mode & ~static_cast<DWORD>(ENABLE_WRAP_AT_EOL_OUTPUT));
  // A console write does not fail; a closed console shows nothing.
  WriteConsoleUtf8(output_, text);
  if (have_mode) ::SetConsoleMode(output_, mode);
}

void WindowsConsole::Write(std::string_view cp437_text) {
  if (InterruptRequested()) EndOnInterrupt();
  WriteText(cp437_text);
}

void WindowsConsole::EndOnInterrupt() {
  WriteText("^C\r\n");
  // The keyboard session's end, reached while this unwinds, puts the mode back.
  throw ProcessEnd{kInterruptExitCode, {}};
}

}  // namespace velna
