// The help screen's wait in a real console: only Enter (1C0Dh) ends it; Ctrl-M, which carries the
// same character, Escape, Space and any other key do not; keys typed after Enter are discarded.
// The keys are written into the console's input as key events, as the keyboard would put them.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "driver/help_screen.h"
#include "platform/process_end.h"
#include "platform/windows/windows_platform.h"

namespace velna {
namespace {

INPUT_RECORD KeyEvent(WORD virtual_key, WORD scan, wchar_t character, bool down,
                      DWORD modifiers = 0) {
  INPUT_RECORD record = {};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
  record.Event.KeyEvent.wVirtualScanCode = scan;
  record.Event.KeyEvent.uChar.UnicodeChar = character;
  record.Event.KeyEvent.dwControlKeyState = modifiers;
  return record;
}

// A key pressed and released.
void Type(HANDLE input, WORD virtual_key, WORD scan, wchar_t character, DWORD modifiers = 0) {
  INPUT_RECORD records[] = {KeyEvent(virtual_key, scan, character, true, modifiers),
                            KeyEvent(virtual_key, scan, character, false, modifiers)};
  DWORD written = 0;
  ASSERT_TRUE(::WriteConsoleInputW(input, records, 2, &written));
  ASSERT_EQ(written, 2u);
}

TEST(WindowsHelpWaitTest, OnlyEnterEndsTheWaitAndLaterKeysAreDiscarded) {
  HANDLE input =
      ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &mode)) {
    // Under Wine a console takes key events only on a terminal: CTest runs this test once more
    // through `script`, with VELNA_REQUIRE_CONSOLE set.
    if (std::getenv("VELNA_REQUIRE_CONSOLE") != nullptr) FAIL() << "no console";
    GTEST_SKIP() << "no console with an input here";
  }
  ASSERT_TRUE(::FlushConsoleInputBuffer(input));

  Type(input, 'M', 0x32, L'\r', LEFT_CTRL_PRESSED);  // Ctrl-M: 320Dh
  Type(input, VK_ESCAPE, 0x01, 0x1B);
  Type(input, VK_SPACE, 0x39, L' ');
  Type(input, 'X', 0x2D, L'x');
  Type(input, VK_F1, 0x3B, 0);
  {
    WindowsPlatform platform;
    std::atomic<bool> ended{false};
    int exit_code = -1;
    std::thread waiter([&] {
      try {
        ShowHelp(platform);
      } catch (const ProcessEnd& end) {
        exit_code = end.exit_code;
      }
      ended = true;
    });
    // The wait looks at the console five times a second: by now it has seen every key above.
    ::Sleep(800);
    EXPECT_FALSE(ended.load()) << "a key other than Enter ended the wait";
    Type(input, VK_RETURN, 0x1C, L'\r');
    Type(input, 'A', 0x1E, L'a');
    Type(input, 'B', 0x30, L'b');
    waiter.join();
    EXPECT_EQ(exit_code, 0);
  }
  DWORD left = 99;
  ASSERT_TRUE(::GetNumberOfConsoleInputEvents(input, &left));
  EXPECT_EQ(left, 0u) << "keys after Enter must not reach the next program";
  ::CloseHandle(input);
}

}  // namespace
}  // namespace velna
